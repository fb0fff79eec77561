/*
 * Keeps one icon in the notification area and turns clicks on it into a popup menu or that menu's
 * first command. add() fills data_, which refresh() and remove() send again, so they do nothing
 * until an add has succeeded. The owner passes its callback message to notify(), which picks the
 * action. The icon id is also the resource id of the menu, and shell calls go through one notifier
 * shared by all icons.
 */
#include "kvpdfw_tray.h"

#include <string.h>

#include "kvpdfw_impl.h"

namespace {

const UINT ICON_FLAGS = NIF_MESSAGE | NIF_ICON | NIF_TIP;

BOOL WINAPI shell_notify(DWORD message, NOTIFYICONDATAA* data) {
    return Shell_NotifyIconA(message, data);
}

TrayIcon::Notifier s_notifier = shell_notify;

// The tray menu, destroyed with its owner.
class TrayMenu {
public:
    explicit TrayMenu(UINT id) : menu_(LoadMenuA(KVPDEngine::module(), MAKEINTRESOURCEA(id))) {}
    ~TrayMenu() {
        if (menu_) DestroyMenu(menu_);
    }
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;
    HMENU popup() const { return menu_ ? GetSubMenu(menu_, 0) : NULL; }

private:
    HMENU menu_;
};

}  // namespace

void kvpd_copy_tip(char* field, const char* tip) {
    size_t n = 0;
    if (tip) {
        for (const char* p = tip; *p;) {
            const char* next = CharNextA(p);
            const size_t len = static_cast<size_t>(next - p);
            // A character is taken whole or not at all: after 62 bytes a double-byte character
            // would make 64, over the limit of 63, so the tip ends at 62.
            if (len == 0 || n + len > KVPD_TIP_MAX) break;
            n += len;
            p = next;
        }
        memcpy(field, tip, n);
    }
    field[n] = '\0';
}

void TrayIcon::setNotifier(Notifier notifier) { s_notifier = notifier ? notifier : shell_notify; }

TrayIcon::TrayIcon() : shown_(0), last_click_(0) { ZeroMemory(&data_, sizeof data_); }

TrayIcon::~TrayIcon() { remove(); }

bool TrayIcon::add(HWND owner, UINT callback, const char* tip, HICON icon, UINT id) {
    if (LOBYTE(LOWORD(GetVersion())) < 4 || !IsWindow(owner) || callback < WM_USER) return false;
    data_.cbSize = KVPD_NOTIFYICON_SIZE;
    data_.hWnd = owner;
    data_.uID = id;
    data_.hIcon = icon;
    data_.uFlags = ICON_FLAGS;
    data_.uCallbackMessage = callback;
    kvpd_copy_tip(data_.szTip, tip);
    shown_ = s_notifier(NIM_ADD, &data_) ? 1 : 0;
    return shown();
}

bool TrayIcon::refresh() {
    if (!shown_) return false;
    data_.uFlags = ICON_FLAGS;
    return s_notifier(NIM_MODIFY, &data_) != FALSE;
}

void TrayIcon::remove() {
    if (!shown_) return;
    data_.uFlags = 0;
    s_notifier(NIM_DELETE, &data_);
    shown_ = 0;
}

void TrayIcon::notify(WPARAM id, LPARAM mouse) {
    if (id != data_.uID) return;
    switch (mouse) {
    case WM_RBUTTONUP:
        openMenu();
        return;
    case WM_LBUTTONDBLCLK:
        showOwner();
        // The release that follows the double click then finds zero and does not show the owner a
        // second time.
        last_click_ = 0;
        return;
    case WM_LBUTTONUP: {
        const DWORD now = GetTickCount();
        // Releases at ticks 1000 and 1200 are 200 ms apart, under the limit of 250, and show the
        // owner. The unsigned difference stays right when the tick count wraps.
        if (last_click_ && now - last_click_ < KVPD_CLICK_MS) showOwner();
        last_click_ = now;
        return;
    }
    }
}

void TrayIcon::openMenu() {
    TrayMenu menu(data_.uID);
    const HMENU popup = menu.popup();
    if (!popup) return;
    SetMenuDefaultItem(popup, 0, TRUE);
    // The owner must be in the foreground, or the menu would stay open when the user clicks
    // elsewhere. The message posted after the menu forces the task switch that lets the next menu
    // behave.
    SetForegroundWindow(data_.hWnd);
    POINT pt = {0, 0};
    GetCursorPos(&pt);
    TrackPopupMenu(popup, TPM_LEFTBUTTON, pt.x, pt.y, 0, data_.hWnd, NULL);
    PostMessage(data_.hWnd, WM_USER, 0, 0);
}

void TrayIcon::showOwner() {
    TrayMenu menu(data_.uID);
    const HMENU popup = menu.popup();
    if (!popup) return;
    SetForegroundWindow(data_.hWnd);
    // Sends the command of the menu's first item, as if the user had chosen it.
    SendMessage(data_.hWnd, WM_COMMAND, GetMenuItemID(popup, 0), 0);
}
