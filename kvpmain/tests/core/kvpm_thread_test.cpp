// The worker thread base: waiting, stopping and threads that fail; the one-shot
// timer with short intervals, and the auto-save timer over the stand-in store.
#include "kvpm_thread.h"

#include "kvlock.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace {

// Runs until it is asked to stop. The destructor stops the thread here, in the derived class,
// because run must not be executing once this part of the object is gone.
class Idle : public KVPMThread {
public:
    void run() override {
        while (!stopRequested()) Sleep(1);
    }
    ~Idle() override { stop(); }
};

// Ends its thread by an exception that leaves run, which the base has to catch: one that escaped a
// thread would end the whole process.
class Throwing : public KVPMThread {
public:
    void run() override { throw std::runtime_error("worker failed"); }
    ~Throwing() override { stop(); }
};

TEST(WorkerThread, WaitWithoutThreadTimesOutThenRefusesASecondWait) {
    Idle t;
    // 258 is WAIT_TIMEOUT. No thread was started, so the wait reports a timeout, and the second
    // wait is refused with -1 instead of waiting again.
    EXPECT_EQ(258, t.waitStop(1000));
    EXPECT_EQ(-1, t.waitStop(1000));
    EXPECT_FALSE(t.stop());
}

TEST(WorkerThread, StopEndsARunningThreadOnce) {
    Idle t;
    ASSERT_TRUE(t.start());
    // A thread that exists already, even if not yet resumed, makes a second start fail.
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
    // The unsigned difference stays right even if the tick count wraps to zero between the two
    // readings.
    EXPECT_LT(GetTickCount() - begin, 5000u);
}

TEST(WorkerThread, AThreadWhoseRunThrowsEndsAndStopsAtOnce) {
    Throwing t;
    ASSERT_TRUE(t.start());
    t.resume();
    // Gives run the time to throw, so that stop meets a thread that has already ended.
    Sleep(50);
    const DWORD begin = GetTickCount();
    EXPECT_TRUE(t.stop());
    EXPECT_LT(GetTickCount() - begin, 1000u);
}

// Takes the thread lock all the time: a stop that held it across its wait would hang.
class LockTaker : public KVPMThread {
public:
    void run() override {
        while (!stopRequested()) {
            // The guard is released at the end of each round, and the thread needs the lock again
            // before it can look at the stop request.
            KVLock guard(lock.get());
            Sleep(1);
        }
    }
    ~LockTaker() override { stop(); }
};

TEST(WorkerThread, StopDoesNotHoldTheLockTheThreadNeedsToEnd) {
    LockTaker t;
    ASSERT_TRUE(t.start());
    t.resume();
    Sleep(20);
    const DWORD begin = GetTickCount();
    EXPECT_TRUE(t.stop());
    EXPECT_LT(GetTickCount() - begin, 2000u);
}

// Counts its firings and, like the auto-save, sets itself idle when done.
class CountingTimer : public KVPMTimer {
public:
    // The event resets itself, so each successful waitFired uses up one firing and the next call
    // waits for a new one.
    explicit CountingTimer(DWORD work_ms = 0) : work_ms(work_ms), fired_event(CreateEventA(NULL, FALSE, FALSE, NULL)) {}
    // Shut down here, before the members that on_timer uses are destroyed.
    ~CountingTimer() override { shutdown(); }
    void on_timer() override {
        // Taken before the work, so the measured interval does not include work_ms.
        fired_at = GetTickCount();
        Sleep(work_ms);
        ++fired;
        ++total;
        // Idle before the event is set: a test woken by waitFired can arm the timer at once and
        // get true.
        cancel();
        SetEvent(fired_event.get());
    }
    bool waitFired(DWORD ms) { return WaitForSingleObject(fired_event.get(), ms) == WAIT_OBJECT_0; }

    std::atomic<int> fired{0};
    std::atomic<DWORD> fired_at{0};
    // Shared by all instances, so firings can still be counted after a timer is destroyed.
    static std::atomic<int> total;

private:
    DWORD work_ms;
    KVHandle fired_event;
};

std::atomic<int> CountingTimer::total{0};

TEST(Timer, FiresOnceAnIntervalAfterTheFirstArm) {
    CountingTimer t;
    const DWORD begin = GetTickCount();
    EXPECT_TRUE(t.arm(100));
    EXPECT_FALSE(t.arm(10)) << "an armed timer keeps its first interval";
    ASSERT_TRUE(t.waitFired(2000));
    // The tick count moves in steps of some 10 to 16 ms, so a wait of 100 may measure a little
    // less.
    EXPECT_GE(t.fired_at - begin, 90u);
    // Longer than the first interval, so a timer that repeated itself would show a second firing.
    Sleep(150);
    EXPECT_EQ(1, t.fired.load());
    EXPECT_TRUE(t.arm(30)) << "idle again after the work";
    ASSERT_TRUE(t.waitFired(2000));
    EXPECT_EQ(2, t.fired.load());
}

