/*
 * Loads the engine, binds its exports into one shared table and gives the tests a fixture around
 * it. Each test starts the engine and adds the recording hook in SetUp; the hook then appends to
 * one event list, which the query helpers read. Events arrive while the test calls an export or
 * pumps the loop, and TearDown shuts the engine down and empties the list for the next test. A
 * listener registered at program start saves the screen when a test fails.
 */
#include "kvpd_driver.h"

#include "kvtest_support.h"

namespace {

KVPDDriver s_driver;
bool s_bound = false;
std::vector<KVPDEvent> s_events;

}  // namespace

const std::vector<std::string>& kvpd_names() {
    static const std::vector<std::string> names = {
#define KVPD_DRIVER_NAME(name, params, args) #name,
        KVPD_TABLE(KVPD_DRIVER_NAME)
#undef KVPD_DRIVER_NAME
    };
    return names;
}

// A name the module does not export leaves its slot null and is not counted, so the caller must
// compare the result with the size of the table.
int kvpd_bind_all(HMODULE module, KVPDDriver* out) {
    int bound = 0;
#define KVPD_DRIVER_BIND(name, params, args)                                       \
    out->name = reinterpret_cast<decltype(out->name)>(                             \
        reinterpret_cast<void*>(GetProcAddress(module, #name)));                  \
    if (out->name) ++bound;
    KVPD_TABLE(KVPD_DRIVER_BIND)
#undef KVPD_DRIVER_BIND
    return bound;
}

// Until all 40 names are bound, each call tries again and may return a table with null slots;
// SetUp checks for that before it calls anything.
const KVPDDriver& kvpd() {
    if (!s_bound) {
        HMODULE module = LoadLibraryA("kvpdfwin");
        if (module && kvpd_bind_all(module, &s_driver) == 40) s_bound = true;
    }
    return s_driver;
}

int __stdcall kvpd_record(int hDlg, int ev, int pdata) {
    // pdata is read as a text pointer for message events alone. The text is copied into the event,
    // so it outlives the hook call.
    const char* text = ev == KVPD_EV_MESSAGE && pdata ? reinterpret_cast<const char*>(pdata) : "";
    s_events.push_back({hDlg, ev, text});
    return 0;
}

std::vector<KVPDEvent>& kvpd_events() { return s_events; }

std::vector<int> kvpd_events_of(int hDlg) {
    std::vector<int> evs;
    for (const KVPDEvent& e : s_events)
        if (e.hDlg == hDlg) evs.push_back(e.ev);
    return evs;
}

int kvpd_count_of(int hDlg, int ev) {
    int n = 0;
    for (const KVPDEvent& e : s_events)
        if (e.hDlg == hDlg && e.ev == ev) ++n;
    return n;
}

// One pass with a cursor into `wanted`: for wanted {5, 6} and seen {1, 5, 1, 6} it goes 0, 1, 1, 2
// and the result is true. An empty `wanted` is true for any input.
bool kvpd_in_order(const std::vector<int>& seen, const std::vector<int>& wanted) {
    size_t at = 0;
    for (int ev : seen)
        if (at < wanted.size() && ev == wanted[at]) ++at;
    return at == wanted.size();
}

void kvpd_pump(unsigned ms) {
    const UINT_PTR timer = SetTimer(NULL, 0, 10, NULL);
    kvpd().kvpd_main(0, ms, 0);
    KillTimer(NULL, timer);
}

// A quit message left in the thread's queue could end the message loop of the next test.
void kvpd_drain_quit() {
    MSG msg;
    while (PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

void EngineTest::SetUp() {
    ASSERT_NE(nullptr, kvpd().kvpd_init) << "kvpdfwin did not bind";
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_init(50));
    kvpd_hook out = NULL;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_add_hook(kvpd_record, &out));
    s_events.clear();
}

// Runs even when SetUp failed, hence the check for a null slot. The list is cleared last because
// kvpd_exit itself sends destroy events to the hook.
void EngineTest::TearDown() {
    if (kvpd().kvpd_exit) kvpd().kvpd_exit();
    kvpd_drain_quit();
    s_events.clear();
}

int EngineTest::create(int style, int parent) {
    // Static, so titles stay unique across all tests in the program and window_of cannot find
    // another test's dialog.
    static int serial = 0;
    const std::string title = "kvpd test " + std::to_string(++serial);
    int id = 0;
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_create(parent, style, NULL, NULL, title.c_str(), "movie.swf", &id));
    EXPECT_GT(id, 0);
    titles_[id] = title;
    return id;
}

HWND EngineTest::window_of(int hDlg) {
    // The engine's dialogs are top-level "#32770" windows titled as created.
    auto it = titles_.find(hDlg);
    return it == titles_.end() ? NULL : FindWindowA("#32770", it->second.c_str());
}

int EngineTest::state(int hDlg) {
    int bits = -1;
    return kvpd().kvpd_get_state(hDlg, &bits) == KVPD_OK ? bits : -1;
}

namespace {

// Saves the screen as a 24-bit BMP file.
bool save_screen(const std::string& path) {
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(NULL);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height stores the rows bottom up, the order a BMP file uses, so the bits can be
    // written unchanged.
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* bits = NULL;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
    bool ok = false;
    if (dib) {
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        SelectObject(mem, old);
        // GDI may batch drawing; the flush completes it before the bits are read directly.
        GdiFlush();
        // Rows are padded to a multiple of four bytes: a width of 1366 gives 4098 bytes of pixels
        // and a stride of 4100.
        const DWORD stride = ((w * 3 + 3) & ~3), size = stride * h;
        BITMAPFILEHEADER fh = {};
        fh.bfType = 0x4D42;
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + size;
        std::string data(reinterpret_cast<const char*>(&fh), sizeof fh);
        data.append(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
        data.append(static_cast<const char*>(bits), size);
        ok = kvtest::write_file(path, data);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(NULL, screen);
    return ok;
}

// A failed test leaves a picture of the screen beside the test program.
class ScreenshotOnFailure : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!info.result()->Failed()) return;
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        // Suite names can contain a slash, which a file name cannot: "A/0.B" becomes "A_0.B".
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
        save_screen(kvtest::self_dir() + name + ".bmp");
    }
};

// The initialiser runs before main, so the listener is in place for the first test. The listener
// list owns the object and deletes it.
const bool s_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
    return true;
}();

}  // namespace
