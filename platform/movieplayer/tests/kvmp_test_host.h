// A minimal container for the movie player in tests: the DLL loaded by name, a
// client site with a windowless in-place site and ambient properties, an event
// sink that records what the control fires, and drawing into a bitmap.
#ifndef KVMP_TEST_HOST_H
#define KVMP_TEST_HOST_H

#include <windows.h>
#include <ocidl.h>

#include <functional>
#include <string>
#include <vector>

#include "kvpmovie.h"

namespace kvmptest {

// kvpmovie.dll from the program folder, loaded by name.
HMODULE movie_dll();
// An export of the DLL as a function pointer of type F; NULL when it is missing.
template <class F>
F movie_export(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(movie_dll(), name)));
}
// A new control through the DLL's class object (no registry); NULL on failure.
IKvpMoviePlayer* create_through_dll();

struct Event {
    DISPID id;
    std::vector<std::string> texts;  // BSTR arguments in declared order
    long number = 0;                 // the VT_I4 argument, if any
};

class Sink : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override;

    // Texts of the FSCommand events whose command is the channel.
    std::vector<std::string> sent() const;
    std::vector<Event> events;
    std::function<void(const Event&)> on_event;  // runs inside the fire
    ULONG refs = 1;
};

// Client site, windowless in-place site and ambient dispatch in one object.
class Site : public IOleClientSite, public IOleInPlaceSiteWindowless, public IDispatch {
public:
    explicit Site(HWND wnd = nullptr) : wnd_(wnd) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // IOleClientSite
    STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP GetContainer(IOleContainer** c) override { *c = nullptr; return E_NOINTERFACE; }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
    // IOleWindow, IOleInPlaceSite(Ex, Windowless)
    STDMETHODIMP GetWindow(HWND* w) override { *w = wnd_; return wnd_ ? S_OK : E_FAIL; }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
    STDMETHODIMP OnUIActivate() override { return S_OK; }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT,
                                  LPOLEINPLACEFRAMEINFO) override { return E_NOTIMPL; }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
    STDMETHODIMP OnInPlaceDeactivate() override { ++deactivations; return S_OK; }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
    STDMETHODIMP OnInPlaceActivateEx(BOOL* redraw, DWORD flags) override;
    STDMETHODIMP OnInPlaceDeactivateEx(BOOL) override { return S_OK; }
    STDMETHODIMP RequestUIActivate() override { return S_OK; }
    STDMETHODIMP CanWindowlessActivate() override { return windowless ? S_OK : S_FALSE; }
    STDMETHODIMP GetCapture() override { return captured ? S_OK : S_FALSE; }
    STDMETHODIMP SetCapture(BOOL on) override;
    STDMETHODIMP GetFocus() override { return S_OK; }
    STDMETHODIMP SetFocus(BOOL) override { return S_OK; }
    STDMETHODIMP GetDC(LPCRECT, DWORD, HDC*) override { return E_NOTIMPL; }
    STDMETHODIMP ReleaseDC(HDC) override { return E_NOTIMPL; }
    STDMETHODIMP InvalidateRect(LPCRECT, BOOL) override;
    STDMETHODIMP InvalidateRgn(HRGN, BOOL) override { return InvalidateRect(nullptr, FALSE); }
    STDMETHODIMP ScrollRect(INT, INT, LPCRECT, LPCRECT) override { return E_NOTIMPL; }
    STDMETHODIMP AdjustRect(LPRECT) override { return S_OK; }
    STDMETHODIMP OnDefWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
    // IDispatch: the ambient properties
    STDMETHODIMP GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* r, EXCEPINFO*, UINT*) override;

    bool windowless = true;
    bool activated_windowless = false;
    bool captured = false;
    int invalidations = 0;
    int deactivations = 0;
    long ambient_back = -1;  // OLE_COLOR, -1 = no ambient colour
    ULONG refs = 1;

private:
    HWND wnd_;
};

// A control set up as the engine uses it: site, in-place active in `pos`, sink advised.
class Host {
public:
    explicit Host(IKvpMoviePlayer* control, RECT pos = {0, 0, 240, 420}, HWND wnd = nullptr);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    IKvpMoviePlayer* control() const { return control_; }
    // LoadMovie of the path, then messages until PercentLoaded is 100 (false after 5 s).
    bool load(const std::string& path);
    // OnWindowMessage with a message of the host window.
    HRESULT message(UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result = nullptr);
    void click(int x, int y);
    void type(const std::string& text);
    void key(WPARAM vk);
    void send(const std::string& text);  // SetVariable on the channel
    std::string var(const std::string& name);
    // The control drawn into a w x h 32-bit bitmap (filled with `under` first) within `bounds`.
    std::vector<COLORREF> draw(int w, int h, RECT bounds, COLORREF under = RGB(1, 2, 3));

    Site site;
    Sink sink;

private:
    IKvpMoviePlayer* control_;
    IConnectionPoint* point_ = nullptr;
    DWORD cookie_ = 0;
};

// A top-level window that hosts a control windowless as the engine does: it paints
// the control through Draw and hands it the window's mouse and key messages.
// Under Wine without a window manager, hiding or destroying a shown window waits
// about 2 s: tests keep one window and attach a new control to it.
class WindowHost {
public:
    WindowHost(int x, int y, int w, int h);
    // Hosts this control (the window takes over its reference) in place of the last one.
    void attach(IKvpMoviePlayer* control);
    void detach();
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;
    HWND window() const { return wnd_; }
    Host& host() { return *host_; }

private:
    static LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
    HWND wnd_ = nullptr;
    Host* host_ = nullptr;
};

// Dispatches the thread's messages until pred() holds or timeout_ms pass.
bool pump_until(const std::function<bool()>& pred, unsigned timeout_ms = 5000);
// A BSTR call helper: SetVariable / GetVariable with ANSI texts.
HRESULT set_variable(IKvpMoviePlayer* c, const std::string& name, const std::string& value);
std::string get_variable(IKvpMoviePlayer* c, const std::string& name);
// Path of a file beside the test program's source example folder, copied into `dir`.
std::string example_dir();

}  // namespace kvmptest

#endif
