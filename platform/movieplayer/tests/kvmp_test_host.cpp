// The test container of the movie player.
#include "kvmp_test_host.h"

#include <olectl.h>

#include "kvwin_screen.h"

namespace kvmptest {

namespace {

// Asks for the length first and then converts. The BSTR's own length is passed, so no terminator
// is counted and nulls inside the text survive. A null BSTR gives an empty string.
std::string from_bstr(BSTR b) {
    if (!b) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, b, (int)SysStringLen(b), nullptr, 0, nullptr, nullptr);
    std::string s(n, '\0');
    if (n) WideCharToMultiByte(CP_ACP, 0, b, (int)SysStringLen(b), &s[0], n, nullptr, nullptr);
    return s;
}

// The caller frees the result with SysFreeString. Empty text gives an empty BSTR, not a null one,
// as SysAllocStringLen adds the terminator itself.
BSTR to_bstr(const std::string& s) {
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), nullptr, 0);
    BSTR b = SysAllocStringLen(nullptr, n);
    if (n) MultiByteToWideChar(CP_ACP, 0, s.data(), (int)s.size(), b, n);
    return b;
}

}  // namespace

HMODULE movie_dll() {
    // Loaded on the first call and not freed here, so pointers from movie_export stay valid. A
    // failed load is remembered too and not tried again.
    static HMODULE dll = LoadLibraryA(KVPMOVIE_DLL_NAME);
    return dll;
}

IKvpMoviePlayer* create_through_dll() {
    auto get = movie_export<HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**)>("DllGetClassObject");
    if (!get) return nullptr;
    IClassFactory* factory = nullptr;
    if (FAILED(get(CLSID_KvpMoviePlayer, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) return nullptr;
    IKvpMoviePlayer* c = nullptr;
    factory->CreateInstance(nullptr, IID_IKvpMoviePlayer, reinterpret_cast<void**>(&c));
    // The factory is needed just for the creation; the caller owns the reference to the new
    // control, which a Host later takes over.
    factory->Release();
    return c;
}

// The event interface is a dispinterface, whose calls all come through Invoke, so the IDispatch
// pointer serves for it as well.
STDMETHODIMP Sink::QueryInterface(REFIID iid, void** out) {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_KvpMoviePlayerEvents) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP Sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) {
    Event e;
    e.id = id;
    for (UINT i = 0; p && i < p->cArgs; ++i) {
        // COM passes arguments last first. With two of them, i = 0 reads rgvarg[1], the first one
        // declared.
        VARIANT& v = p->rgvarg[p->cArgs - 1 - i];
        if (v.vt == VT_BSTR) e.texts.push_back(from_bstr(v.bstrVal));
        if (v.vt == VT_I4) e.number = v.lVal;
    }
    // Recorded before the callback runs, so the callback already finds the event in the list. It
    // is handed the local copy, which stays valid if the callback causes further events and the
    // vector grows.
    events.push_back(e);
    if (on_event) on_event(e);
    return S_OK;
}

std::vector<std::string> Sink::sent() const {
    std::vector<std::string> out;
    for (const Event& e : events)
        if (e.id == KVPMOVIE_DISPID_FSCOMMAND && e.texts.size() == 2 && e.texts[0] == KVPMOVIE_CHANNEL)
            out.push_back(e.texts[1]);
    return out;
}

// IUnknown is reachable through several bases. It has to be answered with the same pointer each
// time, as COM compares these pointers to tell objects apart.
STDMETHODIMP Site::QueryInterface(REFIID iid, void** out) {
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite || iid == IID_IOleInPlaceSiteEx ||
             iid == IID_IOleInPlaceSiteWindowless)
        *out = static_cast<IOleInPlaceSiteWindowless*>(this);
    else if (iid == IID_IDispatch) *out = static_cast<IDispatch*>(this);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP Site::OnInPlaceActivateEx(BOOL* redraw, DWORD flags) {
    if (redraw) *redraw = FALSE;
    activated_windowless = (flags & ACTIVATE_WINDOWLESS) != 0;
    return S_OK;
}

