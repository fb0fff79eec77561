// The window region cut from a bitmap: one rectangle per run of pixels that
// are not the key, compared on the bits the bitmap keeps.
#include <windows.h>

#include <gtest/gtest.h>

#include "kvpdfw_flash.h"

namespace {

// A w x h DIB section of the depth (16: 5-5-5) with its memory context.
class Bitmap {
public:
    Bitmap(int w, int h, int bits) : dc_(CreateCompatibleDC(NULL)) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bits);
        info.bmiHeader.biCompression = BI_RGB;
        void* px = NULL;
        bmp_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &px, NULL, 0);
        old_ = SelectObject(dc_, bmp_);
    }
    ~Bitmap() {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    void fill(RECT r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(dc_, &r, b);
        DeleteObject(b);
        GdiFlush();
    }
    // The region, made with the bitmap out of the context as the dialog does.
    HRGN region(COLORREF key, int depth) {
        SelectObject(dc_, old_);
        HRGN r = kvpd_region_from_bitmap(dc_, bmp_, key, depth);
        old_ = SelectObject(dc_, bmp_);
        return r;
    }

private:
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
};

struct RegionCase {
    const char* name;
    int bits;       // bitmap and screen depth
    COLORREF drawn; // the key square as drawn
    COLORREF key;   // the key the dialog holds
    bool hole;
};

const COLORREF MAGENTA = RGB(255, 0, 255);

const RegionCase REGION_CASES[] = {
    {"TrueColourExactKey", 32, MAGENTA, MAGENTA, true},
    {"TrueColourOtherKey", 32, MAGENTA, RGB(254, 0, 255), false},
    // The 16-bit adjustment masks the key to 0xF8F8F8: still the drawn colour.
    {"FiveFiveFiveAdjustedKey", 16, MAGENTA, MAGENTA & 0xF8F8F8, true},
    {"FiveFiveFiveLowBitsIgnored", 16, RGB(0x40, 0x40, 0x40), RGB(0x44, 0x43, 0x47), true},
    {"FiveFiveFiveOtherKey", 16, MAGENTA, RGB(0xF0, 0, 0xF8), false},
};

class RegionCases : public ::testing::TestWithParam<RegionCase> {};

}  // namespace

TEST_P(RegionCases, TheKeySquareIsAHoleWhenItsColourMatches) {
    const RegionCase& c = GetParam();
    Bitmap bmp(40, 30, c.bits);
    bmp.fill(RECT{0, 0, 40, 30}, RGB(0x20, 0x40, 0x60));
    bmp.fill(RECT{10, 5, 30, 25}, c.drawn);
    HRGN got = bmp.region(c.key, c.bits);
    ASSERT_NE(nullptr, got);
    HRGN want = CreateRectRgn(0, 0, 40, 30);
    if (c.hole) {
        HRGN square = CreateRectRgn(10, 5, 30, 25);
        CombineRgn(want, want, square, RGN_DIFF);
        DeleteObject(square);
    }
    EXPECT_TRUE(EqualRgn(got, want));
    DeleteObject(want);
    DeleteObject(got);
}

INSTANTIATE_TEST_SUITE_P(Depths, RegionCases, ::testing::ValuesIn(REGION_CASES),
                         [](const ::testing::TestParamInfo<RegionCase>& i) { return std::string(i.param.name); });

TEST(Region, ABitmapOfNothingButTheKeyGivesNoRegion) {
    for (int bits : {16, 32}) {
        Bitmap bmp(16, 16, bits);
        bmp.fill(RECT{0, 0, 16, 16}, MAGENTA);
        EXPECT_EQ(nullptr, bmp.region(bits == 16 ? MAGENTA & 0xF8F8F8 : MAGENTA, bits)) << bits;
    }
}

TEST(Region, ManyRunsMakeOneRegionOfThemAll) {
    Bitmap bmp(200, 200, 32);
    bmp.fill(RECT{0, 0, 200, 200}, MAGENTA);
    // A chequer board of 4-pixel squares: 50 runs a row.
    for (int y = 0; y < 200; y += 4)
        for (int x = (y / 4) % 2 * 4; x < 200; x += 8) bmp.fill(RECT{x, y, x + 4, y + 4}, RGB(0, 0, 0));
    HRGN got = bmp.region(MAGENTA, 32);
    ASSERT_NE(nullptr, got);
    RECT box;
    EXPECT_EQ(COMPLEXREGION, GetRgnBox(got, &box));
    EXPECT_TRUE(PtInRegion(got, 1, 1));
    EXPECT_FALSE(PtInRegion(got, 5, 1));
    EXPECT_TRUE(PtInRegion(got, 5, 5));
    DeleteObject(got);
}
