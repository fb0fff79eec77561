// The store's lock: re-entrant for its owner, so that a hook called inside a
// writer's lock can use the store while other threads wait for it.
#include <windows.h>

#include <atomic>

#include "kvpx_hook_fixture.h"

namespace {

std::atomic<bool> g_waiterHasLock(false);
std::atomic<bool> g_hookSawWaiterOutside(false);

DWORD WINAPI waiter(LPVOID started) {
    SetEvent(static_cast<HANDLE>(started));
    KVPXObj::lock();
    g_waiterHasLock = true;
    KVPXObj::get_root()->getChild("settings");
    KVPXObj::unlock();
    return 0;
}

int __stdcall locking_hook(int xev, KVPXObj* obj, int, void*) {
    if (xev != XEV_CHANGED) return 0;
    KVPXObj::lock();  // the writer's thread holds it already
    KVPXObj* settings = KVPXObj::get_root()->getChild("settings");
    if (settings && settings->findChild("pass") == obj) obj->getPath(NULL);
    g_hookSawWaiterOutside = !g_waiterHasLock;
    KVPXObj::unlock();
    return 0;
}

TEST_F(HookTest, HookCallsBackWhileAnotherThreadWaits) {
    KVPXObj* pass = add(add(root, "settings"), "pass");
    addHook(locking_hook);
    g_waiterHasLock = false;

    ASSERT_EQ(0, KVPXObj::lock());
    HANDLE started = CreateEventA(NULL, TRUE, FALSE, NULL);
    HANDLE thread = CreateThread(NULL, 0, waiter, started, 0, NULL);
    ASSERT_TRUE(thread);
    WaitForSingleObject(started, 5000);
    Sleep(50);  // let the waiter block on the lock
    EXPECT_EQ(0, pass->setVal("secret"));
    EXPECT_TRUE(g_hookSawWaiterOutside);
    EXPECT_FALSE(g_waiterHasLock);
    EXPECT_EQ(0, KVPXObj::unlock());

    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 5000));
    EXPECT_TRUE(g_waiterHasLock);
    CloseHandle(thread);
    CloseHandle(started);
}

DWORD WINAPI stray_unlock(LPVOID result) {
    *static_cast<int*>(result) = KVPXObj::unlock();
    return 0;
}

TEST(StoreLock, UnlockWithoutTheLockIsRefused) {
    EXPECT_EQ(XERR_FAIL, KVPXObj::unlock());
    ASSERT_EQ(0, KVPXObj::lock());
    int result = 0;
    HANDLE thread = CreateThread(NULL, 0, stray_unlock, &result, 0, NULL);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    EXPECT_EQ(XERR_FAIL, result);  // not the owner: the lock stays ours
    EXPECT_EQ(0, KVPXObj::lock());
    EXPECT_EQ(0, KVPXObj::unlock());
    EXPECT_EQ(0, KVPXObj::unlock());
    EXPECT_EQ(XERR_FAIL, KVPXObj::unlock());
}

}  // namespace
