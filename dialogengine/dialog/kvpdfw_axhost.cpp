// The host window of the movie-player control: it creates the control from its
// window text (the class id) and its creation data (the initial property
// block), and is the control's client site, windowless in-place site and
// source of ambient properties.
#include "kvpdfw_axhost.h"

#include <ocidl.h>
#include <olectl.h>

#include "kvpdfw_impl.h"
#include "kvpmovie.h"

namespace {

const size_t CLSID_CHARS = 39;  // "{...}" and the terminating zero

// Written as a recursion so that it can run at compile time; it stops at the first difference or
// at the common end. The assertion below stops the build when the two class ids differ.
constexpr bool same_text(const char* a, const char* b) { return *a == *b && (*a == 0 || same_text(a + 1, b + 1)); }
static_assert(same_text(KVPD_PLAYER_CLSID_TEXT, KVPMOVIE_CLSID_TEXT), "the template names the player's class");

// A reference-counted site, held by its window through GWLP_USERDATA. The count starts at one for
// the window, and the control adds its own references. Site and control hold each other, a cycle
// that close() breaks; the last Release deletes the object, so it must be made with new.
class KVPDAxSite final : public IOleClientSite, public IOleInPlaceSiteWindowless, public IDispatch {
public:
    explicit KVPDAxSite(HWND host) : refs_(1), host_(host), ambient_back_(GetSysColor(COLOR_BTNFACE)) {}

    // Creates, loads and in-place activates the control; false, with nothing
    // left of it, on any failure.
    bool create(const CREATESTRUCTW* cs);
    void close();
    IUnknown* control() const { return control_.get(); }
    void setAmbientBack(COLORREF color);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because the member is gone after the delete.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return left;
    }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    // Out pointers are set to NULL on failure too, as COM callers may rely on that.
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** mk) override {
        if (mk) *mk = NULL;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetContainer(IOleContainer** c) override {
        if (c) *c = NULL;
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* wnd) override {
        if (!wnd) return E_POINTER;
        *wnd = host_;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IOleInPlaceSite, Ex, Windowless
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override;
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    // FALSE tells the control that it still has to redraw itself after activation.
    STDMETHODIMP OnInPlaceActivateEx(BOOL* redraw, DWORD) override {
        if (redraw) *redraw = FALSE;
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override { return S_OK; }
    STDMETHODIMP RequestUIActivate() override { return S_OK; }
    // S_OK lets the control run without a window of its own; it then depends on the capture,
    // focus, drawing and invalidation methods below, which use the host window.
    STDMETHODIMP CanWindowlessActivate() override { return S_OK; }
    // The leading :: picks the Windows function; without it the method would call itself. S_FALSE
    // means no, but still counts as success.
    STDMETHODIMP GetCapture() override { return ::GetCapture() == host_ ? S_OK : S_FALSE; }
    // Capture is released only while the host holds it, so another window's capture is left alone.
    STDMETHODIMP SetCapture(BOOL on) override {
        if (on)
            ::SetCapture(host_);
        else if (::GetCapture() == host_)
            ReleaseCapture();
        return S_OK;
    }
    STDMETHODIMP GetFocus() override { return ::GetFocus() == host_ ? S_OK : S_FALSE; }
    STDMETHODIMP SetFocus(BOOL on) override {
        // Giving up the focus changes nothing here: the host keeps it until another window takes
        // it.
        if (on) ::SetFocus(host_);
        return S_OK;
    }
    // The rectangle and flags are ignored: the control gets a device context for the whole client
    // area and must give it back through ReleaseDC.
    STDMETHODIMP GetDC(LPCRECT, DWORD, HDC* dc) override {
        if (!dc) return E_POINTER;
        *dc = ::GetDC(host_);
        return *dc ? S_OK : E_FAIL;
    }
    STDMETHODIMP ReleaseDC(HDC dc) override { return ::ReleaseDC(host_, dc) ? S_OK : E_FAIL; }
    // Both end in the host's WM_PAINT, which the dialog defers and coalesces.
    STDMETHODIMP InvalidateRect(LPCRECT rect, BOOL erase) override {
        ::InvalidateRect(host_, rect, erase);
        return S_OK;
    }
    STDMETHODIMP InvalidateRgn(HRGN rgn, BOOL erase) override {
        ::InvalidateRgn(host_, rgn, erase);
        return S_OK;
    }
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    STDMETHODIMP AdjustRect(LPRECT) override { return S_OK; }
    // A windowless control has no window to pass to the default procedure, so the host does it.
    // The wide form matches the class, which is registered with RegisterClassW.
    STDMETHODIMP OnDefWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) override {
        if (!result) return E_POINTER;
        *result = DefWindowProcW(host_, msg, wp, lp);
        return S_OK;
    }
    // IDispatch: the ambient properties
    STDMETHODIMP GetTypeInfoCount(UINT* n) override {
        if (n) *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (info) *info = NULL;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                        UINT*) override;

private:
    ~KVPDAxSite() = default;
    bool load(IOleObject* ole, const CREATESTRUCTW* cs);

    LONG refs_;
    // Not owned: the window outlives the control, which is closed in WM_DESTROY.
    HWND host_;
    COLORREF ambient_back_;
    // Held as plain IUnknown; each use queries the interface it needs and may find it absent.
    KVPDCom<IUnknown> control_;
};

// Each base has its own function table, so the casts choose which pointer goes out. IID_IUnknown
// gives the same pointer each time, which is how COM compares two objects for identity.
STDMETHODIMP KVPDAxSite::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = NULL;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
        *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite || iid == IID_IOleInPlaceSiteEx ||
             iid == IID_IOleInPlaceSiteWindowless)
        *out = static_cast<IOleInPlaceSiteWindowless*>(this);
    else if (iid == IID_IDispatch)
        *out = static_cast<IDispatch*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// There is no frame or document window to offer. Position and clipping are both the host's client
