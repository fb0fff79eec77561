// Waiting for a movie whose load stalls: the loader's steps are kept from the
// player by a message hook, so that its percentage stays below 100.
#include <objbase.h>

#include "kvpd_movie_fixture.h"

namespace {

HHOOK s_stall = NULL;

// Turns the player loader's step messages into WM_NULL.
LRESULT CALLBACK stall_proc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && wp == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lp);
        char cls[64] = "";
        if (msg->hwnd && GetClassNameA(msg->hwnd, cls, sizeof cls) && strcmp(cls, "KvpMoviePlayerLoader") == 0)
            msg->message = WM_NULL;
    }
    return CallNextHookEx(s_stall, code, wp, lp);
}

int s_victim = 0;
DWORD s_destroyed_at = 0;

void CALLBACK destroy_victim(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(NULL, timer);
    kvpd().kvpd_do_command(s_victim, KVPD_CMD_DESTROY);
    s_destroyed_at = GetTickCount();
}

void CALLBACK post_quit(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(NULL, timer);
    PostQuitMessage(7);
}

class StalledLoad : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        s_stall = SetWindowsHookExA(WH_GETMESSAGE, stall_proc, NULL, GetCurrentThreadId());
        ASSERT_NE(nullptr, s_stall);
    }
    void TearDown() override {
        if (s_stall) UnhookWindowsHookEx(s_stall);
        s_stall = NULL;
        EngineTest::TearDown();
    }
    // A hidden dialog whose movie load never gets on.
    int stalled() {
        int id = 0;
        EXPECT_EQ(KVPD_OK, kvpd().kvpd_create(0, 0, NULL, NULL, "stalled", kvpd_movie("keyhole.kvm").c_str(), &id));
        return id;
    }
};

}  // namespace

TEST_F(StalledLoad, ADialogDestroyedInTheWaitEndsItAtOnceWithOneDestroyedEvent) {
    s_victim = stalled();
    ASSERT_GT(s_victim, 0);
    s_destroyed_at = 0;
    // The first tick waits for the movie; the timer ends the dialog meanwhile.
    SetTimer(NULL, 0, 300, destroy_victim);
    const DWORD start = GetTickCount();
    kvpd_pump(1500);
    // The loop gets its turn again only when the wait has ended: at once after
    // the destroy, not 5 s after the wait began.
    EXPECT_LT(GetTickCount() - start, 2500u);
    ASSERT_NE(0u, s_destroyed_at) << "the timer ran inside the wait";
    EXPECT_EQ(1, kvpd_count_of(s_victim, KVPD_EV_DESTROYED));
    EXPECT_EQ(0, kvpd_count_of(s_victim, KVPD_EV_TICK));
    EXPECT_EQ(0, kvpd_count_of(s_victim, KVPD_EV_STATE));
    int count = -1;
    ASSERT_EQ(KVPD_OK, kvpd().kvpd_get_count(&count));
    EXPECT_EQ(0, count);

    // After the exit the player's library has no object left.
    EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_exit());
    CoFreeUnusedLibraries();
    HMODULE player = GetModuleHandleA("kvpmovie.dll");
    if (player) {
        auto can_unload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
            reinterpret_cast<void*>(GetProcAddress(player, "DllCanUnloadNow")));
        ASSERT_NE(nullptr, can_unload);
        EXPECT_EQ(S_OK, can_unload());
    }
}

TEST_F(StalledLoad, AQuitMessageInTheWaitEndsItAndStillEndsTheLoop) {
    ASSERT_GT(stalled(), 0);
    SetTimer(NULL, 0, 300, post_quit);
    const DWORD start = GetTickCount();
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_main(0, 20000, 0));
    EXPECT_LT(GetTickCount() - start, 2500u) << "the loop ended on the quit, not on the time-out";
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the loop took the quit";
}

TEST_F(StalledLoad, TheFirstTextWaitsFiveSecondsWithoutProgressThenGoesToTheMovie) {
    const int id = stalled();
    ASSERT_GT(id, 0);
    const DWORD start = GetTickCount();
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_send_msg(id, "1,hello"));
    const DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 6500u);
    // Ready from now on: the next text goes at once and ticks come.
    const DWORD again = GetTickCount();
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_send_msg(id, "1,again"));
    EXPECT_LT(GetTickCount() - again, 500u);
    kvpd_pump(300);
    EXPECT_GT(kvpd_count_of(id, KVPD_EV_TICK), 0);
}
