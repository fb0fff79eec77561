// The dialog window of the engine over the movie player: creation from the
// library's template, the dialog's messages, the host window's procedure with
// its rate-limited delivery, the update, the movie channel and its progress.
#include "kvpdfw_flash.h"

#include <string>

#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"

namespace {

// Used until setAlpha or setMaxFps is called; the alpha value takes effect only while the style's
// alpha bit is set.
const int ALPHA_DEFAULT = 128;
const int FPS_DEFAULT = 16;
const int FPS_MIN = 5;
const int FPS_MAX = 100;

// Both hooks stay NULL outside tests, so each use checks its pointer before calling.
KVPDFlashProbe s_probe = {NULL, NULL};

// Bits per pixel over all planes, so 32 bits on 1 plane gives 32. Without a screen DC it falls
// back to 8.
int screen_depth() {
    HDC dc = GetDC(NULL);
    if (!dc) return 8;
    const int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
    ReleaseDC(NULL, dc);
    return bits;
}

// 0x00BBGGRR <-> 0xRRGGBB
long swap_rb(COLORREF c) { return static_cast<long>(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); }

// Measures first, then converts, passing the explicit length so the terminator is not counted;
// SysAllocStringLen adds its own. NULL and empty text both give an empty BSTR, and NULL comes back
// only when the allocation fails. The caller frees the result.
BSTR to_bstr(const char* text) {
    const int len = text ? static_cast<int>(strlen(text)) : 0;
    const int n = len ? MultiByteToWideChar(CP_ACP, 0, text, len, NULL, 0) : 0;
    BSTR b = SysAllocStringLen(NULL, n);
    if (b && n) MultiByteToWideChar(CP_ACP, 0, text, len, b, n);
    return b;
}

// Takes the length from the BSTR itself, so embedded zero characters survive. A NULL or empty BSTR
// gives an empty string. Characters outside the ANSI code page are replaced by the system's
// default character.
std::string from_bstr(BSTR b) {
    const int len = b ? static_cast<int>(SysStringLen(b)) : 0;
    const int n = len ? WideCharToMultiByte(CP_ACP, 0, b, len, NULL, 0, NULL, NULL) : 0;
    std::string s(n, '\0');
    if (n) WideCharToMultiByte(CP_ACP, 0, b, len, &s[0], n, NULL, NULL);
    return s;
}

// One BSTR for a call.
class KVPDBstr {
public:
    // The string lives as long as this object, so it must outlast the player call it is passed to.
    explicit KVPDBstr(const char* text) : b_(to_bstr(text)) {}
    ~KVPDBstr() { SysFreeString(b_); }
    KVPDBstr(const KVPDBstr&) = delete;
    KVPDBstr& operator=(const KVPDBstr&) = delete;
    BSTR get() const { return b_; }

private:
    BSTR b_;
};

void add_style(HWND window, LONG bits) { SetWindowLong(window, GWL_STYLE, GetWindowLong(window, GWL_STYLE) | bits); }

// The window whose user data holds the dialog: the first ancestor with
// WS_POPUP, else the topmost parent.
HWND dialog_of(HWND host) {
    HWND at = host;
    for (HWND up = GetParent(at); up; up = GetParent(at)) {
        at = up;
        // The climb has to stop here: for a popup GetParent returns the owner, so going on would
        // end at the owner's window and its user data would be used instead of the dialog's.
        if (GetWindowLong(at, GWL_STYLE) & WS_POPUP) break;
    }
    return at;
}

bool key_message(UINT msg) { return (msg >= WM_KEYFIRST && msg <= 0x108) || (msg >= 0x281 && msg <= 0x291); }
bool mouse_message(UINT msg) { return msg >= WM_MOUSEFIRST && msg <= 0x20D; }

}  // namespace

void kvpd_set_flash_probe(const KVPDFlashProbe* probe) {
    // The struct is copied, so the caller's may go out of scope; the functions it points to must
    // stay valid until the next call.
    s_probe = probe ? *probe : KVPDFlashProbe{NULL, NULL};
}

