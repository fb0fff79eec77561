// The wait for a movie to load, with the loading progress replaced: it
// dispatches messages meanwhile, and a dialog destroyed by one of them is
// deleted only when the wait is over, which then ends at once.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpdcore_fixture.h"

namespace {

// What the progress source does at its n-th question.
struct Script {
    KVPDDialog* waiting = NULL;  // only this dialog's movie is still loading
    int asked = 0;
    int close_at = 0;            // posts WM_CLOSE to the waiting dialog
    int quit_at = 0;             // posts the quit message
    int send_at = 0;             // the dialog sends while it waits
    int send_result = -1;
    int percent = 50;
};
// The percent source is a plain function without a context argument, so its script has to be
// file-wide.
Script s_script;

// Other dialogs get 100 and so have nothing to wait for. The count is raised before the
// comparisons, so the first question is number 1 and a step left at 0 never happens.
int scripted_percent(KVPDDialog* dialog) {
    if (dialog != s_script.waiting) return 100;
    ++s_script.asked;
    // The close is posted, not sent, so it takes effect only when the wait dispatches it.
    if (s_script.asked == s_script.close_at) PostMessage(dialog->window(), WM_CLOSE, 0, 0);
    if (s_script.asked == s_script.quit_at) PostQuitMessage(7);
    if (s_script.asked == s_script.send_at) s_script.send_result = dialog->send("inside") ? 1 : 0;
    return s_script.percent;
}

class KvpdcoreWait : public KvpdcoreFixture {
protected:
    void SetUp() override {
        KvpdcoreFixture::SetUp();
        // Counters and steps from the previous test would otherwise fire in this one.
        s_script = Script();
        KVPDDialog::setPercentSource(scripted_percent);
    }
    static KVPDDialog* make(const char* title) { return KvpdcoreFixture::make(0, title); }
};

TEST_F(KvpdcoreWait, ADialogClosedWhileItsSendWaitsIsDeletedAfterTheWait) {
    KVPDDialog* dialog = make("send waits");
    ASSERT_TRUE(dialog != NULL);
    const int id = dialog->id();
    s_script.waiting = dialog;
    s_script.close_at = 2;
    const DWORD start = GetTickCount();
    {
        // The use keeps the object in memory after its window has gone, so alive() can still be
        // asked. Once the scope closes the pointer is dead and only the id may be used.
        KVPDDialog::Use use(*dialog);  // as the export holds it
        EXPECT_FALSE(dialog->send("text")) << "the dialog went during the wait";
        EXPECT_FALSE(dialog->alive());
        EXPECT_EQ(1, KVPDEngine::count()) << "still listed until the last use ends";
    }
    // A movie stuck at 50 percent would otherwise hold the wait for five seconds.
    EXPECT_LT(GetTickCount() - start, 2000u) << "the wait ended when the window went";
    EXPECT_EQ(NULL, KVPDEngine::find(id));
    EXPECT_EQ(0, KVPDEngine::count());
    EXPECT_EQ(1, count(id, KVPD_EV_DESTROYED));
}

TEST_F(KvpdcoreWait, ADialogClosedWhileItsTickWaitsRaisesNothingMore) {
    KVPDDialog* dialog = make("tick waits");
    ASSERT_TRUE(dialog != NULL);
    const int id = dialog->id();
    s_script.waiting = dialog;
    s_script.close_at = 3;
    pump(600);
    EXPECT_EQ(1, count(id, KVPD_EV_DESTROYED));
    EXPECT_EQ(0, afterDestroyed(id));
    // The wait comes before the tick event is raised, and the dialog went during its wait, so no
    // tick was ever reported.
    EXPECT_EQ(0, count(id, KVPD_EV_TICK));
    EXPECT_EQ(0, KVPDEngine::count());
}

TEST_F(KvpdcoreWait, AWaitWithoutAnyUseOfTheCallerKeepsTheDialogItself) {
    KVPDDialog* dialog = make("bare send");
    ASSERT_TRUE(dialog != NULL);
    const int id = dialog->id();
    s_script.waiting = dialog;
    s_script.close_at = 1;
    // No use is held here, so the send itself must keep the object until it returns. The pointer
    // is not touched afterwards.
    EXPECT_FALSE(dialog->send("text"));  // must not touch the freed object
    EXPECT_EQ(NULL, KVPDEngine::find(id));
    EXPECT_EQ(0, KVPDEngine::count());
}

TEST_F(KvpdcoreWait, OtherDialogsTickWhileOneWaits) {
    KVPDDialog* other = make("other");
    KVPDDialog* dialog = make("waiting");
    ASSERT_TRUE(other && dialog);
    const int other_id = other->id(), id = dialog->id();
    s_script.waiting = dialog;
    s_script.close_at = 40;  // about 40 messages later
    pump(1500);
    EXPECT_GT(count(other_id, KVPD_EV_TICK), 2) << "the wait dispatched the other's ticks";
    EXPECT_EQ(0, count(id, KVPD_EV_TICK));
    EXPECT_EQ(1, count(id, KVPD_EV_DESTROYED));
    EXPECT_TRUE(KVPDEngine::find(other_id) != NULL);
}

TEST_F(KvpdcoreWait, ASendFromInsideTheWaitFailsAndTheMovieIsReadyAfterIt) {
    KVPDDialog* dialog = make("send inside");
    ASSERT_TRUE(dialog != NULL);
    s_script.waiting = dialog;
    s_script.send_at = 2;
    s_script.percent = 50;
    struct Finish {
        // Questions 1 and 2 get 50 percent, with the inner send made during the second, and the
        // third gets 100, which ends the wait.
        static int at_third(KVPDDialog* d) {
            const int p = scripted_percent(d);
            return s_script.asked >= 3 ? 100 : p;
        }
    };
    KVPDDialog::setPercentSource(Finish::at_third);
    // The timer keeps messages arriving while the send waits.
    const UINT_PTR timer = SetTimer(NULL, 0, 10, NULL);
    EXPECT_TRUE(dialog->send("after the load"));
    KillTimer(NULL, timer);
    EXPECT_EQ(0, s_script.send_result) << "a send inside the wait is refused";
    EXPECT_EQ(3, dialog->movieState());
    EXPECT_TRUE(dialog->send("again")) << "no second wait";
    // The count is still 3, so the second send asked for no progress at all.
    EXPECT_EQ(3, s_script.asked);
}

TEST_F(KvpdcoreWait, AQuitMetInTheWaitEndsItAndStaysForTheLoop) {
    KVPDDialog* dialog = make("quit inside");
    ASSERT_TRUE(dialog != NULL);
    s_script.waiting = dialog;
    s_script.quit_at = 1;
    EXPECT_TRUE(dialog->send("text")) << "counted as loaded after the wait";
    MSG msg;
    // Taking the quit out of the queue also keeps it from ending a message loop in a later test on
    // this thread.
    ASSERT_TRUE(PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was posted again";
    EXPECT_EQ(7u, msg.wParam);
}

TEST_F(KvpdcoreWait, AMovieWithoutProgressIsReadyAfterFiveSeconds) {
    KVPDDialog* dialog = make("stuck");
    ASSERT_TRUE(dialog != NULL);
    // No step is set, so the progress stays at 50 and only the time limit can end the wait. The
    // upper bound leaves 1.5 seconds for slow machines.
    s_script.waiting = dialog;
    const DWORD start = GetTickCount();
    EXPECT_TRUE(dialog->send("text"));
    const DWORD waited = GetTickCount() - start;
    EXPECT_GE(waited, 5000u);
    EXPECT_LT(waited, 6500u);
}

}  // namespace
