// The rig itself: framebuffer files, PNG output, real input into a window and the
// watcher answering a message box and a menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "kvwin_failshot.h"
#include "kvwin_input.h"
#include "kvwin_screen.h"
#include "kvwin_watcher.h"

// Runs while the program's statics are set up, so the listener is in place before the first test.
KVWIN_SCREENSHOT_FAILURES();

namespace {

// Appends the high byte first, the order in which read_xwd() reads header fields.
void be(std::string* s, uint32_t v) {
    for (int sh = 24; sh >= 0; sh -= 8) s->push_back((char)(v >> sh));
}

// A 2 x 2 XWD file of 32-bit LSB-first pixels, as Xvfb writes its screen.
std::string xwd_2x2() {
    std::string h;
    // 25 fields of 4 bytes make 100; the first one, 104, also counts the 4-byte name after them,
    // so pixels start there. Field 12 gives 8 bytes a row, fields 14 to 16 the colour masks.
    uint32_t fields[25] = {100 + 4, 7, 2, 24, 2, 2, 0, 0, 32, 0, 32, 32, 8, 4, 0xFF0000, 0xFF00, 0xFF, 8, 0, 0,
                           2, 2, 0, 0, 0};
    for (uint32_t f : fields) be(&h, f);
    h += std::string("scr", 4);
    // The last pixel has three different channel values, so swapped channels or bytes can't go
    // unnoticed.
    const uint32_t px[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00123456};
    for (uint32_t p : px)
        for (int b = 0; b < 4; ++b) h.push_back((char)(p >> (8 * b)));
    return h;
}

LRESULT CALLBACK probe_proc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
    // The click's client position, x in the low word and y in the high word, is kept in the
    // window's user data. Zero stands for no click yet, so a test must not click at (0, 0).
    if (msg == WM_LBUTTONDOWN) SetWindowLongPtrA(wnd, GWLP_USERDATA, l);
    if (msg == WM_ERASEBKGND) {
        RECT r;
        GetClientRect(wnd, &r);
        HBRUSH b = CreateSolidBrush(RGB(200, 40, 40));
        FillRect(reinterpret_cast<HDC>(w), &r, b);
        DeleteObject(b);
        // Tells Windows that the background is done, so the default handling doesn't paint over
        // it.
        return 1;
    }
    return DefWindowProcA(wnd, msg, w, l);
}

HWND probe_window() {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "KvwinProbe";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    // A second call finds the class already registered; the failure is ignored and the existing
    // class serves.
    RegisterClassA(&wc);
    // A bare popup has no frame, so its client area starts at the window's own corner, (50, 60).
    // The caller destroys the window.
    HWND wnd = CreateWindowExA(WS_EX_TOPMOST, "KvwinProbe", "probe", WS_POPUP | WS_VISIBLE, 50, 60, 200, 120, nullptr,
                               nullptr, wc.hInstance, nullptr);
    kvwin::bring_to_front(wnd);
    UpdateWindow(wnd);
    kvwin::pump(200);
    return wnd;
}

}  // namespace

