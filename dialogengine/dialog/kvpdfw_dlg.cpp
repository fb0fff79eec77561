/*
 * Runs the life of one dialog window: its setup, showing and hiding, the start of its movie, its
 * ticks, its tray icon, the popup's slide and its end. The first update starts the movie and the
 * tick timer; from then on ticks wait for the movie once and report state. Window messages come in
 * through onMessage, and changes go out as engine events through raise. A hook or a nested message
 * loop can destroy the dialog during such calls, which is why alive() is tested again after them.
 * The object can outlive its window.
 */
#include "kvpdfw_dlg.h"

#include <algorithm>

#include <stdlib.h>
#include <string.h>

#include "flash_dlg.h"
#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "KVPDFWIN");

namespace {

const int SLIDE_STEP_MS = 5;
const int SLIDE_PIXELS = 4;
const int SLIDE_MARGIN = 9;
const int COVERED_EVERY = 5;  // ticks skipped between two covered tests
const time_t TRAY_REFRESH_S = 900;
const int TRAY_TIP_READ = 254;  // the title read back: at most 253 characters
const DWORD WAIT_MOST_MS = 600000;
const DWORD WAIT_STILL_MS = 5000;  // without progress
const DWORD REGION_SETTLE_MS = 50;

KVPDDialog::PercentSource s_percent_source = NULL;

// All the given bits must be set: a main dialog without the tray bit does not pass for MAIN |
// TRAY.
bool has(int style, int bits) { return (style & bits) == bits; }

// Removes before it adds, so a bit named in both ends up set.
void set_ex_style(HWND window, LONG add, LONG remove) {
    const LONG ex = GetWindowLong(window, GWL_EXSTYLE);
    SetWindowLong(window, GWL_EXSTYLE, (ex & ~remove) | add);
}

HICON load_icon(const char* file) {
    return static_cast<HICON>(LoadImageA(NULL, file, IMAGE_ICON, 0, 0, LR_LOADFROMFILE));
}

// Copies at most size - 1 characters and always ends the field with a zero; NULL gives an empty
// text.
void copy_cut(char* field, size_t size, const char* text) {
    field[0] = '\0';
    if (text) lstrcpynA(field, text, static_cast<int>(size));
}

}  // namespace

// Creates no window; it fills the fields and joins the engine last, when they are complete.
// state_changed_ starts at 1 so that the first full tick reports the state.
KVPDDialog::KVPDDialog(int style, const char* big_icon, const char* small_icon, const char* title,
                       const char* movie)
    : window_(NULL),
      user_value_(0),
      tray_time_(0),
      close_time_(0),
      state_changed_(1),
      covered_(0),
      covered_countdown_(0),
      slide_x_(0),
      slide_top_(0),
      slide_bottom_(0),
      slide_target_(0),
      slide_width_(0),
      slide_state_(0),
      busy_(0),
      release_pending_(false),
      destroying_(false),
      id_(KVPDEngine::nextId()),
      style_(style),
      big_icon_(NULL),
      small_icon_(NULL),
      movie_state_(0) {
    // A popup never keeps the region style; setStyle applies the same rule.
    if (style_ & KVPD_STYLE_POPUP) style_ &= ~KVPD_STYLE_REGION;
    if (big_icon) big_icon_ = load_icon(big_icon);
    if (small_icon)
        small_icon_ = big_icon && lstrcmpiA(big_icon, small_icon) == 0 ? big_icon_ : load_icon(small_icon);
    copy_cut(title_, sizeof title_, title);
    copy_cut(movie_, sizeof movie_, movie);
    KVPDEngine::join(this);
}

KVPDDialog::~KVPDDialog() {
    // Leaves the engine first, so that it no longer lists a dialog whose parts are being freed.
    KVPDEngine::leave(this);
    if (big_icon_) DestroyIcon(big_icon_);
    if (small_icon_ && small_icon_ != big_icon_) DestroyIcon(small_icon_);
    tray_.remove();
}

// While the object is in use further up the stack, only the wish is noted; otherwise it is deleted
// at once. The caller must not touch it afterwards.
void KVPDDialog::release() {
    if (busy_)
        release_pending_ = true;
    else
        delete this;
}

