/*
 * Puts up a small text window, paints it and takes it down on a time-out, a mouse message or a
 * call. Showing creates a dialog from a template and stores the object's pointer in it, and the
 * static procedure uses that pointer to reach the object. Hiding cuts this link before the window
 * is destroyed, so late messages find no object. The font and brushes belong to the object and
 * serve each window it shows.
 */
#include "flash_hint.h"

#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"

namespace {

// All 32 bits set; RGB() leaves the top byte zero, so no colour made with it can equal this mark.
const COLORREF DEFAULT_COLOR = static_cast<COLORREF>(-1);
const unsigned TIMEOUT_MIN = 100;
const unsigned TIMEOUT_MAX = 60000;
const int PAD_X = 8;
const int PAD_Y = 6;
const int TEXT_LEFT = 4;
const int TEXT_TOP = 2;

COLORREF default_or(COLORREF color, int sys_color) {
    return color == DEFAULT_COLOR ? GetSysColor(sys_color) : color;
}

// The caller deletes the font it gets. On the fallback path that is a stock object, for which
// DeleteObject does no harm.
HFONT status_font() {
    NONCLIENTMETRICSA metrics;
    ZeroMemory(&metrics, sizeof metrics);
    // The call reads the structure's size from this field and fails without it.
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return CreateFontIndirectA(&metrics.lfStatusFont);
}

// The brush must start as NULL or a valid handle, since the old one is deleted first.
void replace_brush(HBRUSH* brush, COLORREF color) {
    if (*brush) DeleteObject(*brush);
    *brush = CreateSolidBrush(color);
}

}  // namespace

FlashHint::FlashHint()
    : window_(NULL), frame_brush_(NULL), back_brush_(NULL), font_(status_font()) {
    setColors(DEFAULT_COLOR, DEFAULT_COLOR, DEFAULT_COLOR);
}

FlashHint::~FlashHint() {
    hide();
    DeleteObject(frame_brush_);
    DeleteObject(back_brush_);
    DeleteObject(font_);
}

void FlashHint::show(int x, int y, unsigned timeout_ms, const char* text) {
    hide();
    if (!text || !*text) return;
    text_ = text;
    const HMODULE module = KVPDEngine::module();
    // WM_INITDIALOG arrives inside this call, before window_ is set; until then the procedure
    // passes no message to the object.
    window_ = CreateDialogParamA(module, MAKEINTRESOURCEA(KVPD_IDD_HINT), NULL, proc,
                                 reinterpret_cast<LPARAM>(this));
    if (!window_) return;
    const SIZE size = measure();
    // A text of 100 x 13 gets a window of 108 x 19. SWP_NOACTIVATE leaves the focus where it was.
    SetWindowPos(window_, HWND_TOPMOST, x, y, size.cx + PAD_X, size.cy + PAD_Y,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateWindow(window_);
    // A value out of range is not moved to the nearer limit: 99 becomes 60000 as well.
    if (timeout_ms < TIMEOUT_MIN || timeout_ms > TIMEOUT_MAX) timeout_ms = TIMEOUT_MAX;
    SetTimer(window_, KVPD_TIMER_HINT, timeout_ms, NULL);
}

void FlashHint::hide() {
    if (!window_) return;
    const HWND window = window_;
    // Cleared before DestroyWindow, which sends messages at once: they, or a nested hide, then
    // find nothing to act on.
    window_ = NULL;
    KillTimer(window, KVPD_TIMER_HINT);
    SetWindowLongPtr(window, DWLP_USER, 0);
    DestroyWindow(window);
}

void FlashHint::setColors(COLORREF text, COLORREF back, COLORREF frame) {
    text_color_ = default_or(text, COLOR_INFOTEXT);
    back_color_ = default_or(back, COLOR_INFOBK);
    frame_color_ = default_or(frame, COLOR_INFOTEXT);
    replace_brush(&back_brush_, back_color_);
    replace_brush(&frame_brush_, frame_color_);
}

void FlashHint::colors(COLORREF* text, COLORREF* back, COLORREF* frame) const {
    if (text) *text = text_color_;
    if (back) *back = back_color_;
    if (frame) *frame = frame_color_;
}

SIZE FlashHint::measure() const {
    RECT rc = {0, 0, 1, 1};
    HDC dc = GetDC(window_);
    // The same font as in paint, or the window would not fit the text.
    const HGDIOBJ old = SelectObject(dc, font_);
    DrawTextA(dc, text_.c_str(), -1, &rc, DT_PATH_ELLIPSIS | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    const SIZE size = {rc.right - rc.left, rc.bottom - rc.top};
    return size;
}

void FlashHint::paint() {
    PAINTSTRUCT ps;
    // BeginPaint also validates the window; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(window_, &ps);
    RECT rc;
    GetClientRect(window_, &rc);
    FillRect(dc, &rc, back_brush_);
    FrameRect(dc, &rc, frame_brush_);
    rc.left += TEXT_LEFT;
    rc.top += TEXT_TOP;
    const HGDIOBJ old = SelectObject(dc, font_);
    SetTextColor(dc, text_color_);
    SetBkColor(dc, back_color_);
    DrawTextA(dc, text_.c_str(), -1, &rc, DT_PATH_ELLIPSIS);
    SelectObject(dc, old);
    EndPaint(window_, &ps);
}

INT_PTR CALLBACK FlashHint::proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    return kvpd_guarded("FlashHint::proc", static_cast<INT_PTR>(FALSE), [&]() -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            SetWindowLongPtr(window, DWLP_USER, lp);
            return FALSE;
        }
        FlashHint* self = reinterpret_cast<FlashHint*>(GetWindowLongPtr(window, DWLP_USER));
        // Both tests are needed: the pointer is missing before WM_INITDIALOG, and window_ differs
        // during creation and destruction.
        return self && self->window_ == window ? self->onMessage(msg, wp) : FALSE;
    });
}

INT_PTR FlashHint::onMessage(UINT msg, WPARAM wp) {
    switch (msg) {
    case WM_PAINT:
        paint();
        return TRUE;
    case WM_TIMER:
        if (wp != KVPD_TIMER_HINT) return FALSE;
        // This destroys the window whose message is being handled, so nothing may use window_
        // afterwards.
        hide();
        return TRUE;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        hide();
        return TRUE;
    case WM_CTLCOLORDLG:
        // The system fills the background with this brush but does not own it.
        return reinterpret_cast<INT_PTR>(back_brush_);
    }
    return FALSE;
}