KVPDDialog* kvpd_new_dialog(int style, const char* big_icon, const char* small_icon, const char* title,
                            const char* movie) {
    return new FlashDialog(style, big_icon, small_icon, title, movie);
}

// The brush is made from key_color_, so key_color_ must stay declared before brush_ in the class.
// update_pending_ starts at 1, which makes the first WM_SHOWWINDOW perform an update even if none
// was requested.
FlashDialog::FlashDialog(int style, const char* big_icon, const char* small_icon, const char* title,
                         const char* movie)
    : KVPDDialog(style, big_icon, small_icon, title, movie),
      sink_(this),
      host_proc_(NULL),
      color_key_(0),
      region_flag_(0),
      alpha_flag_(0),
      update_pending_(1),
      key_color_(GetSysColor(COLOR_BTNFACE)),
      alpha_(ALPHA_DEFAULT),
      region_(NULL),
      destroying_(0),
      screen_depth_(screen_depth()),
      drag_(0),
      last_cursor_(),
      mouse_(),
      cursor_(),
      paint_(),
      paint_rgn_(NULL),
      host_(NULL),
      paint_deferral_(1),
      altf4_((KVPDDialog::style() & KVPD_STYLE_NOALTF4) == 0),
      max_fps_(FPS_DEFAULT),
      double_buffer_(1),
      back_bmp_(NULL),
      back_dc_(NULL),
      back_old_(NULL),
      erase_host_(1),
      brush_(CreateSolidBrush(key_color_)),
      creating_(false) {}

FlashDialog::~FlashDialog() {
    destroying_ = 1;
    releaseInterfaces();
    // Only a dialog deleted while its window still exists gets here, since WM_NCDESTROY clears
    // window_. DWLP_USER is cleared before DestroyWindow, so the messages that call sends find no
    // object; otherwise WM_NCDESTROY would release one already being deleted.
    if (alive()) {
        detachHost();
        SetWindowLongPtr(window_, DWLP_USER, 0);
        DestroyWindow(window_);
    }
    sink_.unadvise();
    DeleteObject(brush_);
    if (region_) DeleteObject(region_);
    if (paint_rgn_) DeleteObject(paint_rgn_);
    dropBackBuffer();
}

bool FlashDialog::create(HWND owner) {
    const HMODULE module = KVPDEngine::module();
    if (!kvpd_axhost_register()) return false;
    HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(KVPD_IDD_DIALOG), reinterpret_cast<LPCSTR>(RT_DIALOG));
    HGLOBAL data = res ? LoadResource(module, res) : NULL;
    const void* tmpl = data ? LockResource(data) : NULL;
    if (!tmpl) return false;
    // A window that goes during creation is deleted by the caller, not here.
    creating_ = true;
    HWND made = CreateDialogIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(tmpl), owner, dialogProc,
                                           reinterpret_cast<LPARAM>(this));
    creating_ = false;
    // A handler run during WM_INITDIALOG may destroy the window. WM_NCDESTROY then clears window_,
    // so the returned handle alone does not prove success.
    return made != NULL && alive();
}

INT_PTR CALLBACK FlashDialog::dialogProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    return kvpd_guarded("FlashDialog::dialogProc", static_cast<INT_PTR>(FALSE),
                        [&]() -> INT_PTR { return dispatch(window, msg, wp, lp); });
}

