// Embedding: the client site, windowless in-place activation, input and ambients.
#include <windowsx.h>

#include "control/kvmp_control.h"

namespace {

// Connects the control to its container as a windowless in-place object. DoVerb asks the client
// site for its windowless interface and, once the site agrees, keeps it in site_ and sets active_.
// While active, SetObjectRects updates pos_, and OnWindowMessage and TranslateAccelerator pass
// input to player_, with points mapped through view(). Close, InPlaceDeactivate and a null
// SetClientSite all end in deactivate, which undoes the activation. The site's ambient back colour
// is read when a site is set and again when the site reports a change.
bool mouse_message(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST; }
bool key_message(UINT msg) { return msg >= WM_KEYFIRST && msg <= WM_KEYLAST; }

}  // namespace

STDMETHODIMP KVMPControl::SetClientSite(IOleClientSite* site) {
    return kvmp_guard([&] {
        // Losing the site ends activation first, while the old client site is still held.
        if (!site) deactivate();
        client_site_ = KVMPPtr<IOleClientSite>(site, true);
        if (site) read_ambient_back();
        return S_OK;
    });
}

// The caller gets a reference of its own to release. Without a site the call still succeeds and
// gives null.
STDMETHODIMP KVMPControl::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = client_site_.get();
    if (*site) (*site)->AddRef();
    return S_OK;
}

