// Cost of one Draw of a dialog-sized movie: a 240 x 420 stage with about 60
// elements (labels, buttons, shapes, fields, a slider and a 20-row list) drawn
// at 1:1 into a memory bitmap, as a host that double-buffers paints it. The
// reference of the same run: bare GDI work for as many elements (a filled, framed
// rectangle and a one-line text each) and the list's rows, into the same bitmap.
// Run by scripts/run-bench.sh, or by hand: kvpmovie_draw_bench.exe [draws]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvmp_test_host.h"

namespace {

// Builds the movie as text, one element per line. main counts the elements by line breaks, so any
// added line that is not an element changes the correction there.
std::string bench_movie() {
    std::string m = "stage width=240 height=420 background=#1E2A38\n"
                    "font name=title face=\"Arial\" size=16 bold=yes\n"
                    "font name=body face=\"Arial\" size=12\n"
                    "rect x=0 y=0 w=240 h=40 fill=#2F4F6F\n"
                    "label x=10 y=0 w=220 h=40 text=\"Bench\" font=title color=#FFFFFF\n"
                    "field id=number x=10 y=48 w=160 h=24 var=number number=yes font=body fill=#FFFFFF border=#607080\n"
                    "field id=name x=10 y=76 w=160 h=24 var=name font=body fill=#FFFFFF border=#607080\n"
                    "list id=calls x=10 y=104 w=220 h=200 rowheight=10 row=\"$(name) $(number)\" font=body "
                    "color=#E0E8F0 fill=#24303E border=#607080\n"
                    "slider id=vol x=10 y=308 w=220 h=12 var=volume fill=#607080 thumb=#E0E8F0\n";
    for (int i = 0; i < 16; ++i) {
        // A grid of four columns and four rows: button 5 lands at x = 10 + 56 = 66 and y = 324 +
        // 24 = 348.
        int x = 10 + (i % 4) * 56, y = 324 + (i / 4) * 24;
        m += "button id=b" + std::to_string(i) + " x=" + std::to_string(x) + " y=" + std::to_string(y) +
             " w=52 h=20 text=\"Key " + std::to_string(i) +
             "\" font=body color=#FFFFFF fill=#2E8B57 hover=#3CB371 border=#1E6B47 radius=3\n";
    }
    // Two columns of ten small labels beside the fields, from y 48 to 98, just above the list at
    // 104. All of them show the status variable.
    for (int i = 0; i < 20; ++i)
        m += "label x=" + std::to_string(176 + (i % 2) * 30) + " y=" + std::to_string(48 + (i / 2) * 5) +
             " w=28 h=5 text=\"$(status)\" font=body color=#C0D0E0\n";
    // Twenty strips at 12-pixel steps span the full width of 240.
    for (int i = 0; i < 20; ++i)
        m += "rect x=" + std::to_string(i * 12) + " y=412 w=10 h=6 fill=#405060 border=#8090A0\n";
    // The rule that fills the list from the call items of a message with this code; bench_rows has
    // to start with the same number.
    m += "on code=2113\n  rows list=calls item=call\nend\n";
    return m;
}

// The message that fills the 20-row list: a code, a name and the XML, separated by commas. The
// attributes name and number are what the list's row template refers to.
std::string bench_rows() {
    std::string xml = "2113,calls.history,<?xml version=\"1.0\"?><calls>";
    for (int i = 0; i < 20; ++i)
        xml += "<call name=\"Contact " + std::to_string(i) + "\" number=\"+4930123456" + std::to_string(i) + "\"/>";
    return xml + "</calls>";
}

double now_ms() {
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    // The start of this clock is arbitrary, so only differences between two readings mean
    // anything.
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

// Milliseconds of the bare GDI reference, one draw.
double bare_gdi_ms(HDC dc, int elements) {
    const double start = now_ms();
    HBRUSH back = CreateSolidBrush(RGB(0x1E, 0x2A, 0x38));
    HBRUSH fill = CreateSolidBrush(RGB(0x2E, 0x8B, 0x57));
    RECT stage = {0, 0, 240, 420};
    FillRect(dc, &stage, back);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < elements; ++i) {
        // Same spacing as the buttons: element 17 gets x 56 and y 96. Row 17 would begin at 408
        // and wraps to 8, but 62 elements end in row 15 at y 360.
        RECT r = {(i % 4) * 56, (i / 4) * 24 % 400, (i % 4) * 56 + 52, (i / 4) * 24 % 400 + 20};
        FillRect(dc, &r, fill);
        FrameRect(dc, &r, back);
        ExtTextOutA(dc, r.left + 2, r.top + 2, ETO_CLIPPED, &r, "Key 12", 6, nullptr);
    }
    for (int row = 0; row < 20; ++row)
        ExtTextOutA(dc, 10, 104 + row * 10, 0, nullptr, "Contact 12 +49301234561", 23, nullptr);
    // GDI batches calls, so without the flush some of the drawing would be carried out after the
    // clock is read.
    GdiFlush();
    DeleteObject(fill);
    DeleteObject(back);
    return now_ms() - start;
}

}  // namespace

