// Real input and screen reading for the engine's window tests: the mouse moved
// and clicked through SendInput, popup menus found by their window class, and
// pixels read back from the screen.
#ifndef KVPD_INPUT_H
#define KVPD_INPUT_H

#include <windows.h>

#include <string>
#include <vector>

namespace kvpdtest {

// Moves the mouse to a screen point; with click, presses and releases the
// given button there.
void mouse_to(int x, int y);
void click_at(int x, int y, bool right = false);

// The shown popup menu's window ("#32768"), waiting at most timeout_ms; NULL
// when none appears.
HWND wait_menu_window(unsigned timeout_ms);
// The menu of a popup menu window.
HMENU menu_of(HWND menu_window);
// The texts of a menu's items in order ("" for a separator).
std::vector<std::string> menu_texts(HMENU menu);

// What a helper thread saw of the menu it clicked.
struct MenuSeen {
    bool found = false;
    std::vector<std::string> items;
    UINT default_id = 0;
};
// On a thread of its own: waits for a popup menu, notes it and clicks the
// item at that place. Join with finish().
class MenuClicker {
public:
    explicit MenuClicker(int item);
    ~MenuClicker();
    MenuClicker(const MenuClicker&) = delete;
    MenuClicker& operator=(const MenuClicker&) = delete;
    const MenuSeen& finish();

private:
    static DWORD WINAPI run(void* self);
    int item_;
    MenuSeen seen_;
    HANDLE thread_;
};

// The colour of a screen pixel.
COLORREF screen_pixel(int x, int y);
// Whether some pixel of the screen rectangle has the colour.
bool screen_has(const RECT& rc, COLORREF color);

}  // namespace kvpdtest

#endif
