// Draw pixels: scale modes, the transparent window mode, the ambient colour.
#include "kvmp_fixture.h"

namespace {

// Draws movies into a bitmap and compares single pixels. Most tests play the movie below, red with
// a blue left half, set a scale mode and pass a list of points with their colours to expect, which
// draws once and checks them all. The fixture fills the bitmap with a colour of its own first, so
// unpainted places can be told from painted ones.
const char kHalves[] =
    "stage width=100 height=50 background=#FF0000\n"
    "rect x=0 y=0 w=50 h=50 fill=#0000FF\n";
// kUnder appears in no movie here; a pixel that still has it was not painted.
const COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255), kUnder = RGB(1, 2, 3);

struct Probe {
    int x, y;
    COLORREF expected;
};

class DrawTest : public MovieTest {
protected:
    // Pixels are stored row by row from the top, so a point is found at y * w + x.
    void expect(const std::vector<Probe>& probes, int w = 200, int h = 200) {
        std::vector<COLORREF> px = host->draw(w, h, {0, 0, w, h}, kUnder);
        for (const Probe& p : probes)
            EXPECT_EQ(px[p.y * w + p.x], p.expected) << "at " << p.x << "," << p.y;
    }
    void mode(const wchar_t* wmode) {
        BSTR b = SysAllocString(wmode);
        host->control()->put_WMode(b);
        SysFreeString(b);
    }
};

}  // namespace

// The points at x 99 and 101 lie on both sides of the stage's middle, and those at y 20 and 180
// outside the stage, where its background colour continues.
TEST_F(DrawTest, ShowAllFitsUniformlyAndCentres) {
    play(kHalves);
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_SHOWALL);
    // The stage becomes 200 x 100 from y 50.
    expect({{5, 55, kBlue}, {99, 100, kBlue}, {101, 100, kRed}, {195, 145, kRed}, {100, 20, kRed}, {100, 180, kRed}});
}

TEST_F(DrawTest, NoScaleDrawsOneToOneFromTheCorner) {
    play(kHalves);
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    expect({{25, 25, kBlue}, {49, 49, kBlue}, {50, 25, kRed}, {99, 49, kRed}, {150, 150, kRed}});
}

// x is doubled and y taken four times, so the blue half ends at pixel 99 and reaches down to the
// last row.
TEST_F(DrawTest, ExactFitStretches) {
    play(kHalves);
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_EXACTFIT);
    expect({{99, 199, kBlue}, {100, 0, kRed}, {199, 199, kRed}});
}

TEST_F(DrawTest, TransparentModeLeavesTheBackgroundUnpainted) {
    play(kHalves);
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    mode(L"Transparent");
    // Only the rectangle is painted: both the rest of the stage and the area around it keep the
    // colour below.
    expect({{25, 25, kBlue}, {75, 25, kUnder}, {150, 150, kUnder}});
    mode(L"Opaque");
    expect({{75, 25, kRed}});
}

TEST_F(DrawTest, BackgroundColorPaintsTheStage) {
    play(kHalves);
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    host->control()->put_BackgroundColor(0x00FF00);
    expect({{75, 25, RGB(0, 255, 0)}, {25, 25, kBlue}});
}

TEST_F(DrawTest, AmbientBackColourFillsOutsideTheStage) {
    play(kHalves);
    host->site.ambient_back = RGB(0, 255, 0);
    IOleControl* c = nullptr;
    host->control()->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&c));
    // The site's colour has changed after activation, so the control is told to take it up.
    EXPECT_EQ(c->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR), S_OK);
    c->Release();
    expect({{100, 20, RGB(0, 255, 0)}, {150, 100, kRed}});
}

TEST_F(DrawTest, OtherAspectsAreRefused) {
    play(kHalves);
    IViewObject2* v = nullptr;
    host->control()->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&v));
    HDC dc = CreateCompatibleDC(nullptr);
    RECTL b = {0, 0, 10, 10};
    EXPECT_EQ(v->Draw(DVASPECT_ICON, -1, nullptr, nullptr, nullptr, dc, &b, nullptr, nullptr, 0), DV_E_DVASPECT);
    SIZEL size = {};
    EXPECT_EQ(v->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
    // Extents are in hundredths of a millimetre: 100 pixels at 96 per inch give 2646 after
    // rounding.
    EXPECT_EQ(size.cx, MulDiv(100, 2540, 96));
    DeleteDC(dc);
    v->Release();
}

TEST_F(DrawTest, LabelTextIsDrawnInItsColour) {
    play("stage width=100 height=30 background=#000000\n"
         "label x=0 y=0 w=100 h=30 text=\"HHHH\" color=#FFFFFF align=center\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    std::vector<COLORREF> px = host->draw(100, 30, {0, 0, 100, 30});
    int lit = 0;
    for (COLORREF c : px) lit += c != RGB(0, 0, 0);
    // A lower bound, since the exact number of lit pixels depends on the font and its smoothing.
    // The corner stays black because the text is centred.
    EXPECT_GT(lit, 40);
    EXPECT_EQ(px[0], RGB(0, 0, 0));
}

TEST_F(DrawTest, ExampleMovieShowsItsImageAndButtons) {
    ASSERT_TRUE(host->load(kvmptest::example_dir() + "phone.kvm"));
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    std::vector<COLORREF> px = host->draw(240, 420, {0, 0, 240, 420});
    // The index is y * width + x, here the point 218, 20.
    EXPECT_EQ(px[20 * 240 + 218], RGB(0x2E, 0x8B, 0x57));  // the logo's disc
    EXPECT_EQ(px[74 * 240 + 204], RGB(0x2E, 0x8B, 0x57));  // the call button
    EXPECT_EQ(px[415 * 240 + 120], RGB(0x1E, 0x2A, 0x38)); // hang-up hidden: the stage
}
