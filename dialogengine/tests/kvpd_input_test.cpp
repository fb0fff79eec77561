// Real input on engine dialogs: Alt+F4 as the style allows it, and the window
// dragged by the movie with the mouse.
#include "kvpd_movie_fixture.h"
#include "kvwin_input.h"

namespace {

bool send(INPUT* in, UINT n) { return SendInput(n, in, sizeof(INPUT)) == n; }

INPUT key(WORD vk, bool up) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyA(vk, 0));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

bool alt_f4(bool ctrl) {
    INPUT with_ctrl[] = {key(VK_CONTROL, false), key(VK_MENU, false), key(VK_F4, false),
                         key(VK_F4, true),       key(VK_MENU, true),  key(VK_CONTROL, true)};
    return ctrl ? send(with_ctrl, 6) : send(with_ctrl + 1, 4);
}

bool left_button(bool up) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = up ? MOUSEEVENTF_LEFTUP : MOUSEEVENTF_LEFTDOWN;
    return send(&in, 1);
}

struct AltF4Case {
    const char* name;
    int style;
    bool ctrl;
    bool closes;
};

const AltF4Case ALT_F4_CASES[] = {
    {"Allowed", 0, false, true},
    {"Blocked", KVPD_STYLE_NOALTF4, false, false},
    // A key with Ctrl that the movie does not take never reaches the host window.
    {"WithCtrlNeverReachesTheWindow", 0, true, false},
};

class AltF4Cases : public MovieDialogTest, public ::testing::WithParamInterface<AltF4Case> {};

}  // namespace

TEST_P(AltF4Cases, AltF4OnTheMovieClosesTheDialogAsTheStyleSays) {
    const AltF4Case& c = GetParam();
    const int id = open(c.style, "keyhole.kvm");
    ASSERT_GT(id, 0);
    const HWND w = window(id);
    ASSERT_TRUE(kvwin::bring_to_front(w));
    SetFocus(GetWindow(w, GW_CHILD));
    settle(100);
    ASSERT_TRUE(alt_f4(c.ctrl));
    settle(400);
    EXPECT_EQ(c.closes ? 1 : 0, kvpd_count_of(id, KVPD_EV_DESTROYED));
    EXPECT_EQ(c.closes, IsWindow(w) == FALSE);
}

INSTANTIATE_TEST_SUITE_P(Keys, AltF4Cases, ::testing::ValuesIn(ALT_F4_CASES),
                         [](const ::testing::TestParamInfo<AltF4Case>& i) { return std::string(i.param.name); });

using DragTest = MovieDialogTest;

TEST_F(DragTest, TheWindowFollowsTheMouseByItsOffsetWhileTheButtonIsDown) {
    const int id = open(0, "keyhole.kvm");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(kvwin::bring_to_front(window(id)));
    const int x0 = KVPD_AT_X + 20, y0 = KVPD_AT_Y + 300;
    ASSERT_TRUE(kvwin::mouse_move(x0, y0));
    ASSERT_TRUE(left_button(false));
    settle(100);
    // The movie asks for the drag when the button goes down on it.
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_mhook(id, 1));
    for (int step = 1; step <= 6; ++step) {
        ASSERT_TRUE(kvwin::mouse_move(x0 + 5 * step, y0 + 3 * step));
        settle(30);
    }
    ASSERT_TRUE(left_button(true));
    settle(100);
    int x = 0, y = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_pos(id, &x, &y));
    EXPECT_EQ(KVPD_AT_X + 30, x);
    EXPECT_EQ(KVPD_AT_Y + 18, y);

    // The drag ended with the button: later moves leave the window.
    ASSERT_TRUE(kvwin::mouse_move(x0 + 60, y0 + 40));
    settle(100);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_pos(id, &x, &y));
    EXPECT_EQ(KVPD_AT_X + 30, x);
    EXPECT_EQ(KVPD_AT_Y + 18, y);
}
