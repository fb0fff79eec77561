// Framebuffer reading, GDI capture and PNG writing.
#include "kvwin_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kvwin {

// Pixels are stored as 0xRRGGBB, while a COLORREF has red in its low byte, hence the repacking. A
// point outside the image gives CLR_INVALID, which no real colour equals.
COLORREF Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
    uint32_t v = rgb[(size_t)y * width + x];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// The rectangle is clipped to the image first, so the result can be smaller than asked: a window
// at x = -10 that is 200 wide gives 190 columns. No overlap gives an empty image.
Image Image::crop(const RECT& r) const {
    Image out;
    int left = std::max<int>(0, r.left), top = std::max<int>(0, r.top);
    int right = std::min<int>(width, r.right), bottom = std::min<int>(height, r.bottom);
    if (right <= left || bottom <= top) return out;
    out.width = right - left;
    out.height = bottom - top;
    out.rgb.reserve((size_t)out.width * out.height);
    for (int y = top; y < bottom; ++y)
        out.rgb.insert(out.rgb.end(), rgb.begin() + (size_t)y * width + left, rgb.begin() + (size_t)y * width + right);
    return out;
}

// Makes a memory DC with a 32-bit bitmap whose pixels bits_ points at directly. If the bitmap
// can't be made, bits_ stays unset and image() returns an empty image.
Canvas::Canvas(int w, int h) : w_(w), h_(h), dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // rows top to bottom
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bmp_) old_ = SelectObject(dc_, bmp_);
}

Canvas::~Canvas() {
    // A bitmap can't be deleted while it is selected into a DC, so the old one goes back first.
    if (old_) SelectObject(dc_, old_);
    if (bmp_) DeleteObject(bmp_);
    DeleteDC(dc_);
}

Image Canvas::image() const {
    Image img;
    if (!bits_) return img;
    // GDI may batch drawing calls; they must be finished before the pixels are read directly.
    GdiFlush();
    img.width = w_;
    img.height = h_;
    const uint32_t* p = static_cast<const uint32_t*>(bits_);
    img.rgb.assign(p, p + (size_t)w_ * h_);
    // The top byte of a 32-bit GDI pixel is not a colour and may hold anything, so it is cleared
    // for comparisons.
    for (uint32_t& v : img.rgb) v &= 0xFFFFFF;
    return img;
}

// Returns an empty string when the variable is unset or empty; capture_screen() then uses GDI.
// "/tmp/fb" becomes "Z:\tmp\fb\Xvfb_screen0".
std::string framebuffer_path() {
    const char* dir = getenv("KVP_XVFB_FBDIR");
    if (!dir || !*dir) return std::string();
    std::string p = dir;
    if (p[0] == '/') {  // a Unix path: Wine shows it on drive Z:
        for (char& c : p)
            if (c == '/') c = '\\';
        p = "Z:" + p;
    }
    return p + "\\Xvfb_screen0";
}

namespace {

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Shift that brings a channel mask's highest bit to bit 7.
int mask_shift(uint32_t mask) {
    // Mask 0xFF0000 has its top bit at 23 and gives 16. A five-bit mask 0x1F gives 4 - 7 = -3, and
    // channel() then shifts left, so 31 becomes 248.
    int top = 31;
    while (top > 0 && !(mask & (1u << top))) --top;
    return top - 7;
}

uint32_t channel(uint32_t v, uint32_t mask, int shift) {
    uint32_t c = v & mask;
    return (shift >= 0 ? c >> shift : c << -shift) & 0xFF;
}

// A file that can't be opened gives the same empty result as an empty one.
std::vector<uint8_t> read_whole(const std::string& path) {
    std::vector<uint8_t> d;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    return d;
}

}  // namespace

Image read_xwd(const std::string& path) {
    Image img;
    std::vector<uint8_t> d = read_whole(path);
    // The 25 header fields take 100 bytes, and the lambda below reads them without a check of its
    // own.
    if (d.size() < 100) return img;
    auto field = [&](int i) { return be32(&d[i * 4]); };
    uint32_t header = field(0), format = field(2), width = field(4), height = field(5), order = field(7);
    uint32_t bpp = field(11), line = field(12), rmask = field(14), gmask = field(15), bmask = field(16);
    uint32_t ncolors = field(19);
    // Pixels follow the header, whose size includes the window name, and a colour table of 12
    // bytes per entry.
    size_t start = (size_t)header + (size_t)ncolors * 12;
    // Format 2 is the packed-pixel layout (ZPixmap). Other formats and depths, sizes over 10000
    // and pixel data that would run past the file's end give an empty image.
    if (format != 2 || (bpp != 32 && bpp != 24 && bpp != 16) || width == 0 || width > 10000 || height > 10000 ||
        start + (size_t)line * height > d.size())
        return img;
    img.width = (int)width;
    img.height = (int)height;
    img.rgb.resize((size_t)width * height);
    int bytes = (int)bpp / 8;
    int rs = mask_shift(rmask), gs = mask_shift(gmask), bs = mask_shift(bmask);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &d[start + (size_t)y * line];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytes;
            uint32_t v = 0;
            // Builds the value from its low byte up. With order 0 the bytes 56 34 12 00 give
            // 0x00123456; otherwise the same value is stored as 00 12 34 56 and read from the
            // back.
            for (int b = 0; b < bytes; ++b) v |= (uint32_t)p[order == 0 ? b : bytes - 1 - b] << (8 * b);
            img.rgb[(size_t)y * width + x] = channel(v, rmask, rs) << 16 | channel(v, gmask, gs) << 8 |
                                           channel(v, bmask, bs);
        }
    }
    return img;
}