// DestroyWindow sends its messages before it returns, so the flag also stops a hook from
// destroying the window a second time.
void KVPDDialog::destroy() {
    if (destroying_ || !alive()) return;
    // The hiding that starts the destruction must not show a main dialog again.
    destroying_ = true;
    DestroyWindow(window_);
}

// Nothing happens at the set time itself: the first tick at or after it posts the close. A stored
// 0 means no closing time.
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
    case SW_SHOW: {
        // The first showing of a popup starts the slide and raises no KVPD_EV_SHOWN. Later ones,
        // with slide_state_ past 0, show it in place without activating it.
        if (popup && slide_state_ == 0) {
            startSlide();
            return;
        }
        const bool was_visible = IsWindowVisible(window_) != FALSE;
        if (popup)
            SetWindowPos(window_, NULL, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        else
            ShowWindow(window_, SW_SHOW);
        raise(KVPD_EV_SHOWN);
        // Posted only when the window had been hidden, so that its content is redrawn after the
        // messages of the showing.
        if (!was_visible) PostMessage(window_, WM_KVPD_INVALIDATE, 0, 0);
        return;
    }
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
        // With the tray icon a main dialog is hidden instead of minimised, and hooks hear
        // KVPD_EV_HIDDEN rather than KVPD_EV_MINIMIZED.
        if (has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY)) {
            if (IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
            raise(KVPD_EV_HIDDEN);
            return;
        }
        ShowWindow(window_, SW_MINIMIZE);
        raise(KVPD_EV_MINIMIZED);
        return;
    case SW_RESTORE: {
        const bool was_hidden = !IsWindowVisible(window_);
        if (was_hidden) ShowWindow(window_, SW_SHOW);
        // Read before SW_RESTORE changes it; the redraw below depends on the former state.
        const bool was_iconic = IsIconic(window_) != FALSE;
        ShowWindow(window_, SW_RESTORE);
        raise(KVPD_EV_RESTORED);
        if (was_hidden || was_iconic) PostMessage(window_, WM_KVPD_INVALIDATE, 0, 0);
        return;
    }
    default:
        ShowWindow(window_, code);
    }
}

void KVPDDialog::activate() {
    if (IsIconic(window_)) show(SW_RESTORE);
    // The restore raised an event, and its hook may have destroyed the window.
    if (!alive()) return;
    show(SW_SHOW);
    if (alive()) SetForegroundWindow(window_);
}

void KVPDDialog::update(bool deferred) {
    if (movie_state_ == 0 && alive()) firstUpdate();
    applyStyle();
    hostUpdate(deferred);
}

void KVPDDialog::firstUpdate() {
    // Set first, so that an update called while the movie is being started does not start it
    // again.
    movie_state_ = 1;
    SetWindowTextA(window_, title_);
    if (small_icon_) SendMessage(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    if (big_icon_) SendMessage(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon_));
    srand(static_cast<unsigned>(time(NULL)));
    startMovie();
    // A period of 0 sets no timer, and the dialog then never ticks.
    const int period = KVPDEngine::tickPeriod();
    if (period) SetTimer(window_, KVPD_TIMER_TICK, static_cast<UINT>(period), NULL);
}

void KVPDDialog::setPercentSource(PercentSource source) { s_percent_source = source; }

int KVPDDialog::percentLoaded() { return s_percent_source ? s_percent_source(this) : moviePercent(); }

bool KVPDDialog::movieReady() {
    switch (movie_state_) {
    case 1: {
        // The wait dispatches messages that may destroy this dialog: the object
        // stays until this scope ends, and the caller hears whether it is still there.
        Use use(*this);
        // State 2 makes calls that arrive during the wait return false instead of starting a
        // second wait.
        movie_state_ = 2;
        waitForMovie();
        // Set even when the wait gave up, so a movie that never loads holds the dialog up only
        // once.
        movie_state_ = 3;
        return alive();
    }
    case 3:
        return alive();
    default:  // not started, or being waited for
        return false;
    }
}