// The object arrives as the parameter of WM_INITDIALOG and is kept in DWLP_USER. Messages sent
// before that, or after WM_NCDESTROY, find NULL there and get default handling.
INT_PTR FlashDialog::dispatch(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        FlashDialog* self = reinterpret_cast<FlashDialog*>(lp);
        SetWindowLongPtr(window, DWLP_USER, lp);
        // Set before onInitDialog, which reaches its children and timer through window_.
        self->window_ = window;
        KVPDDialog::Use use(*self);
        self->onInitDialog();
        return TRUE;
    }
    FlashDialog* self = reinterpret_cast<FlashDialog*>(GetWindowLongPtr(window, DWLP_USER));
    if (!self) return FALSE;
    // The window's last message, handled without a Use of its own. release() may delete the object
    // at once, so self must not be touched after it; with an outer Use still open, the deletion
    // waits for that one to end.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtr(window, DWLP_USER, 0);
        self->window_ = NULL;
        if (!self->creating_) self->release();
        return FALSE;
    }
    KVPDDialog::Use use(*self);
    // The base class sees every message first, and one it reports as handled never reaches
    // onFlashMessage. The cleanup at WM_DESTROY therefore depends on the base returning false for
    // it.
    if (self->onMessage(msg, wp, lp)) return TRUE;
    LRESULT result = 0;
    if (!self->onFlashMessage(msg, wp, lp, &result)) return FALSE;
    // A dialog procedure returns this message's brush directly. Other results have to go through
    // DWLP_MSGRESULT, with TRUE to say that it is set.
    if (msg == WM_CTLCOLORDLG) return static_cast<INT_PTR>(result);
    SetWindowLongPtr(window, DWLP_MSGRESULT, result);
    return TRUE;
}

void FlashDialog::onInitDialog() {
    releaseInterfaces();
    sink_.advise(GetWindow(window_, GW_CHILD));
    add_style(window_, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    host_ = NULL;
    // Follows the first child at each level down to the innermost window, which becomes the host.
    // It stays NULL if the dialog has no child.
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_CHILD)) host_ = child;
    if (host_) add_style(host_, WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
    setBkColor(key_color_, true);
    if (host_) {
        // The user data must be in place before the procedure is swapped, because hostProc finds
        // the dialog through it and answers 0 to everything when it is missing.
        SetWindowLongPtr(dialog_of(host_), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        host_proc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtr(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FlashDialog::hostProc)));
    }
    // Held-back mouse, cursor and paint messages are normally released by this timer, so it runs
    // before initDialog begins.
    restartRate();
    initDialog();
}

void FlashDialog::preparePopup() {
    erase_host_ = 0;
    if (IKvpMoviePlayer* p = player()) p->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
}

// Undoes the subclassing of onInitDialog. Clearing host_proc_ makes a second call leave the window
// procedure alone, which matters because both onDestroy and the destructor may come here.
void FlashDialog::detachHost() {
    if (!host_ || !IsWindow(host_)) return;
    SetWindowLongPtr(dialog_of(host_), GWLP_USERDATA, 0);
    if (host_proc_) SetWindowLongPtr(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(host_proc_));
    host_proc_ = NULL;
}

// Runs at WM_DESTROY, when the child windows still exist, so the host's procedure can be put back
// and the player's interfaces released before the control goes.
void FlashDialog::onDestroy() {
    KillTimer(window_, KVPD_TIMER_RATE);
    releaseInterfaces();
    detachHost();
    sink_.unadvise();
}

// Returning false does not mean the message was ignored: WM_DESTROY, WM_SHOWWINDOW and WM_SIZE do
// their work here and still get default processing.
bool FlashDialog::onFlashMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    switch (msg) {
    case WM_DESTROY:
        onDestroy();
        return false;
    case WM_TIMER:
        if (wp != KVPD_TIMER_RATE) return false;
        deliverDeferred();
        return true;
    case WM_SHOWWINDOW:
        // Makes up for an update requested while the window was hidden, when hostUpdate only set
        // the flag.
        if (wp && update_pending_) update(false);
        return false;
    case WM_SIZE:
        dropBackBuffer();
        placeChildren();
        return false;
    case WM_ERASEBKGND:
        *result = 0;
        return true;
    case WM_CTLCOLORDLG:
        *result = reinterpret_cast<LRESULT>(brush_);
        return true;
    case WM_KVPD_UPDATE: {
        MSG later;
        // Merges queued requests: with three in the queue, the first two see a later one and do
        // nothing, and the third performs the single update.
        if (!PeekMessage(&later, window_, WM_KVPD_UPDATE, WM_KVPD_UPDATE, PM_NOREMOVE)) update(false);
        return true;
    }
    case WM_KVPD_INVALIDATE:
        if (host_) InvalidateRect(host_, NULL, TRUE);
        return true;
    }
    return false;
}

