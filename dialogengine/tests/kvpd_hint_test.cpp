// Hints as a user sees them: the window that appears at the dialog's point,
// how long it stays, its size against the measured text, its colours on the
// screen, and the mouse that touches it.
#include "kvpd_driver.h"
#include "kvpd_input.h"

namespace {

// All bits set. RGB leaves the top byte zero, so no colour made with it can equal this value,
// which asks for the system colour.
const COLORREF DEFAULT = static_cast<COLORREF>(-1);

struct HintSearch {
    HWND found;
};

BOOL CALLBACK find_hint(HWND window, LPARAM lp) {
    char cls[32] = "", title[8] = "";
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, title, sizeof title);
    const LONG ex = GetWindowLong(window, GWL_EXSTYLE);
    // The engine's dialogs have the class #32770 too, so the empty title and the two extended
    // styles tell the hint apart from them.
    if (strcmp(cls, "#32770") == 0 && !title[0] && (ex & WS_EX_TOOLWINDOW) && (ex & WS_EX_TOPMOST) &&
        IsWindowVisible(window)) {
        reinterpret_cast<HintSearch*>(lp)->found = window;
        return FALSE;
    }
    return TRUE;
}

// The shown hint window: an untitled topmost tool window of this thread.
HWND hint_window() {
    HintSearch s = {NULL};
    EnumThreadWindows(GetCurrentThreadId(), find_hint, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The text's size as the hint measures it, with the status-bar font.
SIZE measured(const char* text) {
    NONCLIENTMETRICSA m = {};
    // The call fails unless the structure's size is filled in first.
    m.cbSize = sizeof m;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0);
    HFONT font = CreateFontIndirectA(&m.lfStatusFont);
    HDC dc = GetDC(NULL);
    HGDIOBJ old = SelectObject(dc, font);
    // DT_CALCRECT draws nothing and stretches the rectangle to the text, so the 1 by 1 start is no
    // limit on the result.
    RECT rc = {0, 0, 1, 1};
    DrawTextA(dc, text, -1, &rc, DT_PATH_ELLIPSIS | DT_CALCRECT);
    // The font must be out of the device context before it can be deleted.
    SelectObject(dc, old);
    ReleaseDC(NULL, dc);
    DeleteObject(font);
    SIZE s = {rc.right - rc.left, rc.bottom - rc.top};
    return s;
}

class Hints : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        id_ = create(0);
        kvpd().kvpd_do_command(id_, KVPD_CMD_SHOW);
        kvpd().kvpd_set_pos(id_, 100, 100);
        kvpdtest::mouse_to(5, 5);  // away from where hints appear
        // The dialog's movie loads and paints first: under Wine a window still
        // settling can end up over the hint on the screen.
        kvpd_pump(500);
    }
    int id_ = 0;
};

// One timeout and the two moments, in milliseconds from the show, at which the hint is looked for.
struct TimeoutRow {
    const char* name;
    int timeout_ms;
    unsigned still_there_after;
    unsigned gone_after;  // 0: stays for the whole check
};

TEST_F(Hints, ATimeOutKeepsTheHintForItsTimeAndRemovesItAfter) {
    // For the 1000 ms row the loop pumps 500 and finds the hint, then pumps 1500 - 500 = 1000 more
    // and finds it gone. In the 50 ms row the hint still stands after 800, so 50 was not taken as
    // it is.
    const TimeoutRow rows[] = {
        {"100 ms", 100, 0, 600},
        {"1000 ms", 1000, 500, 1500},
        {"50 ms is below the least: 60 s", 50, 800, 0},
        {"-1 is above the most: 60 s", -1, 800, 0},
        {"60001 ms: 60 s", 60001, 800, 0},
        {"60000 ms", 60000, 800, 0},
    };
    for (const TimeoutRow& row : rows) {
        ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, row.timeout_ms, 0, "hint text"));
        if (row.still_there_after) kvpd_pump(row.still_there_after);
        EXPECT_TRUE(hint_window() != NULL) << row.name;
        if (row.gone_after) {
            // Both times are unsigned, so gone_after must not be the smaller one in a row that
            // sets it.
            kvpd_pump(row.gone_after - row.still_there_after);
            EXPECT_TRUE(hint_window() == NULL) << row.name;
        }
        // Also called after the hint has timed out, and it leaves no hint for the next row.
        kvpd().kvpd_hide_hint(id_);
        EXPECT_TRUE(hint_window() == NULL) << row.name;
    }
}

