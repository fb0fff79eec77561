// Module counts and text conversion of the movie player.
#include "kvmp_com.h"

namespace {
// Holds the module's live count and instance handle, runs the hidden message windows and converts
// text between the ANSI code page and UTF-16. Registering a class, creating its window and
// unregistering it all take the handle from kvmp_module_instance, so the handle must stay the same
// between these steps. Until one is set, the handle of the executable stands in.
LONG g_count = 0;
HINSTANCE g_instance = nullptr;
}  // namespace

void kvmp_module_add() { InterlockedIncrement(&g_count); }
void kvmp_module_release() { InterlockedDecrement(&g_count); }
LONG kvmp_module_count() { return g_count; }
HINSTANCE kvmp_module_instance() { return g_instance ? g_instance : GetModuleHandleA(nullptr); }
void kvmp_module_set_instance(HINSTANCE instance) { g_instance = instance; }

HWND kvmp_message_window(const char* class_name, ATOM* cls, WNDPROC proc, void* owner) {
    HINSTANCE inst = kvmp_module_instance();
    // A failed registration leaves 0 in *cls, so the next call tries again.
    if (!*cls) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = proc;
        wc.hInstance = inst;
        wc.lpszClassName = class_name;
        *cls = RegisterClassA(&wc);
    }
    HWND wnd = CreateWindowA(class_name, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, inst, nullptr);
    // Messages sent during CreateWindowA still find 0 as user data.
    if (wnd) SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
    return wnd;
}

void kvmp_close_message_window(HWND* wnd) {
    if (!*wnd) return;
    // DestroyWindow calls the window procedure before it returns, and by then the owner must be
    // out of its reach.
    SetWindowLongPtrA(*wnd, GWLP_USERDATA, 0);
    DestroyWindow(*wnd);
    *wnd = nullptr;
}

void kvmp_unregister_class(const char* class_name, ATOM* cls) {
    if (*cls) UnregisterClassA(class_name, kvmp_module_instance());
    *cls = 0;
}

BSTR kvmp_bstr(const std::string& text) {
    if (text.empty()) return SysAllocStringLen(L"", 0);
    // This call only measures. The explicit length keeps embedded nulls and leaves the terminator
    // out of n.
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), nullptr, 0);
    if (n <= 0) return SysAllocStringLen(L"", 0);
    BSTR b = SysAllocStringLen(nullptr, n);
    if (!b) throw std::bad_alloc();
    MultiByteToWideChar(CP_ACP, 0, text.data(), (int)text.size(), b, n);
    return b;
}

std::string kvmp_ansi(const wchar_t* text, int length) {
    if (!text) return std::string();
    if (length < 0) length = lstrlenW(text);
    if (length == 0) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(n, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, length, &out[0], n, nullptr, nullptr);
    return out;
}

std::string kvmp_ansi_bstr(BSTR text) { return text ? kvmp_ansi(text, (int)SysStringLen(text)) : std::string(); }
