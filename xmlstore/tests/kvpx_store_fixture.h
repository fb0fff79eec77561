// A running store for tests of the core: init on set-up, everything torn down
// and the module state put back afterwards; events are recorded.
#ifndef KVPX_STORE_FIXTURE_H
#define KVPX_STORE_FIXTURE_H

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "kvpx_obj.h"
#include "kvpx_state.h"

class StoreTest : public ::testing::Test {
public:
    typedef std::pair<int, KVPXObj*> Event;
    static std::vector<Event>& events() {
        static std::vector<Event> list;
        return list;
    }

protected:
    void SetUp() override {
        events().clear();
        KVPXState& s = kvpx_state();
        s.raiseHandler = record;
        s.oiidCounter = 70000;  // next id 70001
        ASSERT_EQ(0, KVPXObj::Init());
        root = KVPXObj::get_root();
        events().clear();
    }
    void TearDown() override {
        while (KVPXObj::get_root()) KVPXObj::Exit();
        KVPXState& s = kvpx_state();
        s.initCount = 0;
        s.raiseHandler = NULL;
        s.refLoader = NULL;
        s.refs.clear();
        s.oiidCounter = 0;
        KVPXObj::resetError();
    }

    // A new object attached under parent (NULL: the root); fails the test when refused.
    KVPXObj* add(KVPXObj* parent, const char* name, const char* type = "") {
        KVPXObj* obj = new KVPXObj(name, type);
        int rc = (parent ? parent : root)->attach(obj);
        EXPECT_EQ(0, rc) << name;
        if (rc) {
            delete obj;
            return NULL;
        }
        return obj;
    }
    static int count(int xev) {
        int n = 0;
        for (const Event& e : events()) n += e.first == xev;
        return n;
    }

    KVPXObj* root = NULL;

private:
    static void record(int xev, KVPXObj* obj, int, void*) { events().push_back(Event(xev, obj)); }
};

#endif
