// Events of a dialog's life as the hooks hear them.
#include "kvpd_driver.h"

namespace {

class Events : public EngineTest {};

// What an export gives a hook that hears a dialog go.
int s_count_result = 0;
// Calls an export from inside the hook, while the dialog is being destroyed, and keeps the result
// for the test to check afterwards.
int __stdcall count_on_destroyed(int, int ev, int) {
    int count;
    if (ev == KVPD_EV_DESTROYED) s_count_result = kvpd().kvpd_get_count(&count);
    return 0;
}

TEST_F(Events, TicksComeAboutTwentyTimesASecond) {
    const int id = create(0);
    const DWORD start = GetTickCount();
    kvpd_pump(2000);
    // The rate uses the time measured, not the 2000 ms asked for, since the pump may run over.
    // With a 50 ms tick, 40 ticks in 2.0 seconds give 20.
    const double seconds = (GetTickCount() - start) / 1000.0;
    const double rate = kvpd_count_of(id, KVPD_EV_TICK) / seconds;
    EXPECT_GE(rate, 14.0);  // a loaded machine delays timers, never hurries them
    EXPECT_LE(rate, 21.0);
}

TEST_F(Events, CreatedComesFirstAndDestroyedLast) {
    const int id = create(0);
    kvpd_pump(150);
    kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
    kvpd().kvpd_close(id, 0);
    const std::vector<int> evs = kvpd_events_of(id);
    // Stops the test here when too few events came, because front() and back() need a list that is
    // not empty.
    ASSERT_GE(evs.size(), 3u);
    EXPECT_EQ(KVPD_EV_CREATED, evs.front());
    EXPECT_EQ(KVPD_EV_DESTROYED, evs.back());
    EXPECT_EQ(1, kvpd_count_of(id, KVPD_EV_DESTROYED));
    EXPECT_EQ(0, kvpd_count_of(id, 3));
}

TEST_F(Events, ExitDestroysTheDialogsLastFirst) {
    const int a = create(0), b = create(0), c = create(0);
    kvpd_events().clear();
    // With dialogs still open, exit destroys them and reports KVPD_REFUSED rather than KVPD_OK.
    EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_exit());
    std::vector<int> destroyed;
    for (const KVPDEvent& e : kvpd_events())
        if (e.ev == KVPD_EV_DESTROYED) destroyed.push_back(e.hDlg);
    EXPECT_EQ((std::vector<int>{c, b, a}), destroyed);
}

TEST_F(Events, ExportsCalledWhileExitDestroysRefuse) {
    create(0);
    kvpd_hook out;
    // This hook is added beside the recording one from SetUp.
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_add_hook(count_on_destroyed, &out));
    s_count_result = 0;
    kvpd().kvpd_exit();
    EXPECT_EQ(KVPD_ERR_THREAD, s_count_result);
}

TEST_F(Events, ADialogClosedByTheUserLeavesTheList) {
    const int a = create(0), b = create(0);
    // SendMessage to a window of the same thread returns after the window has handled it, so the
    // results can be checked without pumping. With a gone, the count is 1 and index 0 now gives b.
    SendMessage(window_of(a), WM_SYSCOMMAND, SC_CLOSE, 0);
    int count = 0, first = 0;
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_get_count(&count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_get_dlg(0, &first));
    EXPECT_EQ(b, first);
    EXPECT_EQ(1, kvpd_count_of(a, KVPD_EV_DESTROYED));
}

TEST_F(Events, SystemMenuMinimiseAndRestore) {
    const int id = create(0);
    kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
    // Drops what creating and showing the dialog recorded, so that only events from the two menu
    // commands are searched.
    kvpd_events().clear();
    SendMessage(window_of(id), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    SendMessage(window_of(id), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(kvpd_in_order(kvpd_events_of(id), {KVPD_EV_MINIMIZED, KVPD_EV_RESTORED}));
}

TEST_F(Events, DialogsInCreationOrder) {
    // The middle dialog has another style, to show that style does not affect its place in the
    // list.
    const int a = create(0), b = create(KVPD_STYLE_POPUP), c = create(0);
    int got[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(KVPD_OK, kvpd().kvpd_get_dlg(i, &got[i]));
    EXPECT_EQ(a, got[0]);
    EXPECT_EQ(b, got[1]);
    EXPECT_EQ(c, got[2]);
}

TEST_F(Events, AnOwnedDialogHasItsParentAsOwner) {
    const int parent = create(0);
    const int child = create(0, parent);
    // The parent is passed as a dialog id, but ownership is checked on the real windows, each
    // found by its title.
    EXPECT_EQ(window_of(parent), GetWindow(window_of(child), GW_OWNER));
}

}  // namespace
