/*
 * Drives the wizard's dialog from another thread the way a user would, with real mouse and
 * keyboard input, and records what the screen shows. waitDialog must succeed first, because it
 * stores the window that the other methods work on. Input is handled asynchronously by the
 * dialog's thread, so actions are followed by polling until the expected state appears or a
 * timeout passes. Pictures are copied from the screen, reduced to a palette and written as
 * compressed bitmaps under one running number.
 */
#include "kvpi_ui.h"

#include "kvpi_resource.h"

#include <cstdio>
#include <vector>

namespace kvpiui {

namespace {

// A NULL window gives "", so a control that was not found can be passed straight in. For windows
// of the same process the text is fetched by a message, so the call waits for the thread that owns
// the window.
std::string window_text(HWND w) {
    if (!w) return std::string();
    const int n = GetWindowTextLengthA(w);
    std::vector<char> buf(n + 1);
    const int got = GetWindowTextA(w, buf.data(), n + 1);
    return std::string(buf.data(), got > 0 ? got : 0);
}

// "#32770" is the system class of dialogs and message boxes alike, so it cannot tell the wizard
// from a box. find_window uses the Next button for that.
bool is_dialog_class(HWND w) {
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    return strcmp(cls, "#32770") == 0;
}

// Carries the question into the enumeration callback and the answer back out.
struct Search {
    HWND found = NULL;
    HWND owner = NULL;  // NULL: the wizard itself; else a box owned by it
};

BOOL CALLBACK find_window(HWND w, LPARAM lp) {
    Search* s = reinterpret_cast<Search*>(lp);
    if (!is_dialog_class(w)) return TRUE;
    const bool wizard = GetDlgItem(w, KVPI_IDC_NEXT) != NULL;
    // The wizard may still be hidden behind a box that its set-up shows.
    if (!wizard && !IsWindowVisible(w)) return TRUE;
    // Without an owner only a window with the Next button matches. With one, only a dialog without
    // that button whose owner is exactly that window does. Returning FALSE stops the enumeration
    // at the first match.
    if ((s->owner == NULL && wizard) || (s->owner && !wizard && GetWindow(w, GW_OWNER) == s->owner)) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

// The message text of a box: the longest static text in it.
std::string box_text(HWND box) {
    std::string best;
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {};
        GetClassNameA(c, cls, sizeof cls);
        if (_stricmp(cls, "Static") != 0) continue;
        const std::string t = window_text(c);
        // A box's icon is a static control too, and the length comparison lets the message win
        // over it.
        if (t.size() > best.size()) best = t;
    }
    return best;
}

// Takes the first visible button in child order, so a box with several choices is answered with
// that one.
HWND box_button(HWND box) {
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {};
        GetClassNameA(c, cls, sizeof cls);
        if (_stricmp(cls, "Button") == 0 && IsWindowVisible(c)) return c;
    }
    return NULL;
}

void send_input(INPUT& in) { SendInput(1, &in, sizeof in); }

// A colour cut to a 6x6x6 cube, for pictures with more colours than a palette holds.
DWORD cube_colour(DWORD c) {
    DWORD out = 0;
    // Rounds each channel to the nearest multiple of 51: 100 becomes (100 + 25) / 51 * 51 = 102,
    // and 255 stays 255. Six levels per channel make 216 colours at most, so the second encoding
    // always fits into 256.
    for (int shift = 0; shift < 24; shift += 8) out |= ((((c >> shift) & 0xFF) + 25) / 51 * 51) << shift;
    return out;
}

// Run-length coding of 8-bit palette indices, bottom row first; false when the
// picture needs more than 256 colours.
bool encode_rle8(const std::vector<DWORD>& pixels, int w, int h, bool cube, std::vector<DWORD>& palette,
                 std::vector<unsigned char>& data) {
    // A failed first pass leaves both vectors partly filled, and write_bmp passes the same ones
    // again.
    palette.clear();
    data.clear();
    for (int y = 0; y < h; ++y) {
        const DWORD* row = &pixels[static_cast<size_t>(y) * w];
        for (int x = 0; x < w;) {
            const DWORD colour = cube ? cube_colour(row[x] & 0xFFFFFF) : row[x] & 0xFFFFFF;
            // The count is stored in one byte, hence the cap: 300 equal pixels become runs of 255
            // and 45. Runs compare the uncut colours, so with the cube two neighbouring runs may
            // carry the same index, which is still valid.
            int run = 1;
            while (x + run < w && run < 255 && (row[x + run] & 0xFFFFFF) == (row[x] & 0xFFFFFF)) ++run;
            size_t index = 0;
            while (index < palette.size() && palette[index] != colour) ++index;
            if (index == palette.size()) {
                // An index has to fit into one byte, so a 257th colour ends the attempt.
                if (palette.size() == 256) return false;
                palette.push_back(colour);
            }
            data.push_back(static_cast<unsigned char>(run));
            data.push_back(static_cast<unsigned char>(index));
            x += run;
        }
        // A zero count introduces an escape: 0,0 ends a row and 0,1 ends the bitmap, which
        // replaces the row end after the last row.
        data.push_back(0);
        data.push_back(y + 1 == h ? 1 : 0);
    }
    return true;
}

// Writes the pixels as an 8-bit run-length bitmap: a dialog has few colours, and one
// with more (an icon's shades) is cut to a colour cube.
bool write_bmp(const std::string& path, HDC dc, HBITMAP bmp, int w, int h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height asks for the bottom row first, the order that run-length bitmaps require.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so w * h values hold the whole picture.
    std::vector<DWORD> pixels(static_cast<size_t>(w) * h);
    if (!GetDIBits(dc, bmp, 0, h, pixels.data(), &bi, DIB_RGB_COLORS)) return false;
    std::vector<DWORD> palette;
    std::vector<unsigned char> data;
    if (!encode_rle8(pixels, w, h, false, palette, data)) encode_rle8(pixels, w, h, true, palette, data);

    BITMAPINFOHEADER ih = bi.bmiHeader;
    ih.biBitCount = 8;
    ih.biCompression = BI_RLE8;
    ih.biClrUsed = static_cast<DWORD>(palette.size());
    ih.biSizeImage = static_cast<DWORD>(data.size());
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    // The pixel data follow both headers and the palette: with 10 colours that is 14 + 40 + 40 =
    // 94.
    fh.bfOffBits = static_cast<DWORD>(sizeof fh + sizeof ih + palette.size() * sizeof(DWORD));
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(data.size());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    // A pixel 0x00RRGGBB lies in memory as blue, green, red, zero, which is the layout of a
    // palette entry.
    fwrite(palette.data(), sizeof(DWORD), palette.size(), f);
    fwrite(data.data(), 1, data.size(), f);
    return fclose(f) == 0;
}

}  // namespace