// Counts each request, with or without a window, which is what tests compare. With a window the
// whole client area is marked, whatever rectangle the control gave.
STDMETHODIMP Site::InvalidateRect(LPCRECT, BOOL erase) {
    ++invalidations;
    if (wnd_) ::InvalidateRect(wnd_, nullptr, erase);
    return S_OK;
}

STDMETHODIMP Site::SetCapture(BOOL on) {
    // GetCapture answers from this flag, so capture can be tested without a window.
    captured = on != FALSE;
    if (wnd_ && on) ::SetCapture(wnd_);
    if (wnd_ && !on) ReleaseCapture();
    return S_OK;
}

STDMETHODIMP Site::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) {
    // Every property but the back colour, and that one too while ambient_back is negative, is
    // reported as not found.
    if (id != DISPID_AMBIENT_BACKCOLOR || ambient_back < 0 || !r) return DISP_E_MEMBERNOTFOUND;
    r->vt = VT_I4;
    r->lVal = ambient_back;
    return S_OK;
}

// Takes over the caller's reference to the control. The site is set before activation, which needs
// it, and the sink is connected last, so events fired during activation are not recorded.
Host::Host(IKvpMoviePlayer* control, RECT pos, HWND wnd) : site(wnd), control_(control) {
    IOleObject* ole = nullptr;
    control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    ole->SetClientSite(&site);
    ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, wnd, &pos);
    ole->Release();
    IConnectionPointContainer* cpc = nullptr;
    control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    cpc->FindConnectionPoint(DIID_KvpMoviePlayerEvents, &point_);
    cpc->Release();
    point_->Advise(static_cast<IDispatch*>(&sink), &cookie_);
}

// Undoes the constructor in reverse: the sink is cut off first, so events from closing are not
// recorded, and the control's own reference goes last. Site and sink are members destroyed after
// this body, and their Release merely counts, so the control must have let go of them by then.
Host::~Host() {
    if (point_) {
        point_->Unadvise(cookie_);
        point_->Release();
    }
    IOleObject* ole = nullptr;
    control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
    ole->Close(OLECLOSE_NOSAVE);
    ole->SetClientSite(nullptr);
    ole->Release();
    control_->Release();
}

bool Host::load(const std::string& path) {
    BSTR b = to_bstr(path);
    HRESULT hr = control_->LoadMovie(0, b);
    SysFreeString(b);
    // A refused load fails at once instead of waiting for the timeout.
    if (FAILED(hr)) return false;
    return pump_until([&] {
        long p = 0;
        control_->PercentLoaded(&p);
        return p == 100;
    });
}

HRESULT Host::message(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    IOleInPlaceObjectWindowless* w = nullptr;
    control_->QueryInterface(IID_IOleInPlaceObjectWindowless, reinterpret_cast<void**>(&w));
    LRESULT local = 0;
    HRESULT hr = w->OnWindowMessage(msg, wparam, lparam, result ? result : &local);
    w->Release();
    return hr;
}

void Host::click(int x, int y) {
    LPARAM at = MAKELPARAM(x, y);
    // The move comes first, as with a real mouse, so the control knows the pointer's place before
    // the press.
    message(WM_MOUSEMOVE, 0, at);
    message(WM_LBUTTONDOWN, MK_LBUTTON, at);
    message(WM_LBUTTONUP, 0, at);
}

void Host::type(const std::string& text) {
    // Without the cast a char above 0x7F would be sign-extended into a wrong character code.
    for (char c : text) message(WM_CHAR, (unsigned char)c, 1);
}

void Host::key(WPARAM vk) {
    message(WM_KEYDOWN, vk, 1);
    // The two top bits mark a key that was down and is now released; the low 1 is the repeat
    // count.
    message(WM_KEYUP, vk, 0xC0000001);
}

void Host::send(const std::string& text) { set_variable(control_, KVPMOVIE_CHANNEL, text); }

std::string Host::var(const std::string& name) { return get_variable(control_, name); }

