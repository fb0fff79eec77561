// The message-box and menu watcher.
#include "kvwin_watcher.h"

#include <algorithm>

namespace kvwin {

namespace {

const UINT kGetMenu = 0x01E1;  // MN_GETHMENU: the menu that a popup-menu window shows
const int kBoxText = 0xFFFF;   // id of a message box's text

std::string window_class(HWND wnd) {
    char name[64] = {};
    GetClassNameA(wnd, name, sizeof name);
    return name;
}

std::string window_text(HWND wnd) {
    char text[1024] = {};
    GetWindowTextA(wnd, text, sizeof text);
    return text;
}

// The vector's address travels through EnumWindows as the LPARAM. Returning TRUE keeps the
// enumeration going to the last top-level window.
BOOL CALLBACK collect(HWND wnd, LPARAM out) {
    if (IsWindowVisible(wnd)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(wnd);
    return TRUE;
}

}  // namespace

// The thread starts inside the initialiser list. This works because thread_ is the last member
// declared, so the lock, both lists and stop_ exist before run() touches them.
Watcher::Watcher(int button, int menu_item)
    : button_(button), menu_item_(menu_item), thread_([this] { run(); }) {}

// The lock is released before the join: run() needs it to read stop_, so joining while holding it
// would deadlock. The join can wait for a pass in progress and its 50 ms sleep.
Watcher::~Watcher() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    thread_.join();
}

std::vector<Seen> Watcher::seen() const {
    std::lock_guard<std::mutex> g(lock_);
    return seen_;
}

void Watcher::run() {
    for (;;) {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (stop_) return;
        }
        std::vector<HWND> windows;
        EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
        for (HWND wnd : windows) {
            std::string cls = window_class(wnd);
            if (cls != "#32770" && cls != "#32768") continue;
            // Only the watcher thread uses done_, so this search needs no lock; seen_ is the list
            // shared with callers.
            if (std::find(done_.begin(), done_.end(), wnd) != done_.end()) continue;
            answer(wnd);
        }
        Sleep(50);
    }
}

void Watcher::answer(HWND wnd) {
    Seen s;
    s.window_class = window_class(wnd);
    s.title = window_text(wnd);
    if (s.window_class == "#32770") {
        HWND text = GetDlgItem(wnd, kBoxText);
        if (text) s.text = window_text(text);
        HWND b = GetDlgItem(wnd, button_);
        // Returning here leaves the window out of both done_ and seen_, so a later pass tries it
        // afresh and nothing is recorded twice.
        if (!b) return;  // not ready yet, or not a box with that button: look again
        // Posted rather than sent, so the watcher doesn't wait while the box handles the click.
        PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED), reinterpret_cast<LPARAM>(b));
    } else {
        HMENU menu = reinterpret_cast<HMENU>(SendMessageA(wnd, kGetMenu, 0, 0));
        int n = menu ? GetMenuItemCount(menu) : 0;
        for (int i = 0; i < n; ++i) {
            char item[256] = {};
            GetMenuStringA(menu, i, item, sizeof item, MF_BYPOSITION);
            s.items.push_back(item);
        }
        // The menu's own loop reads the keys: down to the item, then Enter.
        if (menu_item_ < 0) {
            PostMessageA(wnd, WM_KEYDOWN, VK_ESCAPE, 0);
        } else {
            // One Down more than the index, because the first press only enters the menu: item 0
            // takes one press, item 2 takes three.
            for (int i = 0; i <= menu_item_; ++i) PostMessageA(wnd, WM_KEYDOWN, VK_DOWN, 0);
            PostMessageA(wnd, WM_KEYDOWN, VK_RETURN, 0);
        }
    }
    std::lock_guard<std::mutex> g(lock_);
    done_.push_back(wnd);
    seen_.push_back(s);
}

}  // namespace kvwin