// --- the host window ---

LRESULT CALLBACK FlashDialog::hostProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return kvpd_guarded("FlashDialog::hostProc", static_cast<LRESULT>(0), [&]() -> LRESULT {
        FlashDialog* self = reinterpret_cast<FlashDialog*>(GetWindowLongPtr(dialog_of(wnd), GWLP_USERDATA));
        if (!self || !self->host_proc_) return 0;
        KVPDDialog::Use use(*self);
        return self->onHostMessage(wnd, msg, wp, lp);
    });
}

// A slot's state is 0 when empty, 1 when holding a message for the next timer tick and 2 while
// deliverDeferred replays it. State 2 lets the replayed message through instead of storing it
// again.
LRESULT FlashDialog::onHostMessage(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    const Deferred now = {wnd, msg, wp, lp, 1};
    switch (msg) {
    case WM_MOUSEMOVE:
        // Each new move overwrites the stored one, so the player gets the latest position once per
        // tick. During a drag moves pass at once, and the stored one is dropped as outdated.
        if (mouse_.state != 2) {
            if (!drag_) {
                mouse_ = now;
                return 0;
            }
            mouse_.state = 0;
        }
        if (drag_) dragStep(wp);
        return toPlayer(wnd, msg, wp, lp);
    case WM_SETCURSOR:
        if (cursor_.state != 2) {
            cursor_ = now;
            return 0;
        }
        return toPlayer(wnd, msg, wp, lp);
    case WM_PAINT:
        return onHostPaint(wnd);
    case WM_ERASEBKGND:
        if (erase_host_ && wp) {
            RECT client;
            GetClientRect(wnd, &client);
            FillRect(reinterpret_cast<HDC>(wp), &client, brush_);
        }
        return 0;
    }
    if (key_message(msg)) return onHostKey(wnd, msg, wp, lp);
    if (mouse_message(msg)) {
        if (msg == WM_RBUTTONDOWN) return 0;  // no context menu
        if (msg == WM_LBUTTONUP) drag_ = 0;
        return toPlayer(wnd, msg, wp, lp);
    }
    return CallWindowProc(host_proc_, wnd, msg, wp, lp);
}

// With deferral on, the first WM_PAINT only records its region and validates the window; the
// replay at the next tick invalidates the collected region again and paints. Two separate areas
// invalidated between ticks thus cost one paint.
LRESULT FlashDialog::onHostPaint(HWND wnd) {
    if (paint_deferral_) {
        if (paint_.state != 2 && !drag_) {
            paint_ = Deferred{wnd, WM_PAINT, 0, 0, 1};
            // The update region must be read before BeginPaint, which validates it. The first
            // region is kept as paint_rgn_ itself; later ones are merged into it and deleted.
            HRGN update = CreateRectRgn(0, 0, 0, 0);
            if (GetUpdateRgn(wnd, update, FALSE) != ERROR && paint_rgn_)
                CombineRgn(paint_rgn_, paint_rgn_, update, RGN_OR);
            if (!paint_rgn_) {
                paint_rgn_ = update;
                update = NULL;
            }
            if (update) DeleteObject(update);
            // An empty paint pass: without it the region would stay invalid and Windows would keep
            // sending WM_PAINT until the tick.
            PAINTSTRUCT ps;
            BeginPaint(wnd, &ps);
            EndPaint(wnd, &ps);
            return 0;
        }
        // A drag paints immediately, so the stored paint is cancelled rather than repeated at the
        // next tick.
        if (drag_) paint_.state = 0;
        if (paint_rgn_) {
            InvalidateRgn(wnd, paint_rgn_, FALSE);
            DeleteObject(paint_rgn_);
            paint_rgn_ = NULL;
        }
    }
    paint(wnd);
    return 0;
}

