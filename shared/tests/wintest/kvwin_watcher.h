// A watcher thread that finds message boxes and popup menus by their window
// classes ("#32770" and "#32768"), records what they show and answers them.
#ifndef KVWIN_WATCHER_H
#define KVWIN_WATCHER_H

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvwin {

struct Seen {
    std::string window_class;  // "#32770" or "#32768"
    std::string title;         // the box's caption
    std::string text;          // the box's message text
    std::vector<std::string> items;  // a menu's item texts ("" for a separator)
};

class Watcher {
public:
    // Message boxes are answered with `button` (IDOK, IDYES, ...); menus get the
    // item at `menu_item` (0 = first), or are closed when it is -1.
    Watcher(int button, int menu_item = -1);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    std::vector<Seen> seen() const;

private:
    void run();
    void answer(HWND wnd);

    int button_;
    int menu_item_;
    mutable std::mutex lock_;
    std::vector<Seen> seen_;
    std::vector<HWND> done_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kvwin

#endif