namespace {

Image capture_gdi(const RECT& r) {
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return Image();
    Canvas canvas(w, h);
    HDC screen = GetDC(nullptr);
    BitBlt(canvas.dc(), 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    // image() copies the pixels out, so they outlive the canvas.
    return canvas.image();
}

}  // namespace

Image capture_screen() {
    std::string fb = framebuffer_path();
    if (!fb.empty()) {
        // Pending drawing has to leave this thread's batch before the framebuffer file can show
        // it.
        GdiFlush();
        Image img = read_xwd(fb);
        // A framebuffer that can't be read is no failure; the GDI capture below takes over.
        if (!img.empty()) return img;
    }
    RECT all = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return capture_gdi(all);
}

Image capture_window(HWND wnd) {
    RECT r;
    if (!GetWindowRect(wnd, &r)) return Image();
    // The window is cut out of the screen, so whatever covers it is in the picture too, and parts
    // beyond the screen's edge are missing.
    return capture_screen().crop(r);
}

namespace {

// Computes one entry of the table: the remainder of byte n after eight steps of the bit-reversed
// CRC-32 polynomial.
uint32_t crc_table(int n) {
    uint32_t c = (uint32_t)n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

uint32_t crc32(const uint8_t* p, size_t n) {
    static uint32_t table[256];
    static bool made = false;
    // The table is filled on the first call and kept for later ones.
    if (!made) {
        for (int i = 0; i < 256; ++i) table[i] = crc_table(i);
        made = true;
    }
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back((uint8_t)(v >> s));
}

void chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, (uint32_t)data.size());
    // Taken after the length field, because the check value covers the type and the data but not
    // the length.
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    put32(out, crc32(out->data() + start, out->size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> zlib_stored(const std::vector<uint8_t>& raw) {
    // The two header bytes announce deflate and, read as one number, must be a multiple of 31:
    // 0x7801 = 30721 = 31 * 991.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t pos = 0;
    do {
        // A stored block has a 16-bit length, so 70000 bytes become a block of 65535 and a last
        // one of 4465. The loop runs at least once, so empty input still gets its final block.
        size_t n = std::min<size_t>(65535, raw.size() - pos);
        bool last = pos + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back((uint8_t)(n & 0xFF));
        z.push_back((uint8_t)(n >> 8));
        // The format repeats the length with its bits inverted, so a reader can detect a damaged
        // block.
        z.push_back((uint8_t)(~n & 0xFF));
        z.push_back((uint8_t)((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    // Adler-32 over the uncompressed bytes: a is the running sum, b the sum of the sums, and both
    // stay below 65521, so they fit 16 bits each.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    put32(&z, b << 16 | a);
    return z;
}

}  // namespace

std::vector<uint8_t> encode_png(const Image& image) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.empty()) return std::vector<uint8_t>();
    std::vector<uint8_t> ihdr;
    put32(&ihdr, (uint32_t)image.width);
    put32(&ihdr, (uint32_t)image.height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    chunk(&out, "IHDR", ihdr);
    std::vector<uint8_t> raw;
    // Each row takes three bytes a pixel plus one filter byte; a 3 x 2 image needs 2 * 10 = 20.
    raw.reserve((size_t)image.height * (image.width * 3 + 1));
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < image.width; ++x) {
            uint32_t v = image.rgb[(size_t)y * image.width + x];
            raw.push_back((uint8_t)(v >> 16));
            raw.push_back((uint8_t)(v >> 8));
            raw.push_back((uint8_t)v);
        }
    }
    chunk(&out, "IDAT", zlib_stored(raw));
    chunk(&out, "IEND", {});
    return out;
}

bool save_png(const Image& image, const std::string& path) {
    std::vector<uint8_t> png = encode_png(image);
    if (png.empty()) return false;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    // The file is closed whether or not the write succeeded, and a failed close counts too, since
    // buffered data may be written only then.
    return fclose(f) == 0 && ok;
}

}  // namespace kvwin
