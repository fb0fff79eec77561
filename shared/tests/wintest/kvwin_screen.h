// The window test rig: the screen as pixels (from Xvfb's framebuffer file when
// the test script started Xvfb with -fbdir, else through GDI) and PNG files of it.
#ifndef KVWIN_SCREEN_H
#define KVWIN_SCREEN_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvwin {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0x00RRGGBB, rows top to bottom

    bool empty() const { return rgb.empty(); }
    COLORREF pixel(int x, int y) const;  // CLR_INVALID outside
    Image crop(const RECT& r) const;
};

// A w x h 32-bit memory bitmap with its device context, to draw into and read back.
class Canvas {
public:
    Canvas(int w, int h);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC dc() const { return dc_; }
    Image image() const;

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_ = nullptr;
    HGDIOBJ old_ = nullptr;
    void* bits_ = nullptr;
};

// The framebuffer file of the Xvfb screen, or "" when there is none.
std::string framebuffer_path();
// An XWD image file (the framebuffer's format) as pixels; empty when unreadable.
Image read_xwd(const std::string& path);
// The whole screen now: the framebuffer when there is one, else a GDI copy.
Image capture_screen();
// The screen part that a window covers (its window rectangle).
Image capture_window(HWND wnd);

// PNG encoding (8-bit RGB, stored deflate blocks) and writing; false on failure.
std::vector<uint8_t> encode_png(const Image& image);
bool save_png(const Image& image, const std::string& path);

}  // namespace kvwin

#endif
