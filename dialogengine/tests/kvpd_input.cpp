/*
 * Drives the mouse with injected input and reads menus and pixels back from the screen. A popup
 * menu keeps the thread that shows it busy, so MenuClicker works on a second thread and has to be
 * made before the menu is shown. That thread waits for the menu window, notes its items and
 * default in seen_, then clicks one; finish waits up to 10 s for it before handing seen_ out.
 */
#include "kvpd_input.h"

namespace kvpdtest {

namespace {

void send_mouse(DWORD flags, int x, int y) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 across the primary screen: at a width of 1024, x =
    // 1023 gives 65535 and x = 100 gives 6406.
    in.mi.dx = x * 65535 / (w - 1);
    in.mi.dy = y * 65535 / (h - 1);
    in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    SendInput(1, &in, sizeof in);
}

}  // namespace

void mouse_to(int x, int y) {
    SetCursorPos(x, y);
    send_mouse(0, x, y);
    Sleep(30);
}

void click_at(int x, int y, bool right) {
    mouse_to(x, y);
    send_mouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN, x, y);
    Sleep(30);
    send_mouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP, x, y);
    Sleep(30);
}

HWND wait_menu_window(unsigned timeout_ms) {
    const DWORD start = GetTickCount();
    // Looks at least once, even with a timeout of 0; the unsigned difference stays right when the
    // tick count wraps.
    do {
        HWND menu = FindWindowA("#32768", NULL);
        if (menu && IsWindowVisible(menu)) return menu;
        Sleep(20);
    } while (GetTickCount() - start < timeout_ms);
    return NULL;
}

HMENU menu_of(HWND menu_window) {
    const UINT MN_GETHMENU_MSG = 0x01E1;
    return reinterpret_cast<HMENU>(SendMessage(menu_window, MN_GETHMENU_MSG, 0, 0));
}

std::vector<std::string> menu_texts(HMENU menu) {
    std::vector<std::string> texts;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        char text[64] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        texts.push_back(text);
    }
    return texts;
}

// The thread starts inside the initialiser list, so thread_ must stay the last member: item_ and
// seen_ are then ready before run uses them.
MenuClicker::MenuClicker(int item) : item_(item), thread_(CreateThread(NULL, 0, run, this, 0, NULL)) {}

MenuClicker::~MenuClicker() { finish(); }

const MenuSeen& MenuClicker::finish() {
    if (thread_) {
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
        // Lets the destructor run after finish without a second wait.
        thread_ = NULL;
    }
    return seen_;
}

DWORD WINAPI MenuClicker::run(void* arg) {
    MenuClicker* self = static_cast<MenuClicker*>(arg);
    const HWND window = wait_menu_window(5000);
    if (!window) return 0;
    const HMENU menu = menu_of(window);
    self->seen_.found = menu != NULL;
    if (!menu) return 0;
    self->seen_.items = menu_texts(menu);
    self->seen_.default_id = GetMenuDefaultItem(menu, FALSE, 0);
    RECT rc;
    if (GetMenuItemRect(NULL, menu, static_cast<UINT>(self->item_), &rc))
        click_at((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    return 0;
}

COLORREF screen_pixel(int x, int y) {
    HDC dc = GetDC(NULL);
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(NULL, dc);
    return c;
}

bool screen_has(const RECT& rc, COLORREF color) {
    HDC dc = GetDC(NULL);
    bool found = false;
    // Stops at the first match; an empty rectangle gives false.
    for (int y = rc.top; y < rc.bottom && !found; ++y)
        for (int x = rc.left; x < rc.right && !found; ++x) found = GetPixel(dc, x, y) == color;
    ReleaseDC(NULL, dc);
    return found;
}

}  // namespace kvpdtest
