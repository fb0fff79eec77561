// The clock and the scheduler, with the tick counter under the test's control.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kvhandle.h"
#include "kvps_log_capture.h"
#include "kvps_test_ticks.h"
#include "kvpsschedsvr.h"

namespace {

// What the callbacks saw, in order.
struct Journal {
    // Guards runs, which the scheduler's thread writes while a test body reads it.
    std::mutex mutex;
    std::vector<int> runs;
    std::vector<int> answers;  // what the n-th run of an item answers; 0 when out of answers
    // An auto-reset event: one successful wait consumes the signal, so a second wait needs another
    // run.
    KVHandle ran{CreateEventA(NULL, FALSE, FALSE, NULL)};
    // Stores the run first and then counts equal values, so n is at least 1 and answers[n - 1]
    // stays in range. With answers {1, 1, 0}, the third run of 7 has n = 3 and gets 0.
    int answer_for(int value) {
        std::lock_guard<std::mutex> lock(mutex);
        runs.push_back(value);
        int n = 0;
        for (int v : runs) n += v == value;
        return n <= int(answers.size()) ? answers[n - 1] : 0;
    }
    std::vector<int> seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return runs;
    }
};

bool signalled(const KVHandle& event, DWORD ms) { return WaitForSingleObject(event.get(), ms) == WAIT_OBJECT_0; }

// Signals after the run is stored, so a test woken by ran finds it in seen().
int note(void* context, int value) {
    Journal* j = static_cast<Journal*>(context);
    int answer = j->answer_for(value);
    SetEvent(j->ran.get());
    return answer;
}

TEST(KvpsClock, CountsAcrossTheWrapOfTheTickCounter) {
    // The start lies 256 ticks below the wrap of the 32-bit counter, so a comparison of raw values
    // would see time run backwards.
    FakeTicks ticks(0xFFFFFF00u);
    kvps_time t0 = kvps_now();
    ticks.advance(0x100);  // the counter is now 0
    EXPECT_EQ(kvps_elapsed(t0), 256);
    ticks.advance(0x100);
    EXPECT_EQ(kvps_elapsed(t0), 512);
    kvps_time t1 = kvps_now();
    EXPECT_EQ(kvps_time_diff(t0, t1), 512);
    EXPECT_GE(t1.usec, 0);
    EXPECT_LT(t1.usec, 1000000);
}

TEST(KvpsClock, MicrosecondsStayNormalised) {
    FakeTicks ticks(1000);
    kvps_time t0 = kvps_now();
    for (int i = 0; i < 30; ++i) ticks.advance(777);
    kvps_time t1 = kvps_now();
    EXPECT_EQ(kvps_time_diff(t0, t1), 30 * 777);
    EXPECT_LT(t1.usec, 1000000);

    kvps_time t{0, 600000};
    // 600000 us and 1500 ms make 2100000 us: two whole seconds carry over and 100000 us remain.
    kvps_time_add(t, 1500);
    EXPECT_EQ(t.sec, 2);
    EXPECT_EQ(t.usec, 100000);
    kvps_time_add(t, 999);
    EXPECT_EQ(t.sec, 3);
    EXPECT_EQ(t.usec, 99000);
}

TEST(KvpsSched, EqualDueTimesKeepTheirOrder) {
    FakeTicks ticks(5000);
    Journal j;
    kvps_sched_server s;
    // The ids count up from 0 in the order of adding, whatever the due times are.
    EXPECT_EQ(s.add(300, &j, note, 300), 0);
    EXPECT_EQ(s.add(100, &j, note, 1001), 1);
    EXPECT_EQ(s.add(100, &j, note, 1002), 2);
    EXPECT_EQ(s.run(), 0);
    // At 99 ms nothing is due; an item runs once its full delay has passed, not a tick before.
    ticks.advance(99);
    EXPECT_EQ(s.run(), 0);
    ticks.advance(1);
    EXPECT_EQ(s.run(), 2);
    ticks.advance(200);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(j.seen(), (std::vector<int>{1001, 1002, 300}));
    EXPECT_EQ(s.pending(), 0u);
}

TEST(KvpsSched, CallbackAsksToRunAgain) {
    FakeTicks ticks(0);
    Journal j;
    j.answers = {1, 1, 0};
    kvps_sched_server s;
    s.add(50, &j, note, 7);
    ticks.advance(50);
    EXPECT_EQ(s.run(), 1);
    // The new delay counts from the run at tick 50, so the item is quiet at 99 and due at 100.
    ticks.advance(49);
    EXPECT_EQ(s.run(), 0);
    ticks.advance(1);
    EXPECT_EQ(s.run(), 1);
    ticks.advance(50);
    EXPECT_EQ(s.run(), 1);  // answers 0: freed
    EXPECT_EQ(s.pending(), 0u);
    ticks.advance(500);
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(j.seen(), (std::vector<int>{7, 7, 7}));

    // A journal of its own, because in j the first run of 8 would get the answer 1. A negative
    // answer ends the item just as 0 does.
    Journal k;
    k.answers = {-1};
    s.add(10, &k, note, 8);
    ticks.advance(10);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(s.pending(), 0u);
}