WizardUi::WizardUi(DWORD ui_thread, const std::string& shot_prefix)
    : ui_thread_(ui_thread), shot_prefix_(shot_prefix) {}

bool WizardUi::waitDialog(unsigned timeout_ms) {
    const bool found = wait_until(
        [this] {
            Search s;
            EnumThreadWindows(ui_thread_, find_window, reinterpret_cast<LPARAM>(&s));
            // Stored before findMessageBox runs, which looks for boxes owned by dialog_. While it
            // is NULL, the && below keeps that search from running.
            dialog_ = s.found;
            return dialog_ && (IsWindowVisible(dialog_) || findMessageBox());
        },
        timeout_ms);
    // Once the dialog's thread answers, its set-up is over and its loop runs.
    DWORD_PTR answer = 0;
    // timeout_ms applies to the search and again to this answer, so the call may take about twice
    // as long.
    return found && SendMessageTimeoutA(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, timeout_ms, &answer) != 0;
}

std::string WizardUi::text(int id) const { return window_text(item(id)); }
std::string WizardUi::title() const { return window_text(dialog_); }

// x and y count from the control's client corner. The colour is read from the screen, so a window
// lying over the control would be read instead.
COLORREF WizardUi::pixel(int id, int x, int y) const {
    POINT p = {x, y};
    ClientToScreen(item(id), &p);
    HDC screen = GetDC(NULL);
    const COLORREF c = GetPixel(screen, p.x, p.y);
    ReleaseDC(NULL, screen);
    return c;
}