// area, so the control fills it.
STDMETHODIMP KVPDAxSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos,
                                          LPRECT clip, LPOLEINPLACEFRAMEINFO info) {
    if (frame) *frame = NULL;
    if (doc) *doc = NULL;
    RECT client = {0, 0, 0, 0};
    GetClientRect(host_, &client);
    if (pos) *pos = client;
    if (clip) *clip = client;
    if (info) {
        info->fMDIApp = FALSE;
        // The top-level window above the host stands in as the frame.
        info->hwndFrame = GetAncestor(host_, GA_ROOT);
        info->haccel = NULL;
        info->cAccelEntries = 0;
    }
    return S_OK;
}

STDMETHODIMP KVPDAxSite::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                UINT*) {
    // The background colour is the one ambient property answered; for the others the control gets
    // an error and has to use its own default.
    if (id != DISPID_AMBIENT_BACKCOLOR) return DISP_E_MEMBERNOTFOUND;
    if (!result) return E_POINTER;
    VariantInit(result);
    // An OLE_COLOR travels as a 32-bit integer, and a plain RGB COLORREF is already a valid one.
    result->vt = VT_I4;
    result->lVal = static_cast<LONG>(ambient_back_);
    return S_OK;
}

void KVPDAxSite::setAmbientBack(COLORREF color) {
    // Stored before the control is told, since it may ask for the colour through Invoke during the
    // notification. Without a control the value just waits for one.
    ambient_back_ = color;
    KVPDCom<IOleControl> ctl;
    if (control_ && SUCCEEDED(control_->QueryInterface(IID_IOleControl, ctl.out())))
        ctl->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR);
}

// The creation data of a template control: a WORD byte count, then the bytes.
bool KVPDAxSite::load(IOleObject* ole, const CREATESTRUCTW* cs) {
    KVPDCom<IPersistStreamInit> persist;
    if (FAILED(ole->QueryInterface(IID_IPersistStreamInit, persist.out()))) return false;
    const BYTE* data = static_cast<const BYTE*>(cs->lpCreateParams);
    WORD bytes = 0;
    // Copied byte by byte, because the block need not be aligned for a WORD. No data leaves the
    // count at 0.
    if (data) memcpy(&bytes, data, sizeof bytes);
    // A control is initialised by either InitNew or Load, not both; with no saved properties it
    // starts from its defaults.
    if (bytes == 0) return SUCCEEDED(persist->InitNew());
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!mem) return false;
    void* at = GlobalLock(mem);
    // The properties start after the count: with a count of 10 they are bytes 2 to 11 of the
    // block.
    if (at) memcpy(at, data + sizeof bytes, bytes);
    GlobalUnlock(mem);
    KVPDCom<IStream> stream;
    // TRUE hands the memory to the stream, which frees it with its last reference. Only when no
    // stream was made is it still ours to free.
    if (!at || FAILED(CreateStreamOnHGlobal(mem, TRUE, reinterpret_cast<IStream**>(stream.out())))) {
        GlobalFree(mem);
        return false;
    }
    return SUCCEEDED(persist->Load(stream.get()));
}

