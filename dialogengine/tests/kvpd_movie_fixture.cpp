/*
 * Opens movie dialogs at one fixed place over a plain coloured window and captures that part of
 * the screen, so that tests can compare pixels. The backdrop lives for the whole suite, while the
 * mouse is parked elsewhere before each test. open gives each dialog a title of its own and keeps
 * it in titles_, window finds the dialog again by that title, and shot reads the place where open
 * put it.
 */
#include "kvpd_movie_fixture.h"

#include <cstdio>

#include "kvwin_input.h"

HWND MovieDialogTest::backdrop_ = NULL;

namespace {

LRESULT CALLBACK backdrop_proc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(wnd, &r);
        HBRUSH b = CreateSolidBrush(KVPD_BACKDROP);
        FillRect(reinterpret_cast<HDC>(wp), &r, b);
        DeleteObject(b);
        return 1;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

}  // namespace

bool kvpd_screen16() {
    HDC dc = GetDC(NULL);
    const int bits = GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(NULL, dc);
    return bits == 16;
}

::testing::AssertionResult kvpd_same_colour(COLORREF want, COLORREF got) {
    // The mask keeps the top five bits of each channel: 0x604020 and 0x634124 count as equal on a
    // 16-bit screen and differ on a deeper one.
    const COLORREF mask = kvpd_screen16() ? 0xF8F8F8 : 0xFFFFFF;
    if ((want & mask) == (got & mask)) return ::testing::AssertionSuccess();
    char text[64];
    snprintf(text, sizeof text, "want 0x%06lX, got 0x%06lX", static_cast<unsigned long>(want),
             static_cast<unsigned long>(got));
    return ::testing::AssertionFailure() << text;
}

// The folder must end in a separator, since the name is joined on directly.
std::string kvpd_movie(const char* name) { return std::string(KVPD_MOVIE_DIR) + name; }

void MovieDialogTest::SetUpTestSuite() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = backdrop_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "KvpdBackdrop";
    RegisterClassA(&wc);
    // Under the dialogs, larger than them; a hidden or destroyed shown window
    // costs Wine about 2 s, so it stays for the whole suite.
    backdrop_ = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "backdrop", WS_POPUP | WS_VISIBLE,
                                KVPD_AT_X - 50, KVPD_AT_Y - 50, KVPD_W + 100, KVPD_H + 100, NULL, NULL,
                                wc.hInstance, NULL);
    UpdateWindow(backdrop_);
}

void MovieDialogTest::TearDownTestSuite() {
    DestroyWindow(backdrop_);
    backdrop_ = NULL;
}

void MovieDialogTest::SetUp() {
    EngineTest::SetUp();
    // The mouse away from the dialogs, so that no real move reaches them.
    kvwin::mouse_move(900, 700);
}

int MovieDialogTest::open(int style, const char* movie) {
    static int serial = 0;
    const std::string title = "kvpd movie " + std::to_string(++serial);
    int id = 0;
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_create(0, style, NULL, NULL, title.c_str(), kvpd_movie(movie).c_str(), &id));
    if (id <= 0) return 0;
    titles_[id] = title;
    // Place, size and key colour are set before the show command, so the shown dialog starts out
    // with them.
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_set_pos(id, KVPD_AT_X, KVPD_AT_Y));
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_set_sz(id, KVPD_W, KVPD_H));
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_set_tcolor(id, KVPD_KEY));
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_do_command(id, KVPD_CMD_SHOW));
    settle();
    return id;
}

HWND MovieDialogTest::window(int id) {
    auto it = titles_.find(id);
    // NULL for an id that open did not make, and also once the dialog's window is gone.
    return it == titles_.end() ? NULL : FindWindowA("#32770", it->second.c_str());
}

void MovieDialogTest::settle(unsigned ms) { kvpd_pump(ms); }

kvwin::Image MovieDialogTest::shot() {
    // 100 to 340 across and 100 to 520 down, ends excluded.
    const RECT r = {KVPD_AT_X, KVPD_AT_Y, KVPD_AT_X + KVPD_W, KVPD_AT_Y + KVPD_H};
    return kvwin::capture_screen().crop(r);
}
