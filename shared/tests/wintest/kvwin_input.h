// Real input for window tests: mouse and keyboard through SendInput, and waiting
// for the windows to take it.
#ifndef KVWIN_INPUT_H
#define KVWIN_INPUT_H

#include <windows.h>

#include <functional>
#include <string>

namespace kvwin {

// Mouse to a screen point; a left click there.
bool mouse_move(int x, int y);
bool click(int x, int y);
bool double_click(int x, int y);
bool right_click(int x, int y);
// The left button pressed or let go where the mouse is (for drags).
bool left_button(bool down);
// A point of a window's client area in screen coordinates.
POINT client_to_screen(HWND wnd, int x, int y);
bool click_client(HWND wnd, int x, int y);

// Key presses: one virtual key (with Ctrl and/or Shift held), and a text typed
// character by character with the keys its characters need.
bool press_key(WORD vk, bool ctrl = false, bool shift = false);
bool type_text(const std::string& text);

// Brings a window of this thread to the front so that it gets the keyboard.
bool bring_to_front(HWND wnd);
// Dispatches this thread's messages for ms milliseconds, or until pred() holds.
bool pump(unsigned ms, const std::function<bool()>& pred = nullptr);

}  // namespace kvwin

#endif
