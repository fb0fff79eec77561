// SendInput helpers.
#include "kvwin_input.h"

#include <vector>

namespace kvwin {

namespace {

// One SendInput call keeps the batch together, with no other input between its events. Fewer
// events accepted than given counts as failure.
bool send(std::vector<INPUT>& inputs) {
    return SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT)) == inputs.size();
}

INPUT key_input(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = (WORD)MapVirtualKeyA(vk, 0);
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

INPUT mouse_input(DWORD flags, int x = 0, int y = 0) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    in.mi.dx = x;
    in.mi.dy = y;
    return in;
}

}  // namespace

// On a screen 1024 wide, x = 100 gives (6553600 + 32768) / 1024 = 6432, which maps back to 100.5,
// the middle of pixel 100. The pump lets this thread's windows see the move before the caller goes
// on.
bool mouse_move(int x, int y) {
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    // Absolute coordinates run 0..65535 over the screen; aim at the pixel's centre.
    std::vector<INPUT> in = {mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, (x * 65536 + 32768) / w,
                                         (y * 65536 + 32768) / h)};
    bool ok = send(in);
    pump(30);
    return ok;
}

namespace {

// Button events carry no position, so the mouse must arrive first. A double click sends both pairs
// in one batch, which keeps them within the double-click time.
bool press_at(int x, int y, DWORD down, DWORD up, int times) {
    if (!mouse_move(x, y)) return false;
    std::vector<INPUT> in;
    for (int i = 0; i < times; ++i) {
        in.push_back(mouse_input(down));
        in.push_back(mouse_input(up));
    }
    bool ok = send(in);
    pump(50);
    return ok;
}

}  // namespace

bool click(int x, int y) { return press_at(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1); }
bool double_click(int x, int y) { return press_at(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 2); }
bool right_click(int x, int y) { return press_at(x, y, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 1); }

// Each press needs a later call with false, or the button stays down for whatever input follows.
bool left_button(bool down) {
    std::vector<INPUT> in = {mouse_input(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP)};
    bool ok = send(in);
    pump(30);
    return ok;
}

POINT client_to_screen(HWND wnd, int x, int y) {
    POINT p = {x, y};
    ClientToScreen(wnd, &p);
    return p;
}

bool click_client(HWND wnd, int x, int y) {
    POINT p = client_to_screen(wnd, x, y);
    return click(p.x, p.y);
}

// Modifiers go down before the key and are let go after it, in reverse order, so none stays held
// for the next call.
bool press_key(WORD vk, bool ctrl, bool shift) {
    std::vector<INPUT> in;
    if (ctrl) in.push_back(key_input(VK_CONTROL, false));
    if (shift) in.push_back(key_input(VK_SHIFT, false));
    in.push_back(key_input(vk, false));
    in.push_back(key_input(vk, true));
    if (shift) in.push_back(key_input(VK_SHIFT, true));
    if (ctrl) in.push_back(key_input(VK_CONTROL, true));
    bool ok = send(in);
    pump(20);
    return ok;
}

bool type_text(const std::string& text) {
    for (char c : text) {
        // The low byte is the virtual key, the high byte has bit 1 for Shift and bit 2 for Ctrl:
        // "H" is the H key with Shift. A result of -1 means that the keyboard layout has no key
        // for it; characters before it are already typed.
        SHORT code = VkKeyScanA(c);
        if (code == -1) return false;
        if (!press_key(LOBYTE(code), (HIBYTE(code) & 2) != 0, (HIBYTE(code) & 1) != 0)) return false;
    }
    return true;
}

bool bring_to_front(HWND wnd) {
    ShowWindow(wnd, SW_SHOW);
    SetForegroundWindow(wnd);
    SetActiveWindow(wnd);
    SetFocus(wnd);
    pump(100);
    // Windows may refuse a change of foreground window, so the outcome is read back after the
    // messages have run.
    return GetForegroundWindow() == wnd;
}

// With a pred the result tells whether it held in time; without one the full wait counts as
// success. pred is asked after the queue is drained, and at least once even when ms is 0.
bool pump(unsigned ms, const std::function<bool()>& pred) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (pred && pred()) return true;
        // Unsigned subtraction stays right when the tick counter wraps round.
        if (GetTickCount() - start >= ms) return !pred;
        // Wakes for new messages, or after 5 ms so that a pred that depends on something else is
        // asked again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

}  // namespace kvwin
