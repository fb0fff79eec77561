// The proxy's clock under a test's control.
#ifndef KVPS_TEST_TICKS_H
#define KVPS_TEST_TICKS_H

#include <windows.h>

// Injects the test's tick counter for its life; the system's comes back afterwards.
class FakeTicks {
public:
    explicit FakeTicks(DWORD start);
    ~FakeTicks();
    FakeTicks(const FakeTicks&) = delete;
    FakeTicks& operator=(const FakeTicks&) = delete;
    void advance(DWORD ms);
};

#endif
