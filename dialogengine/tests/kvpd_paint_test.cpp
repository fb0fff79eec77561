// What engine dialogs put on the screen: the movie, a key-colour hole that
// shows the window under it, the window region cut from the movie and the
// alpha attributes (Xvfb has no compositor: alpha shows in the attributes only).
#include "kvpd_movie_fixture.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

namespace {

// Points of the keyhole movie: in the panel and in the hole.
const POINT IN_PANEL = {10, 10}, IN_HOLE = {120, 160}, PANEL_NEAR_HOLE = {55, 160};

}  // namespace

using PaintTest = MovieDialogTest;

TEST_F(PaintTest, TheMovieFillsTheDialogAndItsKeyHoleShowsWhatLiesUnder) {
    const int id = open(KVPD_STYLE_COLORKEY, "keyhole.kvm");
    ASSERT_GT(id, 0);
    const kvwin::Image img = shot();
    kvwin::save_png(img, kvwin::screenshot_dir() + "\\engine_dialog_keyhole.png");
    EXPECT_EQ(KVPD_PANEL, img.pixel(IN_PANEL.x, IN_PANEL.y));
    EXPECT_EQ(KVPD_PANEL, img.pixel(PANEL_NEAR_HOLE.x, PANEL_NEAR_HOLE.y));
    EXPECT_EQ(KVPD_BACKDROP, img.pixel(IN_HOLE.x, IN_HOLE.y));
    EXPECT_EQ(KVPD_PANEL, img.pixel(KVPD_W - 2, KVPD_H - 2));
}

namespace {

struct PaintCase {
    const char* name;
    int style;
    bool hole;     // the key square shows the backdrop
    bool layered;  // WS_EX_LAYERED with the key colour
    bool region;   // a window region cut from the movie
};

const PaintCase PAINT_CASES[] = {
    {"KeyThroughBackBuffer", KVPD_STYLE_COLORKEY, true, true, false},
    {"KeyWithoutBackBuffer", KVPD_STYLE_COLORKEY | KVPD_STYLE_NOBUFFER, true, true, false},
    {"KeyPaintedAtOnce", KVPD_STYLE_COLORKEY | KVPD_STYLE_NODEFER, true, true, false},
    {"Region", KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION, true, false, true},
    {"RegionWithoutBackBuffer", KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION | KVPD_STYLE_NOBUFFER, true, false, true},
    {"RegionWithoutKeyIsOpaque", KVPD_STYLE_REGION, false, false, false},
    {"Opaque", 0, false, false, false},
};

class PaintCases : public MovieDialogTest, public ::testing::WithParamInterface<PaintCase> {};

}  // namespace

TEST_P(PaintCases, KeyHolePanelAndWindowAttributes) {
    const PaintCase& c = GetParam();
    const int id = open(c.style, "keyhole.kvm");
    ASSERT_GT(id, 0);
    const HWND w = window(id);
    ASSERT_NE(nullptr, w);
    const kvwin::Image img = shot();
    EXPECT_TRUE(kvpd_same_colour(KVPD_PANEL, img.pixel(IN_PANEL.x, IN_PANEL.y)));
    EXPECT_TRUE(kvpd_same_colour(KVPD_PANEL, img.pixel(PANEL_NEAR_HOLE.x, PANEL_NEAR_HOLE.y)));
    // Wine's layered key on a 16-bit screen makes no hole with the adjusted
    // key (measured): there only the region's hole is looked at.
    const bool hole_shows = c.hole && !(c.layered && kvpd_screen16());
    EXPECT_TRUE(kvpd_same_colour(hole_shows ? KVPD_BACKDROP : KVPD_KEY, img.pixel(IN_HOLE.x, IN_HOLE.y)));

    EXPECT_EQ(c.layered, (GetWindowLong(w, GWL_EXSTYLE) & WS_EX_LAYERED) != 0);
    if (c.layered) {
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
        EXPECT_EQ(static_cast<DWORD>(LWA_COLORKEY), flags);
        // On a 16-bit screen the key keeps its adjustment: masked to 5 bits a channel.
        EXPECT_EQ(kvpd_screen16() ? KVPD_KEY & 0xF8F8F8 : KVPD_KEY, key);
    }
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetWindowRgn(w, rgn);
    if (c.region) {
        EXPECT_EQ(COMPLEXREGION, kind);
        // The whole movie less the key square.
        HRGN want = CreateRectRgn(0, 0, KVPD_W, KVPD_H);
        HRGN square = CreateRectRgn(60, 100, 180, 220);
        CombineRgn(want, want, square, RGN_DIFF);
        EXPECT_TRUE(EqualRgn(rgn, want));
        DeleteObject(square);
        DeleteObject(want);
    } else {
        EXPECT_EQ(ERROR, kind) << "no window region";
    }
    DeleteObject(rgn);
}

