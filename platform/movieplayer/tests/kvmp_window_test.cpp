// The example movie in a real window under real input: what it draws on the
// screen (kept as a screenshot) and the texts that clicks and typing make.
#include <gtest/gtest.h>

#include <memory>

#include "kvmp_test_host.h"
#include "kvwin_failshot.h"
#include "kvwin_input.h"
#include "kvwin_screen.h"

KVWIN_SCREENSHOT_FAILURES();

namespace {

// Pixels are compared with these values exactly, without tolerance.
const COLORREF kStage = RGB(0x1E, 0x2A, 0x38), kCall = RGB(0x2E, 0x8B, 0x57), kCallHover = RGB(0x3C, 0xB3, 0x71);

// One window serves the whole suite, but each test attaches a newly created player and loads the
// movie again, so typed numbers and status texts do not carry over.
class MovieWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() { win = new kvmptest::WindowHost(100, 100, 240, 420); }
    static void TearDownTestSuite() {
        delete win;
        win = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        IKvpMoviePlayer* c = kvmptest::create_through_dll();
        ASSERT_NE(c, nullptr);
        win->attach(c);
        ASSERT_TRUE(win->host().load(kvmptest::example_dir() + "phone.kvm"));
        // Real keyboard input goes to the foreground window, so this must come before any typing.
        kvwin::bring_to_front(win->window());
        UpdateWindow(win->window());
        kvwin::pump(100);
    }
    void TearDown() override {
        // The player is detached first, while OLE is still initialized.
        win->detach();
        OleUninitialize();
    }
    kvwin::Image shot() {
        // Paints what is still invalid, then lets waiting messages run, so that the capture shows
        // the current state.
        UpdateWindow(win->window());
        kvwin::pump(100);
        return kvwin::capture_window(win->window());
    }

    static kvmptest::WindowHost* win;
};

kvmptest::WindowHost* MovieWindow::win = nullptr;

}  // namespace

TEST_F(MovieWindow, ExampleMovieIsOnTheScreen) {
    kvwin::Image img = shot();
    // The size is checked first so that the pixel positions below lie inside the image.
    ASSERT_EQ(img.width, 240);
    ASSERT_EQ(img.height, 420);
    EXPECT_TRUE(kvwin::save_png(img, kvwin::screenshot_dir() + "\\example_movie.png"));
    EXPECT_EQ(img.pixel(218, 20), kCall);  // the logo's disc
    EXPECT_EQ(img.pixel(204, 74), kCall);  // the call button
    EXPECT_EQ(img.pixel(120, 415), kStage);
    EXPECT_EQ(img.pixel(12, 88), RGB(255, 255, 255));  // the empty number field
}

TEST_F(MovieWindow, ClickTypeAndCallSendTheNumber) {
    ASSERT_TRUE(kvwin::click_client(win->window(), 40, 85));
    ASSERT_TRUE(kvwin::type_text("555x12"));
    kvwin::pump(100);
    // The field drops the typed "x": "555x12" leaves 55512.
    EXPECT_EQ(win->host().var("number"), "55512");
    ASSERT_TRUE(kvwin::click_client(win->window(), 200, 85));
    kvwin::pump(200, [&] { return !win->host().sink.sent().empty(); });
    // Code 128 with the parameters "dial", an empty one and the number. Comparing the whole list
    // also proves that one click sends just one text.
    EXPECT_EQ(win->host().sink.sent(), std::vector<std::string>{"128,dial,,55512"});
    EXPECT_EQ(win->host().var("status"), "Calling 55512");
}

TEST_F(MovieWindow, HoverChangesTheButtonsLook) {
    // Screen position: the window's corner at 100,100 plus the point inside it.
    ASSERT_TRUE(kvwin::mouse_move(100 + 204, 100 + 80));
    kvwin::Image img = shot();
    EXPECT_EQ(img.pixel(204, 74), kCallHover);
    ASSERT_TRUE(kvwin::mouse_move(100 + 120, 100 + 400));
    img = shot();
    EXPECT_EQ(img.pixel(204, 74), kCall);
}

TEST_F(MovieWindow, CtrlKeysCopyAndPasteThroughTheClipboard) {
    ASSERT_TRUE(kvwin::click_client(win->window(), 40, 85));
    ASSERT_TRUE(kvwin::type_text("123"));
    ASSERT_TRUE(kvwin::press_key('A', true));
    ASSERT_TRUE(kvwin::press_key('C', true));
    // End drops the selection and puts the caret behind the text, so the paste appends. With 123
    // still selected, the paste would replace it and the result would be 123 again.
    ASSERT_TRUE(kvwin::press_key(VK_END));
    ASSERT_TRUE(kvwin::press_key('V', true));
    kvwin::pump(100);
    EXPECT_EQ(win->host().var("number"), "123123");
}

TEST_F(MovieWindow, TextCursorOverTheField) {
    ASSERT_TRUE(kvwin::mouse_move(100 + 40, 100 + 85));
    kvwin::pump(100);
    // LoadCursor gives the same shared handle for a system cursor each time, so handles can be
    // compared.
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_IBEAM));
    ASSERT_TRUE(kvwin::mouse_move(100 + 120, 100 + 400));
    kvwin::pump(100);
    EXPECT_NE(GetCursor(), LoadCursor(nullptr, IDC_IBEAM));
}
