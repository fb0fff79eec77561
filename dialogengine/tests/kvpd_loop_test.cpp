// kvpd_main: the limits, the quit message and a dialog that goes while the
// loop waits for it.
#include <atomic>
#include <thread>

#include "kvpd_driver.h"

namespace {

// WM_APP messages that reached the counter window in the current test; a plain window procedure
// has no object to keep it in.
int s_counted = 0;

LRESULT CALLBACK counting_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_APP) ++s_counted;
    return DefWindowProcA(w, msg, wp, lp);
}

class Loop : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WNDCLASSA wc = {};
        wc.lpfnWndProc = counting_proc;
        wc.hInstance = GetModuleHandle(NULL);
        wc.lpszClassName = "kvpd_counting";
        RegisterClassA(&wc);
        counter_ = CreateWindowA("kvpd_counting", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                                 wc.hInstance, NULL);
        s_counted = 0;
    }
    void TearDown() override {
        DestroyWindow(counter_);
        EngineTest::TearDown();
    }
    HWND counter_ = NULL;
};

// Ends the process when a loop does not come back: a spinning loop would
// otherwise hold the whole test run.
class Watchdog {
public:
    // done_ is declared before thread_ and so is set before the thread reads it. The thread looks
    // at it about every 20 ms, which is also roughly the longest the destructor waits.
    explicit Watchdog(DWORD ms) : done_(false), thread_([this, ms] {
        const DWORD start = GetTickCount();
        while (!done_ && GetTickCount() - start < ms) Sleep(20);
        if (!done_) {
            fprintf(stderr, "kvpd_main did not return\n");
            // A thread stuck in kvpd_main cannot be made to return from here, so the whole process
            // goes, with exit code 3.
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }) {}
    ~Watchdog() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_;
    std::thread thread_;
};

TEST_F(Loop, ALimitOfThreeDispatchesExactlyThree) {
    for (int i = 0; i < 5; ++i) PostMessage(counter_, WM_APP, 0, 0);
    // A limit of 0 means none, as the tests below use it; with 3, two of the five messages stay
    // undispatched.
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(0, 0, 3));
    EXPECT_EQ(3, s_counted);
}

TEST_F(Loop, ATimeoutEndsAtTheFirstMessageAfterIt) {
    // The loop ends at a message, so the timer supplies one about every 100 ms: the first after
    // 1000 ms comes near 1100.
    const UINT_PTR timer = SetTimer(NULL, 0, 100, NULL);
    const DWORD start = GetTickCount();
    Watchdog dog(10000);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(0, 1000, 0));
    const DWORD took = GetTickCount() - start;
    KillTimer(NULL, timer);
    EXPECT_GT(took, 1000u);
    EXPECT_LT(took, 2000u);
}

TEST_F(Loop, TheQuitMessageEndsIt) {
    PostQuitMessage(0);
    Watchdog dog(10000);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(0, 0, 0));
}

TEST_F(Loop, TheMainDialogsDestructionEndsIt) {
    const int main_id = create(KVPD_STYLE_MAIN);
    // Stays open, so the loop's end can come only from the main dialog.
    create(0);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_close(main_id, 200));
    Watchdog dog(10000);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(0, 0, 0));
    EXPECT_EQ(1, kvpd_count_of(main_id, KVPD_EV_DESTROYED));
}

TEST_F(Loop, ALoopForOneDialogEndsWhenItIsGone) {
    const int id = create(0);
    // The 200 ms delay leaves the dialog alive when the loop starts.
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_close(id, 200));
    Watchdog dog(10000);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(id, 0, 0));
    EXPECT_EQ(1, kvpd_count_of(id, KVPD_EV_DESTROYED));
}

TEST_F(Loop, ALoopForOneDialogTakesOnlyItsMessages) {
    const int id = create(0);
    PostMessage(counter_, WM_APP, 0, 0);
    kvpd().kvpd_main(id, 300, 0);
    EXPECT_EQ(0, s_counted);
    // Ticks show that the loop did deliver the dialog's own messages.
    EXPECT_GT(kvpd_count_of(id, KVPD_EV_TICK), 0);
}

}  // namespace