namespace {

// One message of the thread, waiting at most ms for it: false on the quit
// message (its code kept) or when none came.
bool pump_one(DWORD ms, bool* quit, WPARAM* code) {
    MSG msg;
    if (!PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) {
        MsgWaitForMultipleObjects(0, NULL, FALSE, ms, QS_ALLINPUT);
        // The wait also ends for messages sent by other threads, which leave nothing in the queue,
        // so this second look may come back empty.
        if (!PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) return false;
    }
    if (msg.message == WM_QUIT) {
        *quit = true;
        *code = msg.wParam;
        return false;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return true;
}

// The time left before the first of the two limits.
DWORD wait_left(DWORD all, DWORD still) {
    // Neither argument may be past its limit, or the unsigned difference would wrap. With 598000
    // ms in all and 1000 without progress, 2000 and 4000 are left, and the result is 2000.
    const DWORD most = WAIT_MOST_MS - all, quiet = WAIT_STILL_MS - still;
    return quiet < most ? quiet : most;
}

}  // namespace

void KVPDDialog::waitForMovie() {
    KVTraceFuncEntry fe(&s_trace, "KVPDDialog::waitForMovie", __LINE__);
    const DWORD start = GetTickCount();
    DWORD changed = start;
    bool quit = false;
    WPARAM code = 0;
    int percent = percentLoaded();
    while (percent < 100 && !quit && alive()) {
        const DWORD now = GetTickCount();
        // Unsigned differences stay right when GetTickCount wraps to zero.
        const DWORD all = now - start, still = now - changed;
        if (all > WAIT_MOST_MS || still > WAIT_STILL_MS) break;
        // The extra millisecond carries the time past the limit: at exactly 5000 ms without
        // progress nothing is left, yet the test above needs more than 5000.
        pump_one(wait_left(all, still) + 1, &quit, &code);
        if (!alive()) break;
        const int before = percent;
        percent = percentLoaded();
        // Any change restarts the limit of 5 seconds; the limit of 10 minutes runs on from the
        // start.
        if (percent != before) changed = GetTickCount();
    }
    // A region cut from the movie needs its first frames painted.
    if (has(style_, KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION)) {
        const DWORD settle = GetTickCount();
        while (!quit && alive() && GetTickCount() - settle < REGION_SETTLE_MS) {
            pump_one(0, &quit, &code);
            Sleep(10);
        }
    }
    // The engine's loop still has to see the quit.
    if (quit) PostQuitMessage(static_cast<int>(code));
    fe.print(KVPT_LV_LOW, __LINE__, "Percent=%d", percent);
    fe.exitln(__LINE__);
}

// The first call can block until the movie has loaded or the wait gives up. False also when the
// dialog was destroyed meanwhile.
bool KVPDDialog::send(const char* text) {
    if (!text || !movieReady()) return false;
    return setVariable(text);
}

void KVPDDialog::initDialog() {
    update(true);
    if ((style_ & KVPD_STYLE_MAIN) && !CheckShockwaveFlashVersion(this)) {
        // Posted, so that the setup can return before the window goes. Such a dialog raises no
        // KVPD_EV_CREATED.
        PostMessage(window_, WM_CLOSE, 0, 0);
        return;
    }
    if (style_ & KVPD_STYLE_POPUP) {
        preparePopup();
        set_ex_style(window_, WS_EX_TOPMOST, 0);
    } else if (style_ & (KVPD_STYLE_MAIN | KVPD_STYLE_APPWND)) {
        set_ex_style(window_, WS_EX_APPWINDOW, 0);
    } else {
        // A tool window has no taskbar button, so other dialogs stay out of the taskbar.
        set_ex_style(window_, WS_EX_TOOLWINDOW, WS_EX_APPWINDOW);
    }
    raise(KVPD_EV_CREATED);
}

bool KVPDDialog::onMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        if (wp == KVPD_TIMER_TICK) {
            tick();
            return true;
        }
        if (wp == KVPD_TIMER_SLIDE) slideStep();
        return false;
    case WM_CLOSE:
        hint_.hide();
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
        onShowWindow(wp != FALSE);
        return false;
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
    case WM_COMMAND:
        return onCommand(LOWORD(wp));
    case WM_KVPD_TRAY:
        tray_.notify(wp, lp);
        return true;
    }
    return false;
}

