// Engine dialogs that show test movies on the screen, over a backdrop window
// of one colour, so that what shows through a see-through part can be told.
#ifndef KVPD_MOVIE_FIXTURE_H
#define KVPD_MOVIE_FIXTURE_H

#include <map>
#include <string>

#include "kvpd_driver.h"
#include "kvwin_screen.h"

// Colours of the test movies and the backdrop.
const COLORREF KVPD_KEY = RGB(0xFF, 0x00, 0xFF);
const COLORREF KVPD_PANEL = RGB(0x20, 0x40, 0x60);
const COLORREF KVPD_BACKDROP = RGB(0x00, 0xA0, 0x00);

// Where the dialogs go on the screen, and their size.
const int KVPD_AT_X = 100, KVPD_AT_Y = 100, KVPD_W = 240, KVPD_H = 420;

// Whether the screen has 16 bits per pixel.
bool kvpd_screen16();
// Colours compared on the bits the screen keeps.
::testing::AssertionResult kvpd_same_colour(COLORREF want, COLORREF got);

// The path of a movie of the tests' movies folder.
std::string kvpd_movie(const char* name);

class MovieDialogTest : public EngineTest {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A dialog of the movie at the test place and size, key colour magenta,
    // shown, its movie loaded and painted.
    int open(int style, const char* movie);
    // The window of a dialog made by open.
    HWND window(int id);
    // Engine messages for ms milliseconds.
    void settle(unsigned ms = 300);
    // The screen where the dialog stands (the test place and size).
    kvwin::Image shot();

    static HWND backdrop_;
    std::map<int, std::string> titles_;
};

#endif
