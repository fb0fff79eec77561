// Costs of engine dialogs under Wine: from creating a 240 x 420 dialog to its
// first tick with the movie loaded, and one full paint of the movie with a key
// colour and with a window region (and the region's building).
// Run by scripts/run-bench.sh, or by hand: kvpd_bench.exe [rounds]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kvpdfw_flash.h"
#include "kvpdfw_impl.h"
#include "kvtest_support.h"

namespace {

const int W = 240, H = 420;

double s_first_tick = 0;
int s_ticked = 0;

// Keeps only the first tick after s_ticked was cleared. The time is taken inside the hook, so the
// way back to the message loop is not counted.
int __stdcall on_event(int hDlg, int ev, int) {
    if (ev == KVPD_EV_TICK && s_ticked == 0) {
        s_first_tick = kvtest::seconds_now();
        s_ticked = hDlg;
    }
    return 0;
}

struct Stats {
    double median, best;
};

// Takes a copy, so sorting leaves the caller's order alone. It needs at least one sample. An even
// count gives the upper of the two middle values: 20 samples give index 10, the eleventh smallest.
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return Stats{ms[ms.size() / 2], ms.front()};
}

// NULL when creation fails or the id found is not a FlashDialog. The resize does not show the
// window, so a hidden dialog stays hidden.
FlashDialog* open(int style, const std::string& movie) {
    int id = 0;
    if (KVPDEngine::create(0, style, NULL, NULL, "bench", movie.c_str(), &id) != KVPD_OK) return NULL;
    FlashDialog* d = dynamic_cast<FlashDialog*>(KVPDEngine::find(id));
    if (d) SetWindowPos(d->window(), NULL, 100, 100, W, H, SWP_NOZORDER | SWP_NOACTIVATE);
    return d;
}

void pump_until(const double until) {
    MSG m;
    while (kvtest::seconds_now() < until) {
        while (PeekMessage(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        // Waits at most 1 ms for input, so the deadline is tested even when no message comes,
        // without a busy loop.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 1, QS_ALLINPUT);
    }
}

// kvpd_create to the first KVPD_EV_TICK, a hidden dialog each round.
Stats first_tick(const std::string& movie, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        // Cleared before the dialog exists; otherwise the tick of the previous round would end
        // this one at once.
        s_ticked = 0;
        const double start = kvtest::seconds_now();
        FlashDialog* d = open(0, movie);
        if (!d) break;
        MSG m;
        while (!s_ticked && kvtest::seconds_now() - start < 10 && GetMessage(&m, NULL, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (s_ticked) ms.push_back((s_first_tick - start) * 1000);
        d->destroy();
    }
    // No sample gives -1 for both values, because stats cannot take an empty vector.
    return ms.empty() ? Stats{-1, -1} : stats(ms);
}

// One paint of the whole host window, delivered at once.
Stats paint(FlashDialog* d, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const double start = kvtest::seconds_now();
        // RDW_UPDATENOW has WM_PAINT handled before the call returns, and GdiFlush pushes out
        // batched drawing, so both fall inside the measured time.
        RedrawWindow(d->host(), NULL, NULL, RDW_INVALIDATE | RDW_UPDATENOW);
        GdiFlush();
        ms.push_back((kvtest::seconds_now() - start) * 1000);
    }
    return stats(ms);
}

// Times a whole undeferred update, which includes applying the style, not the region alone.
Stats region_build(FlashDialog* d, int rounds) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        const double start = kvtest::seconds_now();
        d->update(false);
        ms.push_back((kvtest::seconds_now() - start) * 1000);
    }
    return stats(ms);
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, so such an argument runs one round; stats then
    // still has a sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const std::string movie = KVPD_BENCH_MOVIE;
    if (KVPDEngine::init(50) != KVPD_OK) {
        printf("engine did not start\n");
        return 1;
    }
    kvpd_hook out = NULL;
    KVPDEngine::addHook(on_event, &out);

    const Stats tick = first_tick(movie, rounds);
    printf("kvpd_create of a %dx%d dialog to its first tick (tick 50 ms), %d rounds: median %.1f ms, best %.1f ms\n",
           W, H, rounds, tick.median, tick.best);

    // The two dialogs differ only in the region bit, so their paint times can be compared.
    FlashDialog* key = open(KVPD_STYLE_COLORKEY | KVPD_STYLE_NODEFER, movie);
    FlashDialog* region = open(KVPD_STYLE_COLORKEY | KVPD_STYLE_REGION | KVPD_STYLE_NODEFER, movie);
    if (!key || !region) {
        printf("dialogs not made\n");
        return 1;
    }
    key->setKeyColor(RGB(0x1E, 0x2A, 0x38));
    region->setKeyColor(RGB(0x1E, 0x2A, 0x38));
    ShowWindow(key->window(), SW_SHOWNOACTIVATE);
    ShowWindow(region->window(), SW_SHOWNOACTIVATE);
    // Half a second of messages lets both windows appear and start their movies before anything is
    // timed.
    pump_until(kvtest::seconds_now() + 0.5);
    const Stats pk = paint(key, rounds * 5), pr = paint(region, rounds * 5);
    printf("one full paint through the back buffer, %d paints: key colour median %.2f ms (best %.2f), "
           "region median %.2f ms (best %.2f)\n",
           rounds * 5, pk.median, pk.best, pr.median, pr.best);
    const Stats rb = region_build(region, rounds);
    printf("immediate update with the region cut from the movie, %d rounds: median %.2f ms, best %.2f ms\n", rounds,
           rb.median, rb.best);
    // A median of 75 ms gives 1.50.
    printf("ratio: create to first tick, median %.2f times the 50 ms tick period\n", tick.median / 50.0);
    printf("ratio: full paint with a window region, median %.2f times the paint with a key colour\n",
           pr.median / pk.median);
    printf("ratio: update with the region cut, median %.2f times the paint with a key colour\n",
           rb.median / pk.median);
    KVPDEngine::exit();
    return 0;
}