LRESULT FlashDialog::onHostKey(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Swallows Alt+F4 before the player or the default procedure can see it.
    if (!altf4_ && msg == WM_SYSKEYDOWN && wp == VK_F4) return 1;
    if (IOleInPlaceActiveObject* active = activeObject()) {
        // TranslateAccelerator takes a whole MSG, so one is rebuilt from the procedure's
        // arguments. S_OK means the player used the key.
        MSG m = {wnd, msg, wp, lp, static_cast<DWORD>(GetMessageTime()), {0, 0}};
        GetCursorPos(&m.pt);
        if (s_probe.offered) s_probe.offered(wnd, msg, wp, lp);
        if (active->TranslateAccelerator(&m) == S_OK) return 0;
        // A key the player declined goes no further while Ctrl is down; without Ctrl it falls
        // through to the host's own procedure.
        if (GetKeyState(VK_CONTROL) < 0) return 0;
    }
    return CallWindowProc(host_proc_, wnd, msg, wp, lp);
}

LRESULT FlashDialog::toPlayer(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (IOleInPlaceObjectWindowless* player = windowless()) {
        if (s_probe.offered) s_probe.offered(wnd, msg, wp, lp);
        LRESULT result = 0;
        // The player's answer counts only when it is S_OK with a nonzero result. A message it
        // handled with result 0 still goes to DefWindowProc.
        if (player->OnWindowMessage(msg, wp, lp, &result) == S_OK && result != 0) return result;
    }
    return DefWindowProc(wnd, msg, wp, lp);
}

// Moves the window by the cursor's travel in screen coordinates, which stay valid while the window
// itself moves: left edge 100 and cursor from 50 to 57 gives 107. A move without the left button
// ends the drag, which covers a release the host never saw.
void FlashDialog::dragStep(WPARAM wp) {
    if (!(wp & MK_LBUTTON)) {
        drag_ = 0;
        return;
    }
    POINT at;
    RECT r;
    if (!GetCursorPos(&at) || !GetWindowRect(window_, &r)) return;
    MoveWindow(window_, r.left + at.x - last_cursor_.x, r.top + at.y - last_cursor_.y, r.right - r.left,
               r.bottom - r.top, TRUE);
    last_cursor_ = at;
}

void FlashDialog::deliverDeferred() {
    Deferred* const slots[] = {&mouse_, &cursor_, &paint_};
    for (Deferred* slot : slots) {
        if (slot->state != 1) continue;
        slot->state = 2;
        // Works on a copy, since handling the message may change the slot. The handler may also
        // destroy the window, hence the alive() test before the next slot.
        const Deferred d = *slot;
        hostProc(d.wnd, d.msg, d.wp, d.lp);
        slot->state = 0;
        if (!alive()) return;
    }
}

void FlashDialog::setDrag(int on) {
    if (on == drag_) return;
    drag_ = on;
    if (!on) return;
    // The anchor is taken before the delivery, because a stored mouse move replayed there already
    // goes through dragStep.
    GetCursorPos(&last_cursor_);
    deliverDeferred();
}

void FlashDialog::setMaxFps(int fps) {
    if (fps == max_fps_) return;
    // Limits the rate to 5..100, so 3 becomes 5 and 500 becomes 100.
    max_fps_ = fps < FPS_MIN ? FPS_MIN : fps > FPS_MAX ? FPS_MAX : fps;
    restartRate();
}

void FlashDialog::restartRate() {
    // Setting a timer with an id already in use replaces it, so a new rate takes over at once.
    // Before the window exists nothing starts; onInitDialog calls this again with the stored rate.
    if (alive()) SetTimer(window_, KVPD_TIMER_RATE, ratePeriod(), NULL);
}

// --- the update ---