void KVPDDialog::raise(int ev, int pdata) { KVPDEngine::raise(id_, ev, pdata); }

void KVPDDialog::tick() {
    if (close_time_ && GetTickCount() >= close_time_) {
        // Cleared so that later ticks do not post further closes.
        close_time_ = 0;
        PostMessage(window_, WM_CLOSE, 0, 0);
        return;
    }
    trayTick();
    // The first tick to get here waits for the movie, and ticks that arrive during that wait end
    // on this line.
    if (!alive() || !movieReady()) return;
    // The test runs on one tick and then rests for five, so with a period of 50 ms it comes every
    // 300 ms.
    if (covered_countdown_ == 0) {
        covered_countdown_ = COVERED_EVERY;
        if (coveredTest()) state_changed_ = 1;
    } else {
        --covered_countdown_;
    }
    if (state_changed_) {
        // Cleared before the event, so that a change made by its hook is reported on the next
        // tick.
        state_changed_ = 0;
        raise(KVPD_EV_STATE);
        if (!alive()) return;  // a hook closed it
    }
    raise(KVPD_EV_TICK);
}

void KVPDDialog::trayTick() {
    if (has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY)) {
        const time_t now = time(NULL);
        if (!tray_.shown()) {
            char tip[TRAY_TIP_READ] = "";
            GetWindowTextA(window_, tip, sizeof tip);
            tray_.add(window_, WM_KVPD_TRAY, tip, small_icon_, KVPD_TRAY_ID);
            tray_time_ = now;
        } else if (now - tray_time_ > TRAY_REFRESH_S) {
            tray_.refresh();
            tray_time_ = now;
        }
    } else if (tray_.shown()) {
        // The tray style was taken away. The dialog may be hidden behind its icon, so it is shown
        // once the icon is gone.
        tray_.remove();
        show(SW_SHOW);
    }
}

// Tells whether the covered state changed, not whether the dialog is covered. Only the foreground
// window is looked at, and a dialog that is hidden, minimised or itself in front counts as
// uncovered.
bool KVPDDialog::coveredTest() {
    const int before = covered_;
    const HWND fg = GetForegroundWindow();
    if (!alive() || IsIconic(window_) || !IsWindowVisible(window_) || !fg || fg == window_) {
        covered_ = 0;
        return covered_ != before;
    }
    RECT me, over;
    if (!GetWindowRect(window_, &me) || !GetWindowRect(fg, &over)) return false;
    // Covering the middle third both ways is enough. For a dialog of 240 x 420 at the origin, the
    // other window must start by x 80 and y 140 and reach x 160 and y 280.
    const int w3 = (me.right - me.left) / 3, h3 = (me.bottom - me.top) / 3;
    covered_ = over.left <= me.left + w3 && over.right >= me.right - w3 && over.top <= me.top + h3 &&
               over.bottom >= me.bottom - h3;
    return covered_ != before;
}

void KVPDDialog::startSlide() {
    RECT rc = {0, 0, 0, 0};
    GetWindowRect(window_, &rc);
    slide_state_ = 1;
    slide_width_ = rc.right - rc.left;
    // The maximised size can reach past the work area (it does without a window
    // manager): the popup stays inside, so that its buttons can be reached.
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // If this call fails, the whole screen set above stays in force.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    slide_x_ = std::min<int>(GetSystemMetrics(SM_CXMAXIMIZED) - slide_width_ - SLIDE_MARGIN,
                             work.right - slide_width_);
    // The popup starts with no height at its bottom edge. With a work area ending at 1040, a
    // maximised height of 1056 and a popup 200 high, the bottom is 1040 and the target top 840.
    slide_bottom_ = slide_top_ = std::min<int>(GetSystemMetrics(SM_CYMAXIMIZED) - SLIDE_MARGIN, work.bottom);
    slide_target_ = slide_bottom_ - (rc.bottom - rc.top);
    SetWindowPos(window_, HWND_TOPMOST, slide_x_, slide_bottom_, slide_width_, 0,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW);
    SetTimer(window_, KVPD_TIMER_SLIDE, SLIDE_STEP_MS, NULL);
}