bool KVPDAxSite::create(const CREATESTRUCTW* cs) {
    // The buffer holds one character more than a class id needs. A longer text therefore comes
    // back as 39 characters and is refused, instead of being cut to a valid-looking 38.
    WCHAR text[CLSID_CHARS + 1] = {0};
    CLSID clsid;
    if (GetWindowTextW(host_, text, CLSID_CHARS + 1) != CLSID_CHARS - 1 || FAILED(CLSIDFromString(text, &clsid)))
        return false;
    KVPDCom<IOleObject> ole;
    if (FAILED(CoCreateInstance(clsid, NULL, CLSCTX_INPROC_SERVER, IID_IOleObject, ole.out()))) return false;
    // Set before the steps that can fail, because close() reaches the control through it.
    ole->QueryInterface(IID_IUnknown, control_.out());
    RECT pos = {0, 0, cs->cx, cs->cy};
    // The order matters: the site comes first, so that the control can ask for ambient properties
    // while loading, and activation comes last, with the properties in place. The first failure
    // skips the rest.
    const bool ok = SUCCEEDED(ole->SetClientSite(this)) && load(ole.get(), cs) &&
                    SUCCEEDED(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, NULL, this, 0, host_, &pos));
    if (!ok) close();
    return ok;
}

// Taking the site away makes the control drop its references to this object. Afterwards control_
// is empty, so a second call does nothing.
void KVPDAxSite::close() {
    KVPDCom<IOleObject> ole;
    if (control_ && SUCCEEDED(control_->QueryInterface(IID_IOleObject, ole.out()))) {
        ole->Close(OLECLOSE_NOSAVE);
        ole->SetClientSite(NULL);
    }
    control_.reset();
}

// NULL while no site is attached: before WM_CREATE, after a failed creation and after
// WM_NCDESTROY. The window must be of the host class, as its user data is taken for a site
// pointer.
KVPDAxSite* site_of(HWND host) { return reinterpret_cast<KVPDAxSite*>(GetWindowLongPtrW(host, GWLP_USERDATA)); }

// Position and clipping get the same rectangle, so the control follows the whole client area.
// Without a site or an in-place object nothing happens.
void resize(HWND host, int cx, int cy) {
    KVPDAxSite* site = site_of(host);
    KVPDCom<IOleInPlaceObject> inplace;
    if (!site || !site->control() ||
        FAILED(site->control()->QueryInterface(IID_IOleInPlaceObject, inplace.out())))
        return;
    RECT pos = {0, 0, cx, cy};
    inplace->SetObjectRects(&pos, &pos);
}

LRESULT on_message(HWND host, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE: {
        KVPDAxSite* site = new KVPDAxSite(host);
        // Stored before the control is created, so that messages the host gets during activation
        // already find the site.
        SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(site));
        if (site->create(reinterpret_cast<const CREATESTRUCTW*>(lp))) return 0;
        // Cleared before the reference is dropped; otherwise WM_DESTROY or WM_NCDESTROY would use
        // a deleted site. The -1 makes the window's creation fail.
        SetWindowLongPtrW(host, GWLP_USERDATA, 0);
        site->Release();
        return -1;
    }
    case WM_SIZE:
        resize(host, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_DESTROY:
        // The control is closed while the host window still exists, as it may use it in closing.
        // The site itself stays for messages that follow.
        if (KVPDAxSite* site = site_of(host)) site->close();
        return 0;
    // The last message of the window, so its reference to the site ends here. A control that still
    // holds one keeps the object alive.
    case WM_NCDESTROY:
        if (KVPDAxSite* site = site_of(host)) {
            SetWindowLongPtrW(host, GWLP_USERDATA, 0);
            site->Release();
        }
        break;
    }
    return DefWindowProcW(host, msg, wp, lp);
}

LRESULT CALLBACK host_proc(HWND host, UINT msg, WPARAM wp, LPARAM lp) {
    // The fallback for WM_CREATE is -1, since 0 would report a window without a control as
    // created.
    return kvpd_guarded("KVPDAxHost::proc", static_cast<LRESULT>(msg == WM_CREATE ? -1 : 0),
                        [&] { return on_message(host, msg, wp, lp); });
}

}  // namespace