void FlashDialog::applyStyle() {
    const int s = style();
    // Passes false because this already runs as part of an update; requesting another from here
    // would repeat without end.
    setColorKey(s & KVPD_STYLE_COLORKEY, s & KVPD_STYLE_REGION, false);
    setAlphaFlag(s & KVPD_STYLE_ALPHA);
    setDoubleBuffer(!(s & KVPD_STYLE_NOBUFFER));
    setPaintDeferral(!(s & KVPD_STYLE_NODEFER));
}

void FlashDialog::startMovie() {
    if (IKvpMoviePlayer* p = player()) {
        p->put_Loop(VARIANT_FALSE);
        p->put_Menu(VARIANT_FALSE);
        KVPDBstr path(movie());
        p->LoadMovie(0, path.get());
    }
}

void FlashDialog::hostUpdate(bool deferred) {
    // A hidden window gets no message, only the flag, which WM_SHOWWINDOW checks later.
    if (deferred) {
        update_pending_ = 1;
        if (alive() && IsWindowVisible(window_)) PostMessage(window_, WM_KVPD_UPDATE, 1, 0);
        return;
    }
    // Cleared before the work, so a request made during the update stays recorded.
    update_pending_ = 0;
    if (s_probe.updated) s_probe.updated(window_);
    const COLORREF back = bkColor();
    kvpd_axhost_set_ambient_back(host_, back);
    setBrush(back);
    applyLayered();
    dropBackBuffer();
    placeChildren();
    buildRegion();
}

void FlashDialog::applyLayered() {
    // With the region style the window is cut to shape instead, so the colour key is not used for
    // layering.
    const bool by_key = color_key_ && !region_flag_;
    const LONG ex = GetWindowLong(window_, GWL_EXSTYLE);
    if (!by_key && !alpha_flag_) {
        if (ex & WS_EX_LAYERED) SetWindowLong(window_, GWL_EXSTYLE, ex & ~WS_EX_LAYERED);
        return;
    }
    // The extended style must be set first, since SetLayeredWindowAttributes fails on a window
    // that is not layered.
    if (!(ex & WS_EX_LAYERED)) SetWindowLong(window_, GWL_EXSTYLE, ex | WS_EX_LAYERED);
    SetLayeredWindowAttributes(window_, key_color_, static_cast<BYTE>(alpha_),
                               (by_key ? LWA_COLORKEY : 0) | (alpha_flag_ ? LWA_ALPHA : 0));
}

