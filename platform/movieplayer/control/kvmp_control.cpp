// The control's identity, its event source and what its movie asks of it.
#include "control/kvmp_control.h"

// Joins the control's COM identity to its player, loader and event source. Requests from the movie
// arrive in the movie_ methods and go on to the sinks, the site or the view sink. The loader
// reports through load_progress and load_done, and the latter installs a movie before it announces
// the ready states. Each control adds one to the module count for its lifetime.
KVMPControl::KVMPControl()
    : events_(static_cast<IConnectionPointContainer*>(this), DIID_KvpMoviePlayerEvents),
      player_(static_cast<KVMPPlayerHost*>(this)),
      loader_(static_cast<KVMPLoaderClient*>(this)),
      probe_(&player_) {
    kvmp_module_add();
}

KVMPControl::~KVMPControl() {
    // The loader has this object as its client, so the load is cancelled before the event sinks
    // are let go.
    loader_.cancel();
    events_.clear();
    kvmp_module_release();
}

STDMETHODIMP KVMPControl::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each base has its own vtable pointer, so the casts are needed. IUnknown has to give the same
    // pointer on every query, since COM compares it to tell objects apart.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IKvpMoviePlayer)
        *out = static_cast<IKvpMoviePlayer*>(this);
    else if (iid == IID_IConnectionPointContainer)
        *out = static_cast<IConnectionPointContainer*>(this);
    else if (iid == IID_IOleObject)
        *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject || iid == IID_IOleInPlaceObjectWindowless)
        *out = static_cast<IOleInPlaceObjectWindowless*>(this);
    else if (iid == IID_IOleInPlaceActiveObject)
        *out = static_cast<IOleInPlaceActiveObject*>(this);
    else if (iid == IID_IViewObject || iid == IID_IViewObject2)
        *out = static_cast<IViewObject2*>(this);
    else if (iid == IID_IOleControl)
        *out = static_cast<IOleControl*>(this);
    else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
        *out = static_cast<IPersistStreamInit*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) KVMPControl::AddRef() { return InterlockedIncrement(&refs_); }

STDMETHODIMP_(ULONG) KVMPControl::Release() {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    // The count is returned from the local because refs_ is gone after the delete.
    return n;
}

STDMETHODIMP KVMPControl::EnumConnectionPoints(IEnumConnectionPoints** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP KVMPControl::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != DIID_KvpMoviePlayerEvents) return CONNECT_E_NOCONNECTION;
    *out = &events_;
    // This reference lands on the control itself, so a client holding the connection point keeps
    // the whole control alive.
    events_.AddRef();
    return S_OK;
}

void KVMPControl::fire_long(DISPID id, long value) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    events_.fire(id, &v, 1);
}

void KVMPControl::fire_texts(DISPID id, const std::string* texts, UINT count) {
    VARIANT args[2];
    KVMPBstr owners[2];
    for (UINT i = 0; i < count && i < 2; ++i) {
        *owners[i].out() = kvmp_bstr(texts[i]);
        VariantInit(&args[i]);
        args[i].vt = VT_BSTR;
        // The variant only borrows the string; owners frees it on return, so args must not be
        // cleared.
        args[i].bstrVal = owners[i].get();
    }
    events_.fire(id, args, count);
}

void KVMPControl::fire_ready_state(long state) {
    // Stored before the event, so ready_state_ already has the new value if a sink calls back.
    ready_state_ = state;
    fire_long(KVPMOVIE_DISPID_READYSTATECHANGE, state);
}

void KVMPControl::movie_send(const std::string& text) {
    const std::string args[2] = {KVPMOVIE_CHANNEL, text};
    fire_texts(KVPMOVIE_DISPID_FSCOMMAND, args, 2);
}

void KVMPControl::movie_call(const std::string& request) { fire_texts(KVPMOVIE_DISPID_FLASHCALL, &request, 1); }

void KVMPControl::movie_invalidate() {
    // The site is told only while the control is active, the view sink in either state.
    if (site_ && active_) site_->InvalidateRect(nullptr, FALSE);
    if (view_sink_) view_sink_->OnViewChange(DVASPECT_CONTENT, -1);
}

void KVMPControl::movie_capture(bool on) {
    if (site_ && active_) site_->SetCapture(on ? TRUE : FALSE);
}

void KVMPControl::load_progress(int percent) {
    percent_ = percent;
    fire_long(KVPMOVIE_DISPID_PROGRESS, percent);
}

void KVMPControl::load_done(std::unique_ptr<KVMPMovie> movie, const KVMPError& error) {
    // Taken now because movie is moved from further down.
    bool ok = movie != nullptr;
    // Both variables are set before any event fires and emptied on success, so a sink does not
    // meet the text of an earlier failure.
    player_.set_var(KVPMOVIE_VAR_ERROR, ok ? std::string() : error.text());
    player_.set_var(KVPMOVIE_VAR_ERRORLINE, ok ? std::string() : std::to_string(error.line));
    // A failed load also ends with a movie, one built from the error, and runs through the same
    // events up to COMPLETE.
    player_.set_movie(ok ? std::move(movie) : kvmp_error_movie(error));
    percent_ = 100;
    KVMPPtr<IKvpMoviePlayer> keep(this, true);  // a sink may drop its last reference
    fire_long(KVPMOVIE_DISPID_PROGRESS, 100);
    fire_ready_state(KVPMOVIE_STATE_INTERACTIVE);
    fire_ready_state(KVPMOVIE_STATE_COMPLETE);
}

COLORREF KVMPControl::background() const {
    // The override holds red in the high byte while COLORREF has it in the low one: 0xFF8000
    // becomes RGB(255, 128, 0), stored as 0x0080FF.
    if (bg_override_ >= 0)
        return RGB((bg_override_ >> 16) & 0xFF, (bg_override_ >> 8) & 0xFF, bg_override_ & 0xFF);
    const KVMPMovie* m = player_.movie();
    if (!m) return have_ambient_ ? ambient_back_ : RGB(255, 255, 255);
    return m->key.set ? m->key.value : m->background;
}
