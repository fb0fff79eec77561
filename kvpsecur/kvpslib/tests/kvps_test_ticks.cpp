/*
 * A process-wide atomic counter stands in for the clock's tick source, so any thread reads the
 * time the test last set.
 */
#include "kvps_test_ticks.h"

#include <atomic>

#include "kvpsschedsvr.h"

namespace {
std::atomic<DWORD> g_ticks{0};
DWORD WINAPI test_ticks() { return g_ticks.load(); }
}  // namespace

FakeTicks::FakeTicks(DWORD start) {
    g_ticks = start;
    kvps_clock::instance().set_tick_source(test_ticks);
}

FakeTicks::~FakeTicks() { kvps_clock::instance().set_tick_source(nullptr); }

void FakeTicks::advance(DWORD ms) { g_ticks += ms; }