TEST(Timer, CancelledTimerDoesNotFire) {
    CountingTimer t;
    EXPECT_TRUE(t.arm(50));
    EXPECT_TRUE(t.cancel());
    EXPECT_FALSE(t.waitFired(200));
    EXPECT_EQ(0, t.fired.load());
}

TEST(Timer, ReArmedTimerWaitsItsWholeNewInterval) {
    CountingTimer t;
    EXPECT_TRUE(t.arm(300));
    Sleep(50);
    t.cancel();
    const DWORD rearmed = GetTickCount();
    EXPECT_TRUE(t.arm(300));
    ASSERT_TRUE(t.waitFired(3000));
    // What was left of the first interval would end some 250 ms after the re-arm; 280 tells the
    // two apart.
    EXPECT_GE(t.fired_at - rearmed, 280u);
}

TEST(Timer, DestroyingAnArmedTimerDoesNotFireIt) {
    // Other tests add to the total too, so it is compared with its value at the start.
    const int before = CountingTimer::total;
    const DWORD begin = GetTickCount();
    {
        CountingTimer t;
        EXPECT_TRUE(t.arm(100));
    }
    EXPECT_LT(GetTickCount() - begin, 1000u);
    Sleep(200);
    EXPECT_EQ(before, CountingTimer::total.load());
}

TEST(Timer, DestroyingATimerWhileItWorksWaitsForTheWork) {
    DWORD begin;
    {
        CountingTimer t(200);
        EXPECT_TRUE(t.arm(10));
        Sleep(60);  // the work runs now and ends with cancel, which takes the lock
        // Read just before the scope ends, so the difference is the destructor's time. The 200 ms
        // of work began about 10 ms after arming, which leaves some 150 ms to wait for.
        begin = GetTickCount();
    }
    const DWORD took = GetTickCount() - begin;
    EXPECT_GE(took, 100u);
    EXPECT_LT(took, 2000u);
}

TEST(Timer, AutoSaveDelayIsFifteenSeconds) { EXPECT_EQ(15000u, KVPM_AUTO_SAVE_MS); }

// The auto-save over the stand-in store; the probe runs inside its kvpx_save.
typedef void(__stdcall* save_probe)(void);
typedef void(__stdcall* set_probe_fn)(save_probe);

// The probe takes no arguments, so the test and the probe share these globals.
KVPMSaveTimer* g_save_timer = nullptr;
std::atomic<int> g_saves{0};
std::atomic<int> g_armed_during_save{-1};
HANDLE g_saved = NULL;

void __stdcall on_save() {
    // Arms on the first save alone, otherwise each save would cause another. The -1 set before
    // means that no save has run.
    if (++g_saves == 1) g_armed_during_save = g_save_timer->arm(40) ? 1 : 0;
    SetEvent(g_saved);
}

class AutoSave : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA((kvtest::self_dir() + "store_full\\kvpxlib.dll").c_str());
        ASSERT_NE(nullptr, module);
        ASSERT_EQ(0, kvpx_bind_module(module));
        set_probe = reinterpret_cast<set_probe_fn>(
            reinterpret_cast<void*>(GetProcAddress(module, "kvpxstub_on_save")));
        ASSERT_NE(nullptr, set_probe);
        set_probe(on_save);
        g_saves = 0;
        g_armed_during_save = -1;
        g_saved = saved.get();
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp failed, so the probe may be missing. It is
        // taken out before the module that calls it is unbound and freed.
        if (set_probe) set_probe(nullptr);
        kvpx_unbind_module();
        free_module(&module);
    }
    HMODULE module = NULL;
    set_probe_fn set_probe = nullptr;
    KVHandle saved{CreateEventA(NULL, FALSE, FALSE, NULL)};
};

// The timer is idle before the save starts: a change made during the save arms the
// next one instead of being lost.
TEST_F(AutoSave, AChangeDuringTheSaveArmsTheNextSave) {
    // Declared before the timer, which keeps its address, so that it outlives the timer.
    volatile bool running = true;
    KVPMSaveTimer t(&running);
    g_save_timer = &t;
    ASSERT_TRUE(t.arm(30));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(saved.get(), 2000));
    EXPECT_EQ(1, g_armed_during_save.load());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(saved.get(), 2000)) << "the second save";
    // Outlasts the 40 ms interval, so a third save would be counted.
    Sleep(100);
    EXPECT_EQ(2, g_saves.load());
    g_save_timer = nullptr;
}

TEST_F(AutoSave, NothingIsSavedOnceTheCoreStopped) {
    volatile bool running = false;
    KVPMSaveTimer t(&running);
    ASSERT_TRUE(t.arm(20));
    EXPECT_NE(WAIT_OBJECT_0, WaitForSingleObject(saved.get(), 200));
    EXPECT_EQ(0, g_saves.load());
    EXPECT_TRUE(t.arm(20)) << "idle again";
}

}  // namespace
