// A running store whose events go to real hooks: each test hook records
// (hook number, event, object) in one shared log.
#ifndef KVPX_HOOK_FIXTURE_H
#define KVPX_HOOK_FIXTURE_H

#include <vector>

#include "kvpx_event.h"
#include "kvpx_store_fixture.h"

struct HookCall {
    int hook;
    int xev;
    KVPXObj* obj;
    bool operator==(const HookCall& o) const { return hook == o.hook && xev == o.xev && obj == o.obj; }
};

class HookTest : public StoreTest {
public:
    static std::vector<HookCall>& calls() {
        static std::vector<HookCall> list;
        return list;
    }
    template <int N>
    static int __stdcall hook(int xev, KVPXObj* obj, int, void*) {
        calls().push_back(HookCall{N, xev, obj});
        return 0;
    }
    // The hook numbers of the calls, in order.
    static std::vector<int> order() {
        std::vector<int> list;
        for (const HookCall& c : calls()) list.push_back(c.hook);
        return list;
    }

protected:
    void SetUp() override {
        StoreTest::SetUp();
        kvpx_state().raiseHandler = kvpx_deliver_event;
        calls().clear();
    }
    void TearDown() override {
        KVPXState& s = kvpx_state();
        s.hooks.clear();
        s.eventsOff = 0;
        s.encrypt = s.decrypt = NULL;
        s.encNames.clear();
        s.encOids.clear();
        StoreTest::TearDown();
        s.raiseHandler = kvpx_deliver_event;
    }
    static void addHook(kvpx_hook h) {
        kvpx_hook out = NULL;
        ASSERT_EQ(0, KVPXObj::addHook(h, &out));
    }
};

#endif