bool kvpd_axhost_register() {
    WNDCLASSW wc = {};
    const HINSTANCE module = KVPDEngine::module();
    // A class that is already there counts as success, because registering it again would fail.
    if (GetClassInfoW(module, L"" KVPD_AXHOST_CLASS, &wc)) return true;
    wc.lpfnWndProc = host_proc;
    wc.hInstance = module;
    wc.hCursor = LoadCursor(NULL, IDC_ARROW);
    wc.lpszClassName = L"" KVPD_AXHOST_CLASS;
    return RegisterClassW(&wc) != 0;
}

// out must not be NULL. On success the caller owns the reference and releases it. A handle that is
// NULL or no longer a window gives false.
bool kvpd_axhost_control(HWND host, REFIID iid, void** out) {
    *out = NULL;
    KVPDAxSite* site = host && IsWindow(host) ? site_of(host) : NULL;
    return site && site->control() && SUCCEEDED(site->control()->QueryInterface(iid, out));
}

void kvpd_axhost_set_ambient_back(HWND host, COLORREF color) {
    if (KVPDAxSite* site = host && IsWindow(host) ? site_of(host) : NULL) site->setAmbientBack(color);
}

bool KVPDAxSink::advise(HWND host) {
    // Drops any earlier connection first, so one sink never receives the events of two controls.
    unadvise();
    KVPDCom<IConnectionPointContainer> points;
    if (!kvpd_axhost_control(host, IID_IConnectionPointContainer, points.out())) return false;
    if (FAILED(points->FindConnectionPoint(DIID_KvpMoviePlayerEvents,
                                           reinterpret_cast<IConnectionPoint**>(point_.out()))))
        return false;
    if (SUCCEEDED(point_->Advise(this, &cookie_))) return true;
    // Without a connection there is no valid cookie, so the point is dropped and unadvise has
    // nothing to undo.
    point_.reset();
    return false;
}

void KVPDAxSink::unadvise() {
    if (point_) point_->Unadvise(cookie_);
    point_.reset();
    cookie_ = 0;
}

STDMETHODIMP KVPDAxSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = NULL;
    // Taking the event interface's own id is needed because a control may ask for exactly that
    // when it is advised.
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_KvpMoviePlayerEvents) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    return S_OK;
}

STDMETHODIMP KVPDAxSink::GetTypeInfoCount(UINT* n) {
    if (n) *n = 0;
    return S_OK;
}

STDMETHODIMP KVPDAxSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = NULL;
    return E_NOTIMPL;
}

STDMETHODIMP KVPDAxSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

namespace {

// Argument i in declared order (DISPPARAMS keeps them last first), as the type asked.
bool arg_of(const DISPPARAMS* params, UINT i, VARTYPE type, VARIANT* out) {
    if (!params || i >= params->cArgs) return false;
    // The result goes into a fresh VARIANT that the caller clears, as a converted string is
    // allocated. With two arguments, argument 0 is rgvarg[1] and argument 1 is rgvarg[0].
    return SUCCEEDED(VariantChangeType(out, &params->rgvarg[params->cArgs - 1 - i], 0, type));
}

}  // namespace

STDMETHODIMP KVPDAxSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                UINT*) {
    if (result) VariantInit(result);
    return kvpd_guarded("KVPDAxSink::Invoke", S_OK, [&]() -> HRESULT {
        VARIANT a, b;
        VariantInit(&a);
        VariantInit(&b);
        switch (id) {
        case KVPMOVIE_DISPID_FSCOMMAND:
            // The command is dropped unless both arguments convert. The strings live only until
            // VariantClear below, so a target that needs them longer must copy them.
            if (arg_of(params, 0, VT_BSTR, &a) && arg_of(params, 1, VT_BSTR, &b))
                target_->onFSCommand(a.bstrVal, b.bstrVal);
            break;
        case KVPMOVIE_DISPID_READYSTATECHANGE:
            if (arg_of(params, 0, VT_I4, &a)) target_->onReadyStateChange(a.lVal);
            break;
        case KVPMOVIE_DISPID_PROGRESS:
            if (arg_of(params, 0, VT_I4, &a)) target_->onProgress(a.lVal);
            break;
        case KVPMOVIE_DISPID_FLASHCALL:
            if (arg_of(params, 0, VT_BSTR, &a)) target_->onFlashCall(a.bstrVal);
            break;
        }
        // Also frees the first argument when the second did not convert. An event with another id
        // reaches this point with both empty and still returns S_OK.
        VariantClear(&a);
        VariantClear(&b);
        return S_OK;
    });
}