std::vector<COLORREF> Host::draw(int w, int h, RECT bounds, COLORREF under) {
    kvwin::Canvas canvas(w, h);
    // The background colour lets a test recognise pixels that the control did not paint.
    HBRUSH brush = CreateSolidBrush(under);
    RECT all = {0, 0, w, h};
    FillRect(canvas.dc(), &all, brush);
    DeleteObject(brush);
    IViewObject2* view = nullptr;
    control_->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view));
    RECTL b = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(), &b, nullptr, nullptr, 0);
    view->Release();
    kvwin::Image img = canvas.image();
    std::vector<COLORREF> px(img.rgb.size());
    // Pixels are stored row by row, so (x, y) is at y * w + x: with w = 100, index 510 is column
    // 10 of row 5.
    for (size_t i = 0; i < px.size(); ++i) px[i] = img.pixel((int)(i % w), (int)(i / w));
    return px;
}

WindowHost::WindowHost(int x, int y, int w, int h) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvmpTestHost";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // For a second WindowHost this fails because the class exists already, and the window is then
    // created from the first registration.
    RegisterClassA(&wc);
    wnd_ = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "movie", WS_POPUP, x, y, w, h, nullptr, nullptr,
                           wc.hInstance, nullptr);
    // Messages sent during CreateWindowExA arrive before this pointer is set; proc gives them to
    // DefWindowProcA.
    SetWindowLongPtrA(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

WindowHost::~WindowHost() {
    // The control is closed while its window still exists. Clearing the pointer then keeps the
    // messages of DestroyWindow from reaching this object.
    detach();
    SetWindowLongPtrA(wnd_, GWLP_USERDATA, 0);
    DestroyWindow(wnd_);
}

void WindowHost::attach(IKvpMoviePlayer* control) {
    // The old control leaves before the new one is activated, so the window serves one at a time.
    detach();
    RECT r;
    GetClientRect(wnd_, &r);
    host_ = new Host(control, r, wnd_);
    ::InvalidateRect(wnd_, nullptr, FALSE);
}

void WindowHost::detach() {
    delete host_;
    // With the null, proc falls back to default handling and a second detach does nothing.
    host_ = nullptr;
}

LRESULT CALLBACK WindowHost::proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<WindowHost*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
    if (!self || !self->host_) return DefWindowProcA(wnd, msg, wparam, lparam);
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        // BeginPaint also validates the window; without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(wnd, &ps);
        RECT r;
        GetClientRect(wnd, &r);
        IViewObject2* view = nullptr;
        self->host_->control()->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view));
        RECTL b = {r.left, r.top, r.right, r.bottom};
        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &b, nullptr, nullptr, 0);
        view->Release();
        EndPaint(wnd, &ps);
        return 0;
    }
    // Claims the background as erased, so it does not flash up before Draw covers it.
    if (msg == WM_ERASEBKGND) return 1;
    if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
        msg == WM_SETCURSOR) {
        LRESULT result = 0;
        // S_OK alone means that the control handled the message; anything else goes on to the
        // default handling below.
        if (self->host_->message(msg, wparam, lparam, &result) == S_OK) return result;
    }
    return DefWindowProcA(wnd, msg, wparam, lparam);
}

bool pump_until(const std::function<bool()>& pred, unsigned timeout_ms) {
    DWORD start = GetTickCount();
    while (!pred()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms.
        if (GetTickCount() - start > timeout_ms) return false;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // Sleeps until a message arrives or 10 ms pass, so a condition that changes without any
        // message is still noticed. The check before it avoids a needless wait.
        if (!pred()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

HRESULT set_variable(IKvpMoviePlayer* c, const std::string& name, const std::string& value) {
    BSTR n = to_bstr(name), v = to_bstr(value);
    HRESULT hr = c->SetVariable(n, v);
    SysFreeString(n);
    SysFreeString(v);
    return hr;
}

std::string get_variable(IKvpMoviePlayer* c, const std::string& name) {
    // v starts as null, so a call that sets nothing gives empty text, and SysFreeString accepts
    // null.
    BSTR n = to_bstr(name), v = nullptr;
    c->GetVariable(n, &v);
    std::string s = from_bstr(v);
    SysFreeString(n);
    SysFreeString(v);
    return s;
}

std::string example_dir() { return KVMP_EXAMPLE_DIR; }

}  // namespace kvmptest
