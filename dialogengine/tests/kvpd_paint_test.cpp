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