INSTANTIATE_TEST_SUITE_P(Modes, PaintCases, ::testing::ValuesIn(PAINT_CASES),
                         [](const ::testing::TestParamInfo<PaintCase>& i) { return std::string(i.param.name); });

TEST_F(PaintTest, AMovieOfNothingButTheKeyLeavesTheWindowWithoutARegion) {
    const int id = open(KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION, "allkey.kvm");
    ASSERT_GT(id, 0);
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(ERROR, GetWindowRgn(window(id), rgn));
    DeleteObject(rgn);
}

struct AlphaCase {
    const char* name;
    int style;
    DWORD flags;
};

class AlphaCases : public MovieDialogTest, public ::testing::WithParamInterface<AlphaCase> {};

const AlphaCase ALPHA_CASES[] = {
    {"AlphaAlone", KVPD_STYLE_ALPHA, LWA_ALPHA},
    {"AlphaWithKey", KVPD_STYLE_ALPHA | KVPD_STYLE_COLORKEY, LWA_ALPHA | LWA_COLORKEY},
    {"AlphaWithRegion", KVPD_STYLE_ALPHA | KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION, LWA_ALPHA},
};

TEST_P(AlphaCases, TheLayeredAttributesCarryTheAlphaValue) {
    const AlphaCase& c = GetParam();
    const int id = open(c.style, "keyhole.kvm");
    ASSERT_GT(id, 0);
    const HWND w = window(id);
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
    EXPECT_EQ(128, alpha) << "the default";
    EXPECT_EQ(c.flags, flags);

    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_alpha(id, 0x1C8));
    int got = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_alpha(id, &got));
    EXPECT_EQ(0xC8, got) << "the low byte";
    settle(100);
    ASSERT_TRUE(GetLayeredWindowAttributes(w, &key, &alpha, &flags));
    EXPECT_EQ(0xC8, alpha);
    EXPECT_EQ(c.flags, flags);
    EXPECT_TRUE(GetWindowLong(w, GWL_EXSTYLE) & WS_EX_LAYERED);
}

INSTANTIATE_TEST_SUITE_P(Modes, AlphaCases, ::testing::ValuesIn(ALPHA_CASES),
                         [](const ::testing::TestParamInfo<AlphaCase>& i) { return std::string(i.param.name); });

// The run on a screen of another depth says which depth it asked for.
TEST(PaintScreen, TheScreenHasTheDepthTheRunAskedFor) {
    const char* bits = getenv("KVPD_SCREEN_BITS");
    if (!bits) GTEST_SKIP() << "the screen of the test run";
    HDC dc = GetDC(NULL);
    EXPECT_EQ(atoi(bits), GetDeviceCaps(dc, BITSPIXEL));
    ReleaseDC(NULL, dc);
}

TEST_F(PaintTest, TheBarsBesideTheMovieTakeTheDialogsBackgroundColour) {
    const int id = open(0, "half.kvm");
    ASSERT_GT(id, 0);
    const COLORREF back = RGB(0x30, 0x50, 0x70);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_set_bkcolor(id, back));
    COLORREF got = 0;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_bkcolor(id, &got));
    EXPECT_EQ(back, got);
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_update(id));
    settle();
    const kvwin::Image img = shot();
    EXPECT_TRUE(kvpd_same_colour(back, img.pixel(120, 20))) << "the bar above";
    EXPECT_TRUE(kvpd_same_colour(KVPD_PANEL, img.pixel(120, 210))) << "the movie";
    EXPECT_TRUE(kvpd_same_colour(back, img.pixel(120, 400))) << "the bar below";
}
