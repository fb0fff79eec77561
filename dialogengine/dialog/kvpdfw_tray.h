// TrayIcon: the notification-area icon of a main dialog, with its menu "Show"
// and "Exit" and the click logic that brings the dialog back.
#ifndef KVPDFW_TRAY_H
#define KVPDFW_TRAY_H

#include <windows.h>
#include <shellapi.h>

// The icon structure of the first version: the size the engine passes.
#define KVPD_NOTIFYICON_SIZE 88
// Characters of a tip (the field holds them and the terminating NUL).
#define KVPD_TIP_MAX 63
// Two left-button releases closer than this count as a double click.
#define KVPD_CLICK_MS 250

class TrayIcon {
public:
    TrayIcon();
    // Removes the icon.
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Refused on a system older than version 4, for an owner that is no
    // window, or a callback message below WM_USER. A longer tip is cut.
    bool add(HWND owner, UINT callback, const char* tip, HICON icon, UINT id);
    // Puts the stored icon again (a rebuilt notification area lost it).
    bool refresh();
    void remove();
    bool shown() const { return shown_ != 0; }

    // The callback message: (icon id, mouse message).
    void notify(WPARAM id, LPARAM mouse);

    // Test seam: what Shell_NotifyIconA is; NULL puts the shell back.
    typedef BOOL(WINAPI* Notifier)(DWORD message, NOTIFYICONDATAA* data);
    static void setNotifier(Notifier notifier);

private:
    void openMenu();
    void showOwner();

    int shown_;
    NOTIFYICONDATAA data_;
    DWORD last_click_;
};

// Copies a tip into the icon structure's field, cut before a character that
// would not fit with its NUL (a double-byte character is never split).
void kvpd_copy_tip(char* field, const char* tip);

#endif
