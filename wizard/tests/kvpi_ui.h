// What a user does with the wizard's dialog, done from a watcher thread with real
// mouse and keyboard input: find the dialog, click, type, read the Next button, read
// and close the error boxes, take screenshots.
#ifndef KVPI_UI_H
#define KVPI_UI_H

#include <windows.h>

#include <string>

namespace kvpiui {

struct MessageBoxSeen {
    bool shown = false;
    std::string caption;
    std::string text;
};

class WizardUi {
public:
    // ui_thread: the thread that runs the installer's call; shots: the folder and
    // name prefix of the screenshots.
    WizardUi(DWORD ui_thread, const std::string& shot_prefix);

    // Waits for the wizard's dialog to be shown; false after the timeout.
    bool waitDialog(unsigned timeout_ms = 15000);
    HWND dialog() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }
    std::string text(int id) const;
    std::string title() const;
    bool enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
    bool visible(int id) const { return IsWindowVisible(item(id)) != FALSE; }
    // The colour the screen shows at a point of the control's client area.
    COLORREF pixel(int id, int x, int y) const;
    // Id of the control that has the keyboard focus in the dialog's thread, 0 for none.
    int focusId() const;

    // A left click in the middle of the control.
    void click(int id);
    // Clicks into the edit, selects its text and types over it (an empty text deletes it);
    // true once the edit shows as much of the text as its limit lets in.
    bool type(int id, const std::string& text);
    // Opens the drop-down list with a click and picks the entry with the keyboard.
    bool choose(int id, int index);
    int selection(int id) const;
    int entries(int id) const;
    // A key pressed and let go.
    void press(WORD vk);
    // Waits for an error box over the dialog, reads it and closes it with a click on
    // its button.
    MessageBoxSeen closeMessageBox(unsigned timeout_ms = 10000);
    // True when no message box appears within the time.
    bool noMessageBox(unsigned ms = 300);
    // Waits until the dialog has gone.
    bool waitClosed(unsigned timeout_ms = 15000);
    // Saves what the screen shows of the dialog (and any box over it) as a bitmap.
    void screenshot(const std::string& step);

private:
    HWND findMessageBox() const;
    void shoot(const RECT& r, const std::string& step);
    void clickAt(HWND window);
    // Tells on stderr what the screen looked like when input went astray.
    void report(HWND control, const char* what) const;
    void key(WORD vk, bool down);
    void unicodeChar(wchar_t c);

    DWORD ui_thread_;
    std::string shot_prefix_;
    HWND dialog_ = NULL;
    int shot_count_ = 0;
};

// Polls the condition every 20 ms until it holds or the time is up.
template <class F>
bool wait_until(F condition, unsigned timeout_ms) {
    const DWORD begin = GetTickCount();
    for (;;) {
        if (condition()) return true;
        if (GetTickCount() - begin > timeout_ms) return false;
        Sleep(20);
    }
}

}  // namespace kvpiui

#endif