TEST_F(Hints, TheHintSitsAtTheClientPointAndItsSizeFollowsTheText) {
    const char* texts[] = {"i", "A hint of a fair length", "Wider text that goes on and on and on"};
    POINT origin = {0, 0};
    // The hint's position is given in client coordinates of the dialog, while GetWindowRect
    // answers in screen coordinates.
    ClientToScreen(window_of(id_), &origin);
    for (const char* text : texts) {
        ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 20, 30, 5000, 0, text));
        const HWND hint = hint_window();
        ASSERT_TRUE(hint != NULL) << text;
        RECT rc;
        GetWindowRect(hint, &rc);
        const SIZE s = measured(text);
        EXPECT_EQ(origin.x + 20, rc.left) << text;
        EXPECT_EQ(origin.y + 30, rc.top) << text;
        // The margins are fixed: a text measured as 100 by 13 needs a window of 108 by 19.
        EXPECT_EQ(s.cx + 8, rc.right - rc.left) << text;
        EXPECT_EQ(s.cy + 6, rc.bottom - rc.top) << text;
        EXPECT_NE(hint, GetForegroundWindow()) << "a hint is never activated";
    }
}

TEST_F(Hints, ColoursOnTheScreen) {
    const COLORREF text = RGB(255, 0, 0), back = RGB(255, 255, 0), frame = RGB(0, 0, 255);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_hint_colors(id_, text, back, frame));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 5000, 0, "WWWW MMMM"));
    kvpd_pump(100);
    const HWND hint = hint_window();
    ASSERT_TRUE(hint != NULL);
    RECT rc;
    GetWindowRect(hint, &rc);
    EXPECT_EQ(frame, kvpdtest::screen_pixel(rc.left, rc.top));
    // A RECT's right and bottom lie just outside the window, hence the - 1 for the last pixel.
    EXPECT_EQ(frame, kvpdtest::screen_pixel(rc.right - 1, rc.bottom - 1));
    EXPECT_EQ(back, kvpdtest::screen_pixel(rc.left + 2, rc.top + 1));
    EXPECT_EQ(back, kvpdtest::screen_pixel(rc.right - 2, rc.bottom - 2));
    const RECT inner = {rc.left + 4, rc.top + 2, rc.right - 1, rc.bottom - 1};
    EXPECT_TRUE(kvpdtest::screen_has(inner, text)) << "no pixel of the text colour";
}

TEST_F(Hints, DefaultColoursAreTheSystemTooltipColours) {
    // Odd colours go in first, so that the defaults read back below must come from the second call
    // and not from a fresh dialog.
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_hint_colors(id_, 1, 2, 3));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_hint_colors(id_, DEFAULT, DEFAULT, DEFAULT));
    COLORREF text = 0, back = 0, frame = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_hint_colors(id_, &text, &back, &frame));
    EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), text);
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), back);
    EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), frame);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_hint_colors(id_, DEFAULT, 0x123456, DEFAULT));
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_hint_colors(id_, NULL, &back, NULL));
    EXPECT_EQ(0x123456u, back);
}

TEST_F(Hints, AnEmptyTextHidesTheHintAndShowsNothing) {
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 5000, 0, "first"));
    ASSERT_TRUE(hint_window() != NULL);
    // An empty string is a valid request to hide; NULL is refused as a bad argument.
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 5000, 0, ""));
    EXPECT_TRUE(hint_window() == NULL);
    EXPECT_EQ(KVPD_ERR_BADARG, kvpd().kvpd_show_hint(id_, 10, 10, 5000, 0, NULL));
}

TEST_F(Hints, TheNextShowReplacesTheHint) {
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 5000, 0, "first"));
    const HWND first = hint_window();
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 40, 40, 5000, 0, "second"));
    // The first window is destroyed, not moved or given a new text.
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(hint_window() != NULL);
}

TEST_F(Hints, TheMouseTouchingTheHintRemovesIt) {
    // With 30 s to run, the hint cannot time out within the 200 ms pumped below, so its removal is
    // the mouse's doing.
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 30000, 0, "touch me"));
    const HWND hint = hint_window();
    ASSERT_TRUE(hint != NULL);
    RECT rc;
    GetWindowRect(hint, &rc);
    kvpdtest::mouse_to((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    kvpd_pump(200);
    EXPECT_TRUE(hint_window() == NULL);
}

TEST_F(Hints, TheHintGoesWhenItsDialogIsHiddenOrClosed) {
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 30000, 0, "hidden with it"));
    ASSERT_TRUE(hint_window() != NULL);
    kvpd().kvpd_do_command(id_, KVPD_CMD_HIDE);
    // Checked without pumping: the hint must be gone by the time the hide command returns.
    EXPECT_TRUE(hint_window() == NULL);
    kvpd().kvpd_do_command(id_, KVPD_CMD_SHOW);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_show_hint(id_, 10, 10, 30000, 0, "closed with it"));
    ASSERT_TRUE(hint_window() != NULL);
    // Posted, so the close happens only when the pump below fetches it.
    PostMessage(window_of(id_), WM_CLOSE, 0, 0);
    kvpd_pump(100);
    EXPECT_TRUE(hint_window() == NULL);
    EXPECT_EQ(1, kvpd_count_of(id_, KVPD_EV_DESTROYED));
}

}  // namespace
