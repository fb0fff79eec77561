#include "kvpdfw_dlg.h"

#include "flash_dlg.h"
#include "kvpdfw_impl.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "KVPDFWIN");

namespace {

bool has(int style, int bits) { return (style & bits) == bits; }

void set_ex_style(HWND window, LONG add, LONG remove) {
    const LONG ex = GetWindowLong(window, GWL_EXSTYLE);
    SetWindowLong(window, GWL_EXSTYLE, (ex & ~remove) | add);
}

}  // namespace

KVPDDialog::KVPDDialog(int style)
    : window_(NULL),
      user_value_(0),
      close_time_(0),
      state_changed_(1),
      covered_(0),
      slide_state_(0),
      busy_(0),
      release_pending_(false),
      destroying_(false),
      id_(KVPDEngine::nextId()),
      style_(style) {
    if (style_ & KVPD_STYLE_POPUP) style_ &= ~KVPD_STYLE_REGION;
    KVPDEngine::join(this);
}

KVPDDialog::~KVPDDialog() { KVPDEngine::leave(this); }

void KVPDDialog::release() {
    if (busy_)
        release_pending_ = true;
    else
        delete this;
}

void KVPDDialog::destroy() {
    if (!destroying_ && alive()) DestroyWindow(window_);
}

void KVPDDialog::setCloseTime(int delay_ms) { close_time_ = GetTickCount() + delay_ms; }

void KVPDDialog::setStyle(int style) {
    if (style == style_) return;
    style_ = style;
    if (style_ & KVPD_STYLE_POPUP) style_ &= ~KVPD_STYLE_REGION;
    update(true);
}

void KVPDDialog::show(int code) {
    const bool popup = (style_ & KVPD_STYLE_POPUP) != 0;
    switch (code) {
    case SW_SHOW:
        if (popup && slide_state_ == 0) {
            // The first show of a popup brings it up topmost, without activation
            // and without an event.
            slide_state_ = 2;
            SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            return;
        }
        if (popup)
            SetWindowPos(window_, NULL, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else
            ShowWindow(window_, SW_SHOW);
        raise(KVPD_EV_SHOWN);
        return;
    case SW_HIDE:
        ShowWindow(window_, SW_HIDE);
        raise(KVPD_EV_HIDDEN);
        return;
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
        ShowWindow(window_, code);
        raise(KVPD_EV_SHOWN);
        return;
    case SW_MINIMIZE:
        if (has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY)) {
            if (IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
            raise(KVPD_EV_HIDDEN);
            return;
        }
        ShowWindow(window_, SW_MINIMIZE);
        raise(KVPD_EV_MINIMIZED);
        return;
    case SW_RESTORE:
        if (!IsWindowVisible(window_)) ShowWindow(window_, SW_SHOW);
        ShowWindow(window_, SW_RESTORE);
        raise(KVPD_EV_RESTORED);
        return;
    default:
        ShowWindow(window_, code);
    }
}

void KVPDDialog::activate() {
    if (IsIconic(window_)) show(SW_RESTORE);
    show(SW_SHOW);
    SetForegroundWindow(window_);
}

void KVPDDialog::onInit() {
    if ((style_ & KVPD_STYLE_MAIN) && !CheckShockwaveFlashVersion(this)) {
        PostMessage(window_, WM_CLOSE, 0, 0);
        return;
    }
    if (style_ & KVPD_STYLE_POPUP)
        set_ex_style(window_, WS_EX_TOPMOST, 0);
    else if (style_ & (KVPD_STYLE_MAIN | KVPD_STYLE_APPWND))
        set_ex_style(window_, WS_EX_APPWINDOW, 0);
    else
        set_ex_style(window_, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
    raise(KVPD_EV_CREATED);
}

bool KVPDDialog::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp != KVPD_TIMER_TICK) return false;
        tick();
        return true;
    case WM_CLOSE:
        destroy();
        return true;
    case WM_SYSCOMMAND:
        onSysCommand(wp);
        if (wp != SC_CLOSE) return false;
        destroy();
        return true;
    case WM_DESTROY:
        onDestroy();
        return false;
    case WM_SHOWWINDOW:
    case WM_ENABLE:
        state_changed_ = 1;
        return false;
    case WM_SIZE:
        raise(KVPD_EV_RESIZED);
        return false;
    case WM_MOVE:
        raise(KVPD_EV_MOVED);
        return false;
    case WM_WINDOWPOSCHANGED:
        onPosChanged(reinterpret_cast<const WINDOWPOS*>(lp));
        return false;
    }
    return false;
}

void KVPDDialog::startTick() {
    const int period = KVPDEngine::tickPeriod();
    if (period) SetTimer(window_, KVPD_TIMER_TICK, static_cast<UINT>(period), NULL);
}

void KVPDDialog::raise(int ev, int pdata) { KVPDEngine::raise(id_, ev, pdata); }

void KVPDDialog::tick() {
    if (close_time_ && GetTickCount() >= close_time_) {
        close_time_ = 0;
        PostMessage(window_, WM_CLOSE, 0, 0);
        return;
    }
    if (!movieReady()) return;
    if (state_changed_) {
        state_changed_ = 0;
        raise(KVPD_EV_STATE);
        if (!alive()) return;  // a hook closed it
    }
    raise(KVPD_EV_TICK);
}

void KVPDDialog::onDestroy() {
    destroying_ = true;
    KillTimer(window_, KVPD_TIMER_TICK);
    if (slide_state_ == 1) slide_state_ = 2;
    raise(KVPD_EV_DESTROYED);
    if (style_ & KVPD_STYLE_MAIN) PostQuitMessage(0);
}

void KVPDDialog::onSysCommand(WPARAM wp) {
    // The whole wParam is compared, as the system menu sends it.
    const bool tray = has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY);
    if (wp == SC_RESTORE) {
        if (tray) show(SW_SHOW);
        raise(KVPD_EV_RESTORED);
    } else if (wp == SC_MINIMIZE) {
        if (tray) {
            ShowWindow(window_, SW_HIDE);
            raise(KVPD_EV_HIDDEN);
        }
        raise(KVPD_EV_MINIMIZED);
    }
}

void KVPDDialog::onPosChanged(const WINDOWPOS* pos) {
    if (pos) {
        if (!(pos->flags & SWP_NOMOVE)) raise(KVPD_EV_MOVED);
        if (!(pos->flags & SWP_NOSIZE)) raise(KVPD_EV_RESIZED);
    }
    state_changed_ = 1;
}
