// Elements beyond the basics: images of the movie's folder, list scrolling,
// vertical sliders, inverted visibility, load rules and wrapped labels.
#include "kvmp_fixture.h"

namespace {

// A w x h 24-bit BMP of one colour.
std::string bmp(int w, int h, COLORREF c) {
    // BMP rows are padded to a multiple of four bytes: five pixels take 15 bytes, and (15 + 3) &
    // ~3 makes that 16.
    int row = (w * 3 + 3) & ~3;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. The zero fill also
    // serves the header fields not set below, among them the compression field, where zero means
    // plain pixels, and the row padding.
    std::string d(54 + row * h, '\0');
    // Writes the low n bytes of v in little-endian order, as BMP headers need, whatever the byte
    // order of the machine.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) d[at + i] = (char)(v >> (8 * i));
    };
    d[0] = 'B';
    d[1] = 'M';
    put(2, (uint32_t)d.size(), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, (uint32_t)w, 4);
    // A positive height means the rows are stored bottom up; with a single colour the order makes
    // no difference.
    put(22, (uint32_t)h, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            size_t p = 54 + y * row + x * 3;
            // A 24-bit BMP stores blue first, the reverse of the order RGB() takes.
            d[p] = (char)GetBValue(c);
            d[p + 1] = (char)GetGValue(c);
            d[p + 2] = (char)GetRValue(c);
        }
    return d;
}

std::string rows_text(int n) {
    std::string t = "9,<?xml version=\"1.0\"?><r>";
    for (int i = 0; i < n; ++i) t += "<row n=\"" + std::to_string(i) + "\"/>";
    return t + "</r>";
}

}  // namespace

TEST_F(MovieTest, ImageOfTheMoviesFolderIsDrawnStretched) {
    kvtest::write_file(dir.file("dot.bmp"), bmp(4, 4, RGB(10, 200, 30)));
    play("stage width=100 height=100 background=#000000\nimage x=20 y=20 w=40 h=40 file=dot.bmp\n");
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    // Without scaling, a stage coordinate is the same pixel in the drawn picture, and the indexes
    // can be worked out as y * 100 + x.
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    std::vector<COLORREF> px = host->draw(100, 100, {0, 0, 100, 100});
    // The image covers 20 to 59 in both directions. The 4 x 4 bitmap unstretched would end at 23,
    // so its colour at 58 shows the stretching, and the black at 61 shows where it stops.
    EXPECT_EQ(px[21 * 100 + 21], RGB(10, 200, 30));
    EXPECT_EQ(px[58 * 100 + 58], RGB(10, 200, 30));
    EXPECT_EQ(px[61 * 100 + 61], RGB(0, 0, 0));
}

TEST_F(MovieTest, ListScrollsByWheelAndScrollStrip) {
    play("stage width=100 height=100\n"
         "list id=l x=0 y=0 w=100 h=40 rowheight=10 select=s\n"
         "on code=9\n  rows list=l item=row\nend\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    host->send(rows_text(10));
    host->message(WM_MOUSEMOVE, 0, MAKELPARAM(10, 5));
    // A negative delta scrolls down. Two notches move two rows, so the click at y=5, in the top
    // visible row, selects row 2.
    host->message(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(-2 * WHEEL_DELTA)), MAKELPARAM(10, 5));
    host->click(10, 5);
    EXPECT_EQ(host->var("s.n"), "2");
    host->click(96, 35);  // the strip below the thumb pages down
    host->click(10, 5);
    EXPECT_EQ(host->var("s.n"), "6");  // the last four rows are shown
    // Ten notches up are more than the six rows scrolled so far; the list has to stop at row 0.
    host->message(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(10 * WHEEL_DELTA)), MAKELPARAM(10, 5));
    host->click(10, 5);
    EXPECT_EQ(host->var("s.n"), "0");
}

TEST_F(MovieTest, VerticalSliderHasItsMinimumAtTheBottom) {
    play("stage width=100 height=100\nslider id=v x=10 y=0 w=10 h=100 var=level min=0 max=10\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    host->click(15, 99);
    EXPECT_EQ(host->var("level"), "0");
    // y=20 lies 80 of the 100 pixels above the bottom, which is 8 on the range from 0 to 10.
    host->click(15, 20);
    EXPECT_EQ(host->var("level"), "8");
}

TEST_F(MovieTest, InvertedVisibilityAndLoadRules) {
    play("stage width=10 height=10 background=#000000\n"
         "rect x=0 y=0 w=10 h=10 fill=#FFFFFF visible=!busy\n"
         "on load=yes\n  set var=started value=\"yes\"\n  send text=\"7,up\"\nend\n");
    // No text has been sent to the movie; the load rule alone set the variable and sent "7,up".
    EXPECT_EQ(host->var("started"), "yes");
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"7,up"});
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    // Index 55 is x=5, y=5. The variable busy has never been set, and that counts as false, so
    // !busy shows the white rectangle.
    EXPECT_EQ(host->draw(10, 10, {0, 0, 10, 10})[55], RGB(255, 255, 255));
    kvmptest::set_variable(host->control(), "busy", "1");
    EXPECT_EQ(host->draw(10, 10, {0, 0, 10, 10})[55], RGB(0, 0, 0));
    // The value "0" counts as false just as an unset variable does, so the rectangle comes back.
    kvmptest::set_variable(host->control(), "busy", "0");
    EXPECT_EQ(host->draw(10, 10, {0, 0, 10, 10})[55], RGB(255, 255, 255));
}

TEST_F(MovieTest, WrappedLabelUsesSeveralLines) {
    play("stage width=60 height=60 background=#000000\n"
         "label x=0 y=0 w=60 h=60 wrap=yes color=#FFFFFF text=\"word word word word word\"\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    std::vector<COLORREF> px = host->draw(60, 60, {0, 0, 60, 60});
    int lit_rows = 0;
    for (int y = 0; y < 60; ++y) {
        bool lit = false;
        // One pixel that is not pure black is enough to count the row, so smoothed glyph edges
        // count too.
        for (int x = 0; x < 60; ++x) lit |= px[y * 60 + x] != RGB(0, 0, 0);
        lit_rows += lit;
    }
    EXPECT_GT(lit_rows, 20);  // more than one line of 12-pixel text
}
