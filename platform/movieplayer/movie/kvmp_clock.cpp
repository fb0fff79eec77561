// Clock seam, running-time text and the repaint ticker.
#include "kvmp_clock.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "com/kvmp_com.h"

namespace {

long long real_clock() { return (long long)std::time(nullptr); }

KVMPClockFn g_clock = real_clock;

// Thread timers carry no pointer of ours: their ids find the tickers. Timers are
// made and delivered on the thread of the control, which owns its players.
std::map<UINT_PTR, KVMPTicker*>& tickers() {
    static std::map<UINT_PTR, KVMPTicker*> m;
    return m;
}

}  // namespace

void kvmp_set_clock(KVMPClockFn clock) { g_clock = clock ? clock : real_clock; }

long long kvmp_now() { return g_clock(); }

std::string kvmp_elapsed(const std::string& since, long long epoch) {
    long long start = std::atoll(since.c_str());
    if (start == 0) return std::string();
    long long t = kvmp_now() - epoch - start;
    if (t < 0) t = 0;
    char text[32];
    if (t >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", t / 3600, (int)(t / 60 % 60), (int)(t % 60));
    else
        std::snprintf(text, sizeof text, "%d:%02d", (int)(t / 60), (int)(t % 60));
    return text;
}

void KVMPTicker::run(bool on) {
    if (on == running()) return;
    if (on) {
        timer_ = SetTimer(nullptr, 0, 1000, on_timer);
        if (timer_) tickers()[timer_] = this;
        return;
    }
    KillTimer(nullptr, timer_);
    tickers().erase(timer_);
    timer_ = 0;
}

void CALLBACK KVMPTicker::on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    kvmp_guard_wnd([&]() -> LRESULT {
        auto it = tickers().find(id);
        if (it != tickers().end() && it->second->tick_) it->second->tick_();
        return 0;
    });
}
