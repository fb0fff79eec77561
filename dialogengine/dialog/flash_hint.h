// FlashHint: one line of text in a small topmost window near a point of the
// movie, for a limited time; it goes when the time is up or the mouse touches it.
#ifndef FLASH_HINT_H
#define FLASH_HINT_H

#include <windows.h>

#include <string>

// The hint window's time-out timer.
#define KVPD_TIMER_HINT 1325

class FlashHint {
public:
    FlashHint();
    ~FlashHint();
    FlashHint(const FlashHint&) = delete;
    FlashHint& operator=(const FlashHint&) = delete;

    // Replaces the shown hint; an empty text only hides it. A time-out outside
    // 100..60000 ms is 60000 ms.
    void show(int x, int y, unsigned timeout_ms, const char* text);
    // Destroys the hint window; nothing when none is shown.
    void hide();
    // -1 for a colour means its system default.
    void setColors(COLORREF text, COLORREF back, COLORREF frame);
    // Each colour whose pointer is not NULL.
    void colors(COLORREF* text, COLORREF* back, COLORREF* frame) const;
    HWND window() const { return window_; }

private:
    static INT_PTR CALLBACK proc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
    INT_PTR onMessage(UINT msg, WPARAM wp);
    void paint();
    SIZE measure() const;

    HWND window_;
    HBRUSH frame_brush_;
    HBRUSH back_brush_;
    HFONT font_;
    COLORREF text_color_;
    COLORREF back_color_;
    COLORREF frame_color_;
    std::string text_;
};

#endif