// GetFocus would report only on the calling thread, so the focus is asked of the dialog's thread.
// 0 means no focus or no answer.
int WizardUi::focusId() const {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(ui_thread_, &info) || !info.hwndFocus) return 0;
    return GetDlgCtrlID(info.hwndFocus);
}

HWND WizardUi::findMessageBox() const {
    Search s;
    s.owner = dialog_;
    EnumThreadWindows(ui_thread_, find_window, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

void WizardUi::clickAt(HWND window) {
    // Input goes to the foreground window: a new window may not be it yet.
    HWND root = GetAncestor(window, GA_ROOT);
    // The result is not checked: after 3 seconds the click is sent anyway.
    wait_until(
        [root] {
            if (GetForegroundWindow() == root) return true;
            SetForegroundWindow(root);
            return false;
        },
        3000);
    RECT r;
    GetWindowRect(window, &r);
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    // Absolute mouse positions divide the primary screen into 65536 steps, and sx / 2 rounds the
    // division. On a screen 1920 wide, the centre 960 gives (960 * 65536 + 960) / 1920 = 32768.
    in.mi.dx = ((r.left + r.right) / 2 * 65536 + sx / 2) / sx;
    in.mi.dy = ((r.top + r.bottom) / 2 * 65536 + sy / 2) / sy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send_input(in);
    // Without the move flag the button acts where the cursor already is, so the move has to be
    // sent first.
    in.mi.dwFlags = MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_ABSOLUTE;
    send_input(in);
    in.mi.dwFlags = MOUSEEVENTF_LEFTUP | MOUSEEVENTF_ABSOLUTE;
    send_input(in);
}

void WizardUi::key(WORD vk, bool down) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    send_input(in);
}

// Sends the character itself in place of a key, so the result does not depend on the keyboard
// layout.
void WizardUi::unicodeChar(wchar_t c) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = c;
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    send_input(in);
    in.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    send_input(in);
}

void WizardUi::report(HWND control, const char* what) const {
    RECT r;
    GetWindowRect(control, &r);
    // Input lands on whatever is in front or under the cursor, so the report names those windows
    // beside the control that was meant.
    POINT centre = {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, cursor;
    GetCursorPos(&cursor);
    HWND under = WindowFromPoint(centre), fg = GetForegroundWindow();
    char under_cls[32] = {}, fg_cls[32] = {};
    GetClassNameA(under, under_cls, sizeof under_cls);
    GetClassNameA(fg, fg_cls, sizeof fg_cls);
    fprintf(stderr,
            "input problem at control %d: %s; it shows '%s'; focus %d; foreground %p %s '%s' (dialog %p); "
            "under the centre (%ld,%ld) %p %s id %d; cursor (%ld,%ld)\n",
            GetDlgCtrlID(control), what, window_text(control).c_str(), focusId(), static_cast<void*>(fg), fg_cls,
            window_text(fg).c_str(), static_cast<void*>(dialog_), centre.x, centre.y, static_cast<void*>(under),
            under_cls, GetDlgCtrlID(under), cursor.x, cursor.y);
}

void WizardUi::click(int id) {
    HWND w = item(id);
    if (w) clickAt(w);
}

bool WizardUi::type(int id, const std::string& text) {
    HWND edit = item(id);
    if (!edit) return false;
    bool focused = false;
    // Keys go to the focused control, so nothing is typed until this one has the focus. There are
    // up to three clicks, each with 3 seconds to take effect.
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        clickAt(edit);
        focused = wait_until([&] { return focusId() == id; }, 3000);
    }
    if (!focused) {
        report(edit, "no focus");
        return false;
    }
    // Select everything; what is typed then replaces it.
    press(VK_END);
    key(VK_SHIFT, true);
    press(VK_HOME);
    key(VK_SHIFT, false);
    // With no characters to replace the selection, it has to be deleted explicitly.
    if (text.empty()) {
        press(VK_DELETE);
    }
    // The cast keeps bytes above 0x7F from being sign-extended: 0xE9 is sent as 0x00E9, not
    // 0xFFE9.
    for (char c : text) unicodeChar(static_cast<unsigned char>(c));
    // What the edit can take of it.
    const size_t limit = static_cast<size_t>(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0));
    // With a limit of 4, typing "12345" is expected to leave "1234".
    const std::string expected = text.substr(0, limit);
    if (wait_until([&] { return window_text(edit) == expected; }, 10000)) return true;
    report(edit, "text not taken");
    return false;
}