int main(int argc, char** argv) {
    // At least ten draws, also when the argument is not a number, as atoi then gives 0. This keeps
    // the sample lists filled for the statistics below.
    int draws = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
    OleInitialize(nullptr);
    char tmp[MAX_PATH];
    GetTempPathA(sizeof tmp, tmp);
    // GetTempPathA ends its result with a backslash, so the file name can be appended directly.
    std::string path = std::string(tmp) + "kvmp_bench.kvm";
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string movie = bench_movie();
    DWORD done = 0;
    WriteFile(f, movie.data(), (DWORD)movie.size(), &done, nullptr);
    CloseHandle(f);

    IKvpMoviePlayer* c = kvmptest::create_through_dll();
    if (!c) {
        printf("kvpmovie.dll not found\n");
        return 1;
    }
    int elements = 0;
    {
        // The inner block destroys the host before the movie file is deleted and OLE is shut down.
        kvmptest::Host host(c, {0, 0, 240, 420});
        // A successful load is not enough: the movie may still have left a message in its error
        // variable.
        if (!host.load(path) || !host.var(KVPMOVIE_VAR_ERROR).empty()) {
            printf("bench movie did not load: %s\n", host.var(KVPMOVIE_VAR_ERROR).c_str());
            return 1;
        }
        // The rows reach the list through the movie's own rule, so the movie must be loaded first.
        host.send(bench_rows());
        kvmptest::set_variable(c, "status", "Ready");
        kvmptest::set_variable(c, "number", "5551234");
        kvmptest::set_variable(c, "volume", "60");
        for (size_t p = movie.find("\n"); p != std::string::npos; p = movie.find("\n", p + 1)) ++elements;
        // 68 lines less these 6 leave 62 elements, the number bare_gdi_ms is asked to match.
        elements -= 6;  // stage, fonts, the rule's three lines

        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // Made from the screen DC: a new memory DC holds a monochrome bitmap, and a bitmap
        // compatible with that would be monochrome too.
        HBITMAP bmp = CreateCompatibleBitmap(screen, 240, 420);
        HGDIOBJ old = SelectObject(dc, bmp);
        IViewObject2* view = nullptr;
        c->QueryInterface(IID_IViewObject2, reinterpret_cast<void**>(&view));
        // As large as the stage, so nothing is scaled.
        RECTL bounds = {0, 0, 240, 420};
        std::vector<double> t, bare;
        for (int i = 0; i < draws + 20; ++i) {
            double start = now_ms();
            view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
            GdiFlush();
            if (i >= 20) t.push_back(now_ms() - start);  // the first draws warm the font caches
            // The reference alternates with the movie's draw, so both meet the same load on the
            // machine. It also runs in the 20 uncounted rounds and warms up likewise.
            const double reference = bare_gdi_ms(dc, elements);
            if (i >= 20) bare.push_back(reference);
        }
        view->Release();
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        std::sort(t.begin(), t.end());
        // The indexes rely on the sort: with 500 draws the median is entry 250 and the 90th
        // percentile entry 450. With ten draws the latter is entry 9, the maximum.
        printf("Draw of a 240x420 stage, %d elements, 20 list rows, 1:1, %d draws: median %.3f ms, "
               "90th percentile %.3f ms, min %.3f ms, max %.3f ms\n",
               elements, draws, t[t.size() / 2], t[t.size() * 9 / 10], t.front(), t.back());
        std::sort(bare.begin(), bare.end());
        printf("bare GDI for as many elements: median %.3f ms\n", bare[bare.size() / 2]);
        // The ratio of the two medians, not the median of the ratios per round. It depends less on
        // the machine's speed than the milliseconds do.
        printf("ratio: draw of the movie, median %.2f times the bare GDI work\n", t[t.size() / 2] / bare[bare.size() / 2]);
    }
    DeleteFileA(path.c_str());
    OleUninitialize();
    return 0;
}
