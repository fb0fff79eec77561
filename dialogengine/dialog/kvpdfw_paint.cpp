// Painting of the movie by the dialog: into the host window with or without a
// back buffer, and into a bitmap from which the window region is cut.
#include <vector>

#include "kvpdfw_flash.h"

namespace {

// The top bits of a byte that a channel mask of a pixel format keeps.
DWORD channel_bits(DWORD mask) {
    // Counts the set bits of the mask and returns that many ones from the top of a byte: 0xF800
    // has five and gives 0xF8, 0x07E0 has six and gives 0xFC.
    int bits = 0;
    for (; mask; mask >>= 1) bits += mask & 1;
    return bits >= 8 ? 0xFF : (0xFF << (8 - bits)) & 0xFF;
}

// The colour bits a bitmap keeps, as a COLORREF mask.
COLORREF significant_bits(HDC dc, HBITMAP bitmap) {
    struct {
        BITMAPINFOHEADER head;
        DWORD masks[3];
    } info = {};
    info.head.biSize = sizeof info.head;
    // With biBitCount still zero and no buffer, GetDIBits fills in only the header, which tells
    // the bitmap's own format.
    if (!GetDIBits(dc, bitmap, 0, 0, NULL, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS)) return 0xFFFFFF;
    if (info.head.biBitCount != 16) return 0xFFFFFF;
    // A 16-bit bitmap without bit fields is 5-5-5.
    DWORD red = 0x7C00, green = 0x03E0, blue = 0x001F;
    // The header now names a format, so this second call also writes the three masks behind it; if
    // one of them is zero, 5-5-5 stays in force.
    if (info.head.biCompression == BI_BITFIELDS &&
        GetDIBits(dc, bitmap, 0, 0, NULL, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) &&
        info.masks[0] && info.masks[1] && info.masks[2]) {
        red = info.masks[0];
        green = info.masks[1];
        blue = info.masks[2];
    }
    return RGB(channel_bits(red), channel_bits(green), channel_bits(blue));
}

// The bitmap's pixels as COLORREF values, rows from the top.
bool read_pixels(HDC dc, HBITMAP bitmap, int w, int h, int depth, std::vector<COLORREF>* out) {
    out->resize(static_cast<size_t>(w) * h);
    if (depth < 16) {
        HGDIOBJ old = SelectObject(dc, bitmap);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) (*out)[static_cast<size_t>(y) * w + x] = GetPixel(dc, x, y);
        SelectObject(dc, old);
        return true;
    }
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // The negative height asks for rows from the top, so index y * w + x means the same pixel here
    // as in the GetPixel branch.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> bgr(out->size());
    if (GetDIBits(dc, bitmap, 0, h, bgr.data(), &info, DIB_RGB_COLORS) != h) return false;
    // A 32-bit DIB pixel is 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue change
    // places.
    for (size_t i = 0; i < bgr.size(); ++i) {
        const DWORD p = bgr[i];
        (*out)[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    return true;
}

}  // namespace

// The caller owns the returned region. The bitmap must not be selected into a DC on entry, since
// GetDIBits needs it free and so does the SelectObject used below 16 bits.
HRGN kvpd_region_from_bitmap(HDC dc, HBITMAP bitmap, COLORREF key, int screen_depth) {
    BITMAP bm;
    if (!GetObject(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) return NULL;
    const int w = bm.bmWidth, h = bm.bmHeight;
    std::vector<COLORREF> px;
    if (!read_pixels(dc, bitmap, w, h, screen_depth, &px)) return NULL;
    // On a 16-bit screen the key keeps bits the pixels have lost: compare both
    // on the bits the bitmap keeps.
    const COLORREF mask = screen_depth >= 16 ? significant_bits(dc, bitmap) : 0xFFFFFF;
    // With five bits kept per channel, a key channel of 0xC7 becomes 0xC0 and so matches a pixel
    // channel that was stored as 0xC0.
    const COLORREF k = key & mask;
    std::vector<RECT> runs;
    for (int y = 0; y < h; ++y) {
        const COLORREF* row = &px[static_cast<size_t>(y) * w];
        // Each pass skips key pixels, then takes the run of others. For a row key, key, A, A, key
        // the first pass pushes columns 2 to 4 (right edge exclusive); the second ends with x1 ==
        // x == 5 and pushes nothing.
        for (int x = 0; x < w;) {
            while (x < w && (row[x] & mask) == k) ++x;
            const int x1 = x;
            while (x < w && (row[x] & mask) != k) ++x;
            if (x > x1) runs.push_back(RECT{x1, y, x, y + 1});
        }
    }
    if (runs.empty()) return NULL;
    const size_t bytes = sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT);
    std::vector<BYTE> data(bytes);
    RGNDATA* rgn = reinterpret_cast<RGNDATA*>(data.data());
    rgn->rdh.dwSize = sizeof(RGNDATAHEADER);
    rgn->rdh.iType = RDH_RECTANGLES;
    rgn->rdh.nCount = static_cast<DWORD>(runs.size());
    rgn->rdh.nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    rgn->rdh.rcBound = RECT{0, 0, w, h};
    memcpy(rgn->Buffer, runs.data(), runs.size() * sizeof(RECT));
    return ExtCreateRegion(NULL, static_cast<DWORD>(bytes), rgn);
}

COLORREF FlashDialog::adjust(COLORREF color) const {
    if (screen_depth_ == 16) {
        // Each channel keeps its top five bits, and a green of 0x80 or more gets 4 added: green
        // 0x87 becomes 0x80, then 0x84, while 0x47 becomes just 0x40.
        color &= 0xF8F8F8;
        if (color & 0x8000) color += 0x400;
    }
    HDC screen = GetDC(NULL);
    if (screen) {
        const COLORREF nearest = GetNearestColor(screen, color);
        if (nearest != CLR_INVALID) color = nearest;
        ReleaseDC(NULL, screen);
    }
    return color;
}

// Scales the movie to bounds, in the coordinates of dc. Without a view interface nothing is drawn
// and the target keeps what it held.
void FlashDialog::drawMovie(HDC dc, const RECT& bounds) {
    IViewObject* v = view();
    if (!v) return;
    RECTL b = {bounds.left, bounds.top, bounds.right, bounds.bottom};
    v->Draw(DVASPECT_CONTENT, -1, NULL, NULL, NULL, dc, &b, NULL, NULL, 0);
}

void FlashDialog::dropBackBuffer() {
    if (back_dc_) {
        // GDI does not delete a bitmap that is still selected into a DC, so the old object goes
        // back first. Clearing the members makes a repeated call harmless and lets the next
        // buffered paint create a new buffer.
        SelectObject(back_dc_, back_old_);
        DeleteDC(back_dc_);
    }
    if (back_bmp_) DeleteObject(back_bmp_);
    back_dc_ = NULL;
    back_bmp_ = NULL;
    back_old_ = NULL;
}

void FlashDialog::paint(HWND wnd) {
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    // The update region has to be copied before BeginPaint, which validates the window and leaves
    // the region empty.
    if (update) GetUpdateRgn(wnd, update, FALSE);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    RECT client;
    GetClientRect(wnd, &client);
    if (!dc) {
        EndPaint(wnd, &ps);
        if (update) DeleteObject(update);
        return;
    }
    if (!double_buffer_) {
        if (erase_host_ && update) FillRgn(dc, update, brush_);
        drawMovie(dc, client);
    } else {
        // The buffer is made on the first buffered paint, at the client size of that moment, and
        // kept. Later paints clip it to the update region; SelectClipRgn works on a copy, so
        // update can still be deleted below.
        if (!back_dc_) {
            back_bmp_ = CreateCompatibleBitmap(dc, client.right, client.bottom);
            back_dc_ = back_bmp_ ? CreateCompatibleDC(dc) : NULL;
            if (back_dc_) back_old_ = SelectObject(back_dc_, back_bmp_);
        } else if (update) {
            SelectClipRgn(back_dc_, update);
        }
        if (back_dc_) {
            FillRect(back_dc_, &ps.rcPaint, brush_);
            drawMovie(back_dc_, client);
            BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                   ps.rcPaint.bottom - ps.rcPaint.top, back_dc_, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
        } else {
            // Frees a bitmap that got no DC, so that the next paint starts again from nothing.
            dropBackBuffer();
        }
    }
    EndPaint(wnd, &ps);
    if (update) DeleteObject(update);
}

void FlashDialog::buildRegion() {
    // Both flags are needed for a cut window. If either is off, the window is made whole again
    // before our copy of the region is deleted.
    if (!(color_key_ && region_flag_)) {
        if (region_) {
            SetWindowRgn(window_, NULL, TRUE);
            DeleteObject(region_);
            region_ = NULL;
        }
        return;
    }
    if (region_) DeleteObject(region_);
    region_ = NULL;
    RECT client = {0, 0, 0, 0};
    if (host_ && GetClientRect(host_, &client) && client.right > 0 && client.bottom > 0) {
        waitForMovie();
        // The dialog can go during the wait, so its handles must not be used after it. region_ is
        // already NULL here and nothing is left to free.
        if (!alive()) return;
        HDC screen = GetDC(host_);
        HDC mem = screen ? CreateCompatibleDC(screen) : NULL;
        HBITMAP bmp = screen ? CreateCompatibleBitmap(screen, client.right, client.bottom) : NULL;
        if (mem && bmp) {
            HGDIOBJ old = SelectObject(mem, bmp);
            // Pixels the movie leaves untouched keep the brush colour, and that is what gets
            // compared with the key.
            FillRect(mem, &client, brush_);
            drawMovie(mem, client);
            // The bitmap must leave the DC before its pixels are read.
            SelectObject(mem, old);
            region_ = kvpd_region_from_bitmap(mem, bmp, key_color_, screen_depth_);
        }
        if (bmp) DeleteObject(bmp);
        if (mem) DeleteDC(mem);
        if (screen) ReleaseDC(host_, screen);
    }
    // The window takes its own copy: ours stays for the next update.
    HRGN given = NULL;
    if (region_) {
        given = CreateRectRgn(0, 0, 0, 0);
        if (given) CombineRgn(given, region_, NULL, RGN_COPY);
    }
    // The system owns the handle after this call. When no region was built, given is NULL and the
    // window loses any region it had.
    SetWindowRgn(window_, given, TRUE);
}