// Reads and photographs the box before clicking, since it is gone afterwards. If none appears in
// time, the result comes back with shown still false.
MessageBoxSeen WizardUi::closeMessageBox(unsigned timeout_ms) {
    MessageBoxSeen seen;
    HWND box = NULL;
    if (!wait_until([&] { return (box = findMessageBox()) != NULL; }, timeout_ms)) return seen;
    // Let it draw before the picture.
    Sleep(150);
    seen.shown = true;
    seen.caption = window_text(box);
    seen.text = box_text(box);
    RECT dr, br, both;
    GetWindowRect(dialog_, &dr);
    GetWindowRect(box, &br);
    // The picture covers the dialog and the box together, wherever the box lies.
    UnionRect(&both, &dr, &br);
    shoot(both, "box");
    if (HWND button = box_button(box)) clickAt(button);
    // Waiting for the window to vanish keeps the next call from finding the same box again.
    wait_until([&] { return !IsWindow(box); }, 5000);
    return seen;
}

// A true result always takes the full time, while a box ends the wait early with false.
bool WizardUi::noMessageBox(unsigned ms) {
    return !wait_until([&] { return findMessageBox() != NULL; }, ms);
}

bool WizardUi::waitClosed(unsigned timeout_ms) {
    return wait_until([&] { return !IsWindow(dialog_); }, timeout_ms);
}

// Opens the list, goes to its first entry and steps down index times, so index counts from 0. An
// index past the end never becomes the selection and gives false after the last wait.
bool WizardUi::choose(int id, int index) {
    HWND combo = item(id);
    if (!combo) return false;
    clickAt(combo);
    if (!wait_until([&] { return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }, 5000)) return false;
    press(VK_HOME);
    for (int i = 0; i < index; ++i) press(VK_DOWN);
    press(VK_RETURN);
    return wait_until([&] { return selection(id) == index && !SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0); },
                      5000);
}

int WizardUi::selection(int id) const { return static_cast<int>(SendMessageA(item(id), CB_GETCURSEL, 0, 0)); }
int WizardUi::entries(int id) const { return static_cast<int>(SendMessageA(item(id), CB_GETCOUNT, 0, 0)); }

void WizardUi::press(WORD vk) {
    key(vk, true);
    key(vk, false);
}

void WizardUi::screenshot(const std::string& step) {
    // A script may already have closed the dialog, and then there is nothing to picture.
    if (!IsWindow(dialog_)) return;
    RECT r;
    GetWindowRect(dialog_, &r);
    shoot(r, step);
}

void WizardUi::shoot(const RECT& r, const std::string& step) {
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    // GetDIBits requires a bitmap that is not selected into a device context, so it is taken out
    // before write_bmp reads it.
    SelectObject(mem, old);
    char name[64];
    // screenshot and closeMessageBox share this counter, and the two digits keep the files sorted
    // in the order they were taken.
    snprintf(name, sizeof name, "_%02d_%s.bmp", ++shot_count_, step.c_str());
    write_bmp(shot_prefix_ + name, mem, bmp, w, h);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
}

}  // namespace kvpiui