void FlashDialog::placeChildren() {
    RECT client;
    if (!alive() || !GetClientRect(window_, &client)) return;
    // Goes down the nested children, giving each the dialog's full client size at its own parent's
    // origin.
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_CHILD))
        SetWindowPos(child, NULL, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

void FlashDialog::setColorKey(int key, int region, bool request_update) {
    // The arguments are masked style bits, not 0 or 1, so they are compared as truth values. A
    // region change counts only while the key is on: with key 0, switching region requests no
    // update.
    const bool changed = (key != 0) != (color_key_ != 0) || (key && (region != 0) != (region_flag_ != 0));
    color_key_ = key;
    region_flag_ = region;
    if (IKvpMoviePlayer* p = player()) {
        KVPDBstr mode(key && !region ? "Transparent" : "Opaque");
        p->put_WMode(mode.get());
    }
    if (request_update && changed) update(true);
}

void FlashDialog::setDoubleBuffer(int on) {
    if ((on != 0) == (double_buffer_ != 0)) return;
    double_buffer_ = on;
    dropBackBuffer();
}

void FlashDialog::setPaintDeferral(int on) {
    if ((on != 0) == (paint_deferral_ != 0)) return;
    paint_deferral_ = on;
    // The collected region is thrown away here, so the posted message invalidates the whole host
    // to make up for it.
    if (paint_rgn_) DeleteObject(paint_rgn_);
    paint_rgn_ = NULL;
    if (!destroying_ && alive()) PostMessage(window_, WM_KVPD_INVALIDATE, 0, 0);
}

// --- colours ---

bool FlashDialog::setBkColor(COLORREF color, bool refresh) {
    IKvpMoviePlayer* p = player();
    const COLORREF adjusted = adjust(color);
    if (!p || FAILED(p->put_BackgroundColor(swap_rb(adjusted)))) return false;
    if (refresh) {
        // Reads the colour back from the player, so the ambient colour and the brush match what it
        // really holds.
        const COLORREF back = bkColor();
        kvpd_axhost_set_ambient_back(host_, back);
        setBrush(back);
    }
    return true;
}

COLORREF FlashDialog::bkColor() {
    long rgb = 0;
    IKvpMoviePlayer* p = player();
    if (!p || FAILED(p->get_BackgroundColor(&rgb))) return 0;
    // The swap is its own inverse, so it serves both directions: the player's 0x112233 becomes the
    // COLORREF 0x332211. Black is also the answer when the player cannot be asked.
    return static_cast<COLORREF>(swap_rb(static_cast<COLORREF>(rgb)));
}

void FlashDialog::setKeyColor(COLORREF key) {
    const COLORREF adjusted = adjust(key);
    // Compared after adjusting, so a different request that adjusts to the current key causes no
    // update.
    if (adjusted == key_color_) return;
    key_color_ = adjusted;
    if (color_key_) update(true);
}

void FlashDialog::setAlpha(int alpha) {
    // Keeps the low byte only, so 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    const int low = alpha & 0xFF;
    if (low == alpha_) return;
    alpha_ = low;
    if (alpha_flag_) update(true);
}

void FlashDialog::setBrush(COLORREF color) {
    // The new brush is made before the old one goes, so a failed creation leaves the previous
    // brush in use.
    HBRUSH fresh = CreateSolidBrush(color);
    if (!fresh) return;
    DeleteObject(brush_);
    brush_ = fresh;
}

// --- the player's interfaces ---

namespace {

// Asks the host for the interface on first use and caches it in the slot, which keeps ownership;
// callers must not release the pointer. A failed request leaves the slot empty and is tried again
// on the next call, so callers must expect NULL.
template <class T>
T* fetch(KVPDCom<T>& slot, HWND host, REFIID iid) {
    if (!slot && host) kvpd_axhost_control(host, iid, slot.out());
    return slot.get();
}

}  // namespace

IKvpMoviePlayer* FlashDialog::player() { return fetch(player_, host_, IID_IKvpMoviePlayer); }
IOleInPlaceActiveObject* FlashDialog::activeObject() { return fetch(active_, host_, IID_IOleInPlaceActiveObject); }
IOleInPlaceObjectWindowless* FlashDialog::windowless() {
    return fetch(windowless_, host_, IID_IOleInPlaceObjectWindowless);
}
IViewObject* FlashDialog::view() { return fetch(view_, host_, IID_IViewObject); }

// Empties the caches only: while host_ is set, the next accessor call fetches the interface
// afresh.
void FlashDialog::releaseInterfaces() {
    player_.reset();
    active_.reset();
    windowless_.reset();
    view_.reset();
}

// --- the movie channel and its progress ---

void FlashDialog::onFSCommand(BSTR command, BSTR args) {
    if (from_bstr(command) != KVPMOVIE_CHANNEL) return;
    // This local owns the text the event points to, so a handler that needs it after raise returns
    // has to copy it.
    const std::string text = from_bstr(args);
    raise(KVPD_EV_MESSAGE, static_cast<int>(reinterpret_cast<INT_PTR>(text.c_str())));
}

bool FlashDialog::setVariable(const char* text) {
    IKvpMoviePlayer* p = player();
    KVPDBstr name(KVPMOVIE_CHANNEL), value(text);
    return p && SUCCEEDED(p->SetVariable(name.get(), value.get()));
}

int FlashDialog::moviePercent() {
    long now = 0;
    IKvpMoviePlayer* p = player();
    // A missing player or a failed query counts as nothing loaded, whatever the call may have
    // written to now.
    if (!p || FAILED(p->PercentLoaded(&now))) now = 0;
    return static_cast<int>(now);
}
