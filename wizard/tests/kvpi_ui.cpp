#include "kvpi_ui.h"

#include "kvpi_resource.h"

#include <cstdio>
#include <vector>

namespace kvpiui {

namespace {

std::string window_text(HWND w) {
    if (!w) return std::string();
    const int n = GetWindowTextLengthA(w);
    std::vector<char> buf(n + 1);
    const int got = GetWindowTextA(w, buf.data(), n + 1);
    return std::string(buf.data(), got > 0 ? got : 0);
}

bool is_dialog_class(HWND w) {
    char cls[16] = {};
    GetClassNameA(w, cls, sizeof cls);
    return strcmp(cls, "#32770") == 0;
}

struct Search {
    HWND found = NULL;
    HWND owner = NULL;  // NULL: the wizard itself; else a box owned by it
};

BOOL CALLBACK find_window(HWND w, LPARAM lp) {
    Search* s = reinterpret_cast<Search*>(lp);
    if (!IsWindowVisible(w) || !is_dialog_class(w)) return TRUE;
    const bool wizard = GetDlgItem(w, KVPI_IDC_NEXT) != NULL;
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
        if (t.size() > best.size()) best = t;
    }
    return best;
}

HWND box_button(HWND box) {
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        char cls[16] = {};
        GetClassNameA(c, cls, sizeof cls);
        if (_stricmp(cls, "Button") == 0 && IsWindowVisible(c)) return c;
    }
    return NULL;
}

void send_input(INPUT& in) { SendInput(1, &in, sizeof in); }

// Writes the pixels as a 24-bit bottom-up bitmap file.
bool write_bmp(const std::string& path, HDC dc, HBITMAP bmp, int w, int h) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    const int stride = (w * 3 + 3) & ~3;
    std::vector<unsigned char> pixels(static_cast<size_t>(stride) * h);
    if (!GetDIBits(dc, bmp, 0, h, pixels.data(), &bi, DIB_RGB_COLORS)) return false;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    fwrite(pixels.data(), 1, pixels.size(), f);
    return fclose(f) == 0;
}

}  // namespace

WizardUi::WizardUi(DWORD ui_thread, const std::string& shot_prefix)
    : ui_thread_(ui_thread), shot_prefix_(shot_prefix) {}

bool WizardUi::waitDialog(unsigned timeout_ms) {
    return wait_until(
        [this] {
            Search s;
            EnumThreadWindows(ui_thread_, find_window, reinterpret_cast<LPARAM>(&s));
            dialog_ = s.found;
            return dialog_ != NULL;
        },
        timeout_ms);
}

std::string WizardUi::text(int id) const { return window_text(item(id)); }
std::string WizardUi::title() const { return window_text(dialog_); }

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
    RECT r;
    GetWindowRect(window, &r);
    SetForegroundWindow(GetAncestor(window, GA_ROOT));
    const int sx = GetSystemMetrics(SM_CXSCREEN), sy = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = ((r.left + r.right) / 2 * 65536 + sx / 2) / sx;
    in.mi.dy = ((r.top + r.bottom) / 2 * 65536 + sy / 2) / sy;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    send_input(in);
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

void WizardUi::unicodeChar(wchar_t c) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = c;
    in.ki.dwFlags = KEYEVENTF_UNICODE;
    send_input(in);
    in.ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    send_input(in);
}

void WizardUi::click(int id) {
    HWND w = item(id);
    if (w) clickAt(w);
}

bool WizardUi::type(int id, const std::string& text) {
    HWND edit = item(id);
    if (!edit) return false;
    clickAt(edit);
    if (!wait_until([&] { return focusId() == id; }, 5000)) return false;
    // Select everything; what is typed then replaces it.
    key(VK_END, true);
    key(VK_END, false);
    key(VK_SHIFT, true);
    key(VK_HOME, true);
    key(VK_HOME, false);
    key(VK_SHIFT, false);
    if (text.empty()) {
        key(VK_DELETE, true);
        key(VK_DELETE, false);
    }
    for (char c : text) unicodeChar(static_cast<unsigned char>(c));
    return wait_until([&] { return window_text(edit) == text; }, 5000);
}

MessageBoxSeen WizardUi::closeMessageBox(unsigned timeout_ms) {
    MessageBoxSeen seen;
    HWND box = NULL;
    if (!wait_until([&] { return (box = findMessageBox()) != NULL; }, timeout_ms)) return seen;
    // Let it draw before the picture.
    Sleep(150);
    seen.shown = true;
    seen.caption = window_text(box);
    seen.text = box_text(box);
    screenshot("box");
    if (HWND button = box_button(box)) clickAt(button);
    wait_until([&] { return !IsWindow(box); }, 5000);
    return seen;
}

bool WizardUi::noMessageBox(unsigned ms) {
    return !wait_until([&] { return findMessageBox() != NULL; }, ms);
}

bool WizardUi::waitClosed(unsigned timeout_ms) {
    return wait_until([&] { return !IsWindow(dialog_); }, timeout_ms);
}

void WizardUi::screenshot(const std::string& step) {
    if (!IsWindow(dialog_)) return;
    RECT r;
    GetWindowRect(dialog_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return;
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(mem, old);
    char name[32];
    snprintf(name, sizeof name, "_%02d_%s.bmp", ++shot_count_, step.c_str());
    write_bmp(shot_prefix_ + name, mem, bmp, w, h);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
}

}  // namespace kvpiui
