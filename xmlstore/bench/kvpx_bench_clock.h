// The clock of the store's benchmarks.
#ifndef KVPX_BENCH_CLOCK_H
#define KVPX_BENCH_CLOCK_H

#include <windows.h>

// Seconds from the performance counter.
inline double seconds_now() {
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

#endif