void KVPDDialog::slideStep() {
    if (slide_state_ != 1) {
        KillTimer(window_, KVPD_TIMER_SLIDE);
        return;
    }
    // The top moves up while the bottom stays. From 1040 to a target of 840 takes 50 steps; a
    // target of 838 is passed at 836, which leaves the popup 2 pixels higher than it was.
    slide_top_ -= SLIDE_PIXELS;
    SetWindowPos(window_, NULL, slide_x_, slide_top_, slide_width_, slide_bottom_ - slide_top_,
                 SWP_NOACTIVATE | SWP_NOZORDER);
    if (slide_target_ >= slide_top_) {
        stopSlide();
        update(true);
    }
}

void KVPDDialog::stopSlide() {
    // Only a running slide becomes finished. A popup destroyed before its first showing keeps
    // state 0, and stopping it is harmless.
    if (slide_state_ == 1) slide_state_ = 2;
    KillTimer(window_, KVPD_TIMER_SLIDE);
}

void KVPDDialog::enableOwner(bool enable) {
    if (!(style_ & KVPD_STYLE_MODAL)) return;
    const HWND owner = GetWindow(window_, GW_OWNER);
    if (owner) EnableWindow(owner, enable ? TRUE : FALSE);
}

void KVPDDialog::onDestroy() {
    destroying_ = true;
    // Done while the window still exists, as the owner is looked up through it; a modal dialog's
    // owner would otherwise stay disabled.
    enableOwner(true);
    KillTimer(window_, KVPD_TIMER_TICK);
    stopSlide();
    hint_.hide();
    raise(KVPD_EV_DESTROYED);
    // Ends the thread's message loop, so the main dialog takes the program's loop with it. The
    // hooks have heard of the destruction before.
    if (style_ & KVPD_STYLE_MAIN) PostQuitMessage(0);
}

void KVPDDialog::onShowWindow(bool shown) {
    // A modal dialog blocks its owner only while it is visible.
    enableOwner(!shown);
    if (!shown) hint_.hide();
    state_changed_ = 1;
}

void KVPDDialog::onSysCommand(WPARAM wp) {
    // The whole wParam is compared, as the system menu sends it.
    const bool tray = has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY);
    if (wp == SC_RESTORE) {
        // Minimising hid the window, so restoring has to show it again.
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
        // The message then goes on to default processing, which sends WM_MOVE and WM_SIZE for the
        // same change, so hooks can hear of it twice.
        if (!(pos->flags & SWP_NOMOVE)) raise(KVPD_EV_MOVED);
        if (!(pos->flags & SWP_NOSIZE)) raise(KVPD_EV_RESIZED);
        // The hooks just called may have destroyed the window, and one on its way out must not be
        // shown again below.
        if (destroying_ || !alive()) return;
        if (has(style_, KVPD_STYLE_MAIN | KVPD_STYLE_TRAY)) {
            // Minimised to the notification area: no taskbar button.
            if (IsIconic(window_) && IsWindowVisible(window_)) {
                ShowWindow(window_, SW_HIDE);
                raise(KVPD_EV_HIDDEN);
            }
        } else if (style_ & KVPD_STYLE_MAIN) {
            // A main dialog without the icon never stays out of sight.
            if (!IsWindowVisible(window_)) show(SW_SHOW);
        }
    }
    state_changed_ = 1;
}

bool KVPDDialog::onCommand(WORD id) {
    switch (id) {
    case KVPD_ID_SHOW:
        if (IsIconic(window_)) {
            show(SW_RESTORE);
            raise(KVPD_EV_RESTORED);
        } else {
            show(SW_SHOW);
            raise(KVPD_EV_SHOWN);
        }
        return true;
    case KVPD_ID_EXIT:
        // Posted, so the menu command is finished before the window is destroyed.
        PostMessage(window_, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}
