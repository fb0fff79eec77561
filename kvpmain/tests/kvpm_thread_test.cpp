// The worker thread base: waiting, stopping and threads that fail.
#include "kvpm_thread.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Two small workers, one that polls stopRequested and one whose run throws, exercise start,
// resume, waitStop and stop through their return values and timing.
class Idle : public KVPMThread {
public:
    void run() override {
        while (!stopRequested()) Sleep(1);
    }
    // Stopping here ends the thread while the derived object still exists; in the base destructor
    // run would no longer be Idle's.
    ~Idle() override { stop(); }
};

class Throwing : public KVPMThread {
public:
    void run() override { throw std::runtime_error("worker failed"); }
    ~Throwing() override { stop(); }
};

TEST(WorkerThread, WaitWithoutThreadTimesOutThenRefusesASecondWait) {
    Idle t;
    // 258 is the Win32 WAIT_TIMEOUT value.
    EXPECT_EQ(258, t.waitStop(1000));
    EXPECT_EQ(-1, t.waitStop(1000));
    EXPECT_FALSE(t.stop());
}

TEST(WorkerThread, StopEndsARunningThreadOnce) {
    Idle t;
    ASSERT_TRUE(t.start());
    EXPECT_FALSE(t.start());
    t.resume();
    EXPECT_TRUE(t.stop());
    EXPECT_FALSE(t.stop());
}

TEST(WorkerThread, StopEndsAThreadThatWasNeverResumed) {
    Idle t;
    ASSERT_TRUE(t.start());
    const DWORD begin = GetTickCount();
    EXPECT_TRUE(t.stop());
    EXPECT_LT(GetTickCount() - begin, 5000u);
}

TEST(WorkerThread, AThreadWhoseRunThrowsEndsAndStopsAtOnce) {
    Throwing t;
    ASSERT_TRUE(t.start());
    t.resume();
    Sleep(50);
    // Timed after the pause, so it measures stop alone on a thread that has already thrown.
    const DWORD begin = GetTickCount();
    EXPECT_TRUE(t.stop());
    EXPECT_LT(GetTickCount() - begin, 1000u);
}

}  // namespace