TEST(KvpsSched, DelayOfZeroOrLessFreesTheItemUnrun) {
    FakeTicks ticks(0);
    Journal j;
    kvps_sched_server s;
    EXPECT_EQ(s.add(0, &j, note, 1), -1);
    EXPECT_EQ(s.add(-5, &j, note, 2), -1);
    EXPECT_EQ(s.add(100, &j, nullptr, 3), -1);
    EXPECT_EQ(s.pending(), 0u);
    ticks.advance(1000);
    EXPECT_EQ(s.run(), 0);
    EXPECT_TRUE(j.seen().empty());
}

TEST(KvpsSched, Cancel) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Journal j;
    kvps_sched_server s;
    int a = s.add(100, &j, note, 1);
    int b = s.add(200, &j, note, 2);
    EXPECT_EQ(s.cancel(a), 0);
    EXPECT_EQ(s.cancel(a), -1);
    EXPECT_TRUE(log.has(0, "scheduled item not found - " + std::to_string(a) + "\n"));
    // By now both due times have passed, so a single run shows that the cancelled item is gone.
    ticks.advance(300);
    EXPECT_EQ(s.run(), 1);
    EXPECT_EQ(j.seen(), (std::vector<int>{2}));
    EXPECT_EQ(s.cancel(b), -1);  // it has ended
}

TEST(KvpsSched, ANewFirstItemWakesTheThread) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Journal j;
    kvps_sched_server s;
    ASSERT_EQ(s.start(), 0);
    EXPECT_TRUE(log.has(0, "Starting sheduling thread ... "));
    s.add(10000, &j, note, 1);
    Sleep(100);  // the thread now waits for the 10 s item
    // The new item is due before the one waited for. If the thread kept to its old wait, the 3000
    // ms limit below would run out first.
    s.add(50, &j, note, 2);
    ticks.advance(50);
    EXPECT_TRUE(signalled(j.ran, 3000));
    EXPECT_EQ(j.seen(), (std::vector<int>{2}));
    s.stop();
}

TEST(KvpsSched, StopFreesPendingItemsUnrun) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    // Declared outside the block so that it outlives the server whose items point to it.
    Journal j;
    {
        kvps_sched_server s;
        ASSERT_EQ(s.start(), 0);
        s.add(1000, &j, note, 1);
        s.add(2000, &j, note, 2);
        s.stop();
        EXPECT_EQ(s.pending(), 0u);
        ticks.advance(5000);
        EXPECT_EQ(s.run(), 0);
    }
    EXPECT_TRUE(j.seen().empty());
    EXPECT_TRUE(log.has(0, "Wait for trerminated sheduling thread ... "));
    EXPECT_TRUE(log.has(0, "destroy not empty schedule server - 2\n"));
}

// A callback that schedules another item and cancels one: it runs without the list lock.
struct Chain {
    kvps_sched_server* server;
    Journal* journal;
    int victim;
};

// Records its run without setting the event, so ran stays clear until the note it schedules has
// run. Returning 0 ends this item.
int reschedule(void* context, int value) {
    Chain* c = static_cast<Chain*>(context);
    c->journal->answer_for(value);
    c->server->add(10, c->journal, note, value + 1);
    c->server->cancel(c->victim);
    return 0;
}

TEST(KvpsSched, CallbacksMayScheduleAndCancelOnTheThread) {
    FakeTicks ticks(0);
    Journal j;
    kvps_sched_server s;
    ASSERT_EQ(s.start(), 0);
    Chain chain{&s, &j, -1};
    // The id has to be in chain before the ticks advance and the callback reads it.
    chain.victim = s.add(5000, &j, note, 99);
    s.add(20, &chain, reschedule, 10);
    ticks.advance(20);
    EXPECT_FALSE(signalled(j.ran, 0));
    // Waits up to 3 s for the first run before moving the clock. The new item must be added at
    // tick 20 to be due at 30; added after the next advance, it would be due at 40 and not run.
    for (int i = 0; i < 300 && j.seen().size() < 1; ++i) Sleep(10);
    ticks.advance(10);
    EXPECT_TRUE(signalled(j.ran, 3000));
    s.stop();
    // The missing 99 shows that the cancel took effect.
    EXPECT_EQ(j.seen(), (std::vector<int>{10, 11}));
    EXPECT_EQ(s.pending(), 0u);
}

}  // namespace
