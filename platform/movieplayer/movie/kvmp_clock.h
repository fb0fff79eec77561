// The movie's clock: the wall time that $(elapsed:name) counts from (a seam for
// tests), the running time's text, and the once-a-second repaint while a shown
// text holds a running time.
#ifndef KVMP_CLOCK_H
#define KVMP_CLOCK_H

#include <windows.h>

#include <functional>
#include <string>

// Seconds since 1970 (UTC); tests set their own clock, nullptr restores the real one.
using KVMPClockFn = long long (*)();
void kvmp_set_clock(KVMPClockFn clock);
long long kvmp_now();

// The time since the moment `since` (seconds after `epoch`, itself seconds since
// 1970) as "M:SS", or "H:MM:SS" from one hour; "" when `since` is empty or 0.
std::string kvmp_elapsed(const std::string& since, long long epoch);

// Calls its callback once a second on the creating thread while running; the
// thread's message loop delivers it.
class KVMPTicker {
public:
    explicit KVMPTicker(std::function<void()> tick) : tick_(std::move(tick)) {}
    ~KVMPTicker() { run(false); }
    KVMPTicker(const KVMPTicker&) = delete;
    KVMPTicker& operator=(const KVMPTicker&) = delete;
    void run(bool on);
    bool running() const { return timer_ != 0; }

private:
    static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD);
    std::function<void()> tick_;
    UINT_PTR timer_ = 0;
};

#endif