TEST(WindowRig, ReadsXwdPixels) {
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    std::string path = std::string(tmp) + "kvwin_rig.xwd";
    // The temporary stream is closed at the end of this statement, before the file is read.
    std::ofstream(path, std::ios::binary) << xwd_2x2();
    kvwin::Image img = kvwin::read_xwd(path);
    DeleteFileA(path.c_str());
    ASSERT_EQ(img.width, 2);
    ASSERT_EQ(img.height, 2);
    EXPECT_EQ(img.pixel(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(img.pixel(1, 0), RGB(0, 255, 0));
    EXPECT_EQ(img.pixel(0, 1), RGB(0, 0, 255));
    EXPECT_EQ(img.pixel(1, 1), RGB(0x12, 0x34, 0x56));
    // Column 2 is just outside a width of 2.
    EXPECT_EQ(img.pixel(2, 0), CLR_INVALID);
    // The file is deleted by now, so this covers a path that can't be opened.
    EXPECT_TRUE(kvwin::read_xwd(path).empty());
}

TEST(WindowRig, EncodesPng) {
    kvwin::Image img;
    img.width = 3;
    img.height = 2;
    img.rgb = {0xFF0000, 0x00FF00, 0x0000FF, 0, 0xFFFFFF, 0x808080};
    std::vector<uint8_t> png = kvwin::encode_png(img);
    // Signature 8, IHDR 25, and 12 bytes of framing each for IDAT and IEND make 57, so anything
    // above means that IDAT holds data.
    ASSERT_GT(png.size(), 57u);
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // The width fills bytes 16 to 19 and the height 20 to 23, high byte first, so small values
    // appear in the last byte of each.
    EXPECT_EQ(png[19], 3);  // width
    EXPECT_EQ(png[23], 2);  // height
    // IEND and its fixed check value end the file.
    const uint8_t end[] = {'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    EXPECT_TRUE(std::equal(end, end + 8, png.end() - 8));
    EXPECT_TRUE(kvwin::encode_png(kvwin::Image()).empty());
}

TEST(WindowRig, ScreenShowsAPaintedWindowAndTakesAClick) {
    HWND wnd = probe_window();
    kvwin::Image img = kvwin::capture_window(wnd);
    ASSERT_EQ(img.width, 200);
    // The window's centre has the colour that probe_proc() fills with, which shows that painting
    // reached the captured screen.
    EXPECT_EQ(img.pixel(100, 60), RGB(200, 40, 40));
    ASSERT_TRUE(kvwin::click_client(wnd, 30, 40));
    // The click arrives as a queued message, so messages are pumped until the stored position is
    // set, for at most 500 ms.
    kvwin::pump(500, [&] { return GetWindowLongPtrA(wnd, GWLP_USERDATA) != 0; });
    LPARAM at = GetWindowLongPtrA(wnd, GWLP_USERDATA);
    EXPECT_EQ(LOWORD(at), 30);
    EXPECT_EQ(HIWORD(at), 40);
    EXPECT_FALSE(kvwin::save_screenshot("rig_probe").empty());
    DestroyWindow(wnd);
}

TEST(WindowRig, TypesIntoAnEditControl) {
    HWND edit = CreateWindowExA(WS_EX_TOPMOST, "EDIT", "", WS_POPUP | WS_VISIBLE | WS_BORDER, 50, 60, 200, 30,
                                nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    kvwin::bring_to_front(edit);
    // The text mixes plain keys with shifted ones such as "H", so it also checks that Shift is let
    // go again.
    ASSERT_TRUE(kvwin::type_text("Hello, 42!"));
    kvwin::pump(200);
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "Hello, 42!");
    DestroyWindow(edit);
}

TEST(WindowRig, WatcherAnswersAMessageBox) {
    // Must exist before MessageBoxA, which doesn't return until the box is answered.
    kvwin::Watcher watcher(IDNO);
    int result = MessageBoxA(nullptr, "Really?", "Rig question", MB_YESNO);
    EXPECT_EQ(result, IDNO);
    std::vector<kvwin::Seen> seen = watcher.seen();
    ASSERT_EQ(seen.size(), 1u);
    // "#32770" is the system's window class for dialogs, "#32768" below the one for menus.
    EXPECT_EQ(seen[0].window_class, "#32770");
    EXPECT_EQ(seen[0].title, "Rig question");
    EXPECT_EQ(seen[0].text, "Really?");
}

TEST(WindowRig, WatcherChoosesAMenuItem) {
    HWND wnd = probe_window();
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 101, "Show");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 102, "Exit");
    int chosen = 0;
    {
        // Choice 1 counts from zero and passes over the separator: "Show" is 0 and "Exit" is 1,
        // although the separator is listed among the items seen.
        kvwin::Watcher watcher(IDOK, 1);
        // TPM_RETURNCMD makes the call return the chosen item's id instead of posting a command to
        // the window; 0 would mean that nothing was chosen.
        chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTBUTTON, 80, 80, 0, wnd, nullptr);
        std::vector<kvwin::Seen> seen = watcher.seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].window_class, "#32768");
        EXPECT_EQ(seen[0].items, (std::vector<std::string>{"Show", "", "Exit"}));
    }
    EXPECT_EQ(chosen, 102);
    DestroyMenu(menu);
    DestroyWindow(wnd);
}

TEST(WindowRig, FramebufferIsTheWholeScreenWhenXvfbRuns) {
    std::string fb = kvwin::framebuffer_path();
    // Without the framebuffer the captures go through GDI, and there is no file to measure.
    if (fb.empty()) GTEST_SKIP() << "no Xvfb framebuffer (the display is not the test script's)";
    kvwin::Image img = kvwin::read_xwd(fb);
    EXPECT_EQ(img.width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(img.height, GetSystemMetrics(SM_CYSCREEN));
}