STDMETHODIMP KVMPControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP KVMPControl::Close(DWORD) {
    return kvmp_guard([&] {
        // Cancelling first makes load steps that are still queued do nothing. The site is then
        // told of the deactivation before the references are dropped.
        loader_.cancel();
        deactivate();
        events_.clear();
        // Container and control can hold references to each other, so letting go of the sink and
        // the site here breaks a cycle that would keep both alive.
        view_sink_.reset();
        client_site_.reset();
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
STDMETHODIMP KVMPControl::GetMoniker(DWORD, DWORD, IMoniker** mk) {
    if (mk) *mk = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP KVMPControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
STDMETHODIMP KVMPControl::GetClipboardData(DWORD, IDataObject** data) {
    if (data) *data = nullptr;
    return E_NOTIMPL;
}

// Windowless activation only: a site that cannot host a windowless object is refused.
STDMETHODIMP KVMPControl::DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT pos) {
    return kvmp_guard([&]() -> HRESULT {
        // Four verbs lead to activation. OLEIVERB_HIDE is accepted without any effect, and other
        // verbs are refused.
        if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_UIACTIVATE && verb != OLEIVERB_SHOW &&
            verb != OLEIVERB_PRIMARY)
            return verb == OLEIVERB_HIDE ? S_OK : OLEOBJ_E_INVALIDVERB;
        // The site passed with the verb is used only when SetClientSite has not supplied one.
        if (site && !client_site_) client_site_ = KVMPPtr<IOleClientSite>(site, true);
        // A repeated verb on an active control ends here, so the site is not told twice; a new pos
        // is not taken over either.
        if (active_) return S_OK;
        auto windowless = KVMPPtr<IOleInPlaceSiteWindowless>::query(client_site_.get(), IID_IOleInPlaceSiteWindowless);
        // A refusal comes as S_FALSE, which SUCCEEDED would accept, hence the comparison with
        // S_OK.
        if (!windowless || windowless->CanWindowlessActivate() != S_OK) return OLE_E_NOT_INPLACEACTIVE;
        if (windowless->CanInPlaceActivate() != S_OK) return OLE_E_NOT_INPLACEACTIVE;
        BOOL redraw = FALSE;
        if (FAILED(windowless->OnInPlaceActivateEx(&redraw, ACTIVATE_WINDOWLESS))) return E_FAIL;
        // The state changes only after the site has accepted, so a failed activation leaves
        // nothing for deactivate to undo.
        site_ = windowless;
        active_ = true;
        HWND wnd = nullptr;
        // The control has no window of its own; this is the container's. Failing to get it does
        // not fail the activation.
        if (SUCCEEDED(site_->GetWindow(&wnd))) probe_.place(wnd);
        if (pos) {
            pos_ = *pos;
            have_pos_ = true;
        }
        movie_invalidate();
        return S_OK;
    });
}

void KVMPControl::deactivate() {
    if (!active_) return;
    // The flag is cleared before the site is called, so a call that comes back in through
    // OnInPlaceDeactivate returns at once.
    active_ = false;
    probe_.leave();
    // The local copy serves the last call while the member is already empty.
    KVMPPtr<IOleInPlaceSiteWindowless> site = site_;
    site_.reset();
    if (site) site->OnInPlaceDeactivate();
}

STDMETHODIMP KVMPControl::EnumVerbs(IEnumOLEVERB** verbs) {
    if (verbs) *verbs = nullptr;
    return E_NOTIMPL;
}
STDMETHODIMP KVMPControl::Update() { return S_OK; }
STDMETHODIMP KVMPControl::IsUpToDate() { return S_OK; }
STDMETHODIMP KVMPControl::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }
// OLE_S_USEREG tells the caller to take the type name from the registry.
STDMETHODIMP KVMPControl::GetUserType(DWORD, LPOLESTR* type) {
    if (type) *type = nullptr;
    return OLE_S_USEREG;
}

STDMETHODIMP KVMPControl::SetExtent(DWORD aspect, SIZEL* size) {
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (!size) return E_POINTER;
    // The stored size counts only while no movie is loaded; GetExtent prefers the movie's own
    // size.
    extent_ = *size;
    return S_OK;
}

// IOleObject and the view interface both ask for the extent. This form forwards to the other with
// index -1, the whole object, so both give the same answer.
STDMETHODIMP KVMPControl::GetExtent(DWORD aspect, SIZEL* size) { return GetExtent(aspect, -1, nullptr, size); }

STDMETHODIMP KVMPControl::Advise(IAdviseSink*, DWORD* cookie) {
    if (cookie) *cookie = 0;
    return E_NOTIMPL;
}
STDMETHODIMP KVMPControl::Unadvise(DWORD) { return E_NOTIMPL; }
STDMETHODIMP KVMPControl::EnumAdvise(IEnumSTATDATA** advise) {
    if (advise) *advise = nullptr;
    return E_NOTIMPL;
}

// The flags ask the container to activate the control whenever it is visible and to set the client
// site before loading, which makes ambients available early. The aspect is not looked at.
STDMETHODIMP KVMPControl::GetMiscStatus(DWORD aspect, DWORD* status) {
    if (!status) return E_POINTER;
    *status = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
    return S_OK;
}

STDMETHODIMP KVMPControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

STDMETHODIMP KVMPControl::GetWindow(HWND* wnd) {
    if (wnd) *wnd = nullptr;
    return E_FAIL;  // windowless
}
STDMETHODIMP KVMPControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP KVMPControl::InPlaceDeactivate() {
    return kvmp_guard([&] {
        deactivate();
        return S_OK;
    });
}
STDMETHODIMP KVMPControl::UIDeactivate() { return S_OK; }

// Only the position is used; the clipping rectangle is ignored. The rectangle is copied because
// the caller's pointer is good only for this call.
STDMETHODIMP KVMPControl::SetObjectRects(LPCRECT pos, LPCRECT) {
    if (!pos) return E_POINTER;
    return kvmp_guard([&] {
        pos_ = *pos;
        have_pos_ = true;
        movie_invalidate();
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::ReactivateAndUndo() { return E_NOTIMPL; }

// S_OK means the message was handled, and S_FALSE leaves it to the container's default handling.
STDMETHODIMP KVMPControl::OnWindowMessage(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    return kvmp_guard([&]() -> HRESULT {
        LRESULT local = 0;
        // A caller that passes no result pointer gets a local one, so the code below can write to
        // it freely.
        if (!result) result = &local;
        *result = 0;
        KVMPPtr<IKvpMoviePlayer> keep(this, true);  // a handler of an event may release us
        if (mouse_message(msg)) {
            // The coordinates are signed: a captured mouse 5 pixels left of the origin gives -5
            // here, where LOWORD would give 65531.
            POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
            return player_.mouse(msg, view().to_stage(p), wparam) ? S_OK : S_FALSE;
        }
        if (msg == WM_SETCURSOR) {
            POINT p;
            // WM_SETCURSOR carries no point, so the cursor's screen position is read and converted
            // to the container window's client coordinates, in which pos_ is given.
            if (!GetCursorPos(&p)) return S_FALSE;
            HWND wnd = nullptr;
            if (site_ && SUCCEEDED(site_->GetWindow(&wnd)) && wnd) ScreenToClient(wnd, &p);
            if (!player_.over_field(view().to_stage(p))) return S_FALSE;
            SetCursor(LoadCursor(nullptr, IDC_IBEAM));
            *result = TRUE;
            return S_OK;
        }
        if (key_message(msg)) return player_.key(msg, wparam, lparam) ? S_OK : S_FALSE;
        return S_FALSE;
    });
}

STDMETHODIMP KVMPControl::GetDropTarget(IDropTarget** target) {
    if (target) *target = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP KVMPControl::TranslateAccelerator(LPMSG msg) {
    if (!msg) return E_POINTER;
    return kvmp_guard([&]() -> HRESULT {
        // S_OK tells the container that the key is used up, so it does not dispatch the message as
        // well.
        if (!key_message(msg->message)) return S_FALSE;
        KVMPPtr<IKvpMoviePlayer> keep(this, true);
        return player_.key(msg->message, msg->wParam, msg->lParam) ? S_OK : S_FALSE;
    });
}

STDMETHODIMP KVMPControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP KVMPControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP KVMPControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
STDMETHODIMP KVMPControl::EnableModeless(BOOL) { return S_OK; }

STDMETHODIMP KVMPControl::GetControlInfo(CONTROLINFO* info) {
    if (!info) return E_POINTER;
    return E_NOTIMPL;
}
STDMETHODIMP KVMPControl::OnMnemonic(MSG*) { return E_NOTIMPL; }

STDMETHODIMP KVMPControl::OnAmbientPropertyChange(DISPID id) {
    return kvmp_guard([&] {
        // DISPID_UNKNOWN means that several properties may have changed, so the colour is read
        // again for it too.
        if (id == DISPID_AMBIENT_BACKCOLOR || id == DISPID_UNKNOWN) read_ambient_back();
        return S_OK;
    });
}

STDMETHODIMP KVMPControl::FreezeEvents(BOOL) { return S_OK; }

// The site's ambient back colour fills the bounds outside the stage.
void KVMPControl::read_ambient_back() {
    auto ambients = KVMPPtr<IDispatch>::query(client_site_.get(), IID_IDispatch);
    // A site without IDispatch offers no ambients, and the colour read earlier stays in force.
    if (!ambients) return;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(ambients->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET,
                                   &none, &v, nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4))) {
        OLE_COLOR c = (OLE_COLOR)v.lVal;
        // An OLE_COLOR may stand for a system colour: 0x80000005 becomes the current window
        // colour. If the translation fails, have_ambient_ turns false and Draw falls back to
        // background().
        have_ambient_ = SUCCEEDED(OleTranslateColor(c, nullptr, &ambient_back_));
        movie_invalidate();
    }
    VariantClear(&v);
}
