// Hooks and events: registration, order, the suppression count, the events of
// the tree operations, hooks that throw, and hooks that change the hook list.
#include <vector>

#include "kvpx_hook_dll.h"
#include "kvpx_hook_fixture.h"

namespace {

typedef std::vector<int> Order;

TEST_F(HookTest, RegistrationOrderAndReRegistration) {
    addHook(hook<1>);
    addHook(hook<2>);
    addHook(hook<3>);
    addHook(hook<1>);  // moves to the end
    root->setVal("a");
    EXPECT_EQ((Order{2, 3, 1}), order());

    calls().clear();
    EXPECT_EQ(0, KVPXObj::releaseHook(hook<3>));
    EXPECT_EQ(0, KVPXObj::releaseHook(hook<4>));  // never registered
    root->setVal("b");
    EXPECT_EQ((Order{2, 1}), order());
    EXPECT_EQ(XERR_OK, KVPXObj::error());
}

TEST_F(HookTest, BadArguments) {
    KVPXObj::setError(XERR_BADOID);
    EXPECT_EQ(XERR_BADARG, KVPXObj::addHook(hook<1>, NULL));
    EXPECT_EQ(XERR_BADOID, KVPXObj::error());  // refused before anything else

    kvpx_hook out = hook<2>;
    EXPECT_EQ(XERR_BADARG, KVPXObj::addHook(NULL, &out));
    EXPECT_EQ(NULL, out);
    EXPECT_EQ(XERR_BADARG, KVPXObj::error());
    EXPECT_EQ(XERR_FAIL, KVPXObj::releaseHook(NULL));
    EXPECT_EQ(XERR_FAIL, KVPXObj::error());
    EXPECT_TRUE(kvpx_state().hooks.empty());

    EXPECT_EQ(0, KVPXObj::addHook(hook<1>, &out));
    EXPECT_EQ(&hook<1>, out);
}

TEST_F(HookTest, SuppressionCountNestsAndNeverGoesBelowZero) {
    addHook(hook<1>);
    struct Step {
        int enable;
        int count;
        bool delivered;
    };
    const Step steps[] = {{0, 1, false}, {0, 2, false}, {1, 1, false}, {1, 0, true},
                          {1, 0, true},  {0, 1, false}, {7, 0, true}};
    int n = 0;
    for (const Step& st : steps) {
        EXPECT_EQ(0, KVPXObj::enableEv(st.enable));
        EXPECT_EQ(st.count, kvpx_state().eventsOff) << "step " << n;
        calls().clear();
        root->setVal(std::to_string(n++).c_str());
        EXPECT_EQ(st.delivered, !calls().empty()) << "step " << n - 1;
    }
    kvpx_state().eventsOff = -3;  // a broken count heals at the next switch-on
    KVPXObj::enableEv(1);
    EXPECT_EQ(0, kvpx_state().eventsOff);
}

TEST_F(HookTest, GuardSwitchesEventsOffForItsScope) {
    addHook(hook<1>);
    {
        KVPXEventsSuppressed off;
        root->setVal("quiet");
    }
    EXPECT_TRUE(calls().empty());
    root->setVal("loud");
    EXPECT_EQ(1u, calls().size());
}

TEST_F(HookTest, TreeOperationsRaiseTheirEvents) {
    addHook(hook<1>);
    KVPXObj* parent = add(root, "parent");  // attach alone raises nothing

    EXPECT_EQ(0, KVPXObj::Init());
    KVPXObj* obj = KVPXObj::createObj("obj", "");
    ASSERT_TRUE(obj);
    ASSERT_EQ(0, parent->addChild(obj));
    obj->setVal("v");
    obj->setVal("v");  // same text: no event
    delete parent->Clone("copy");
    add(obj, "child");
    EXPECT_EQ(0, obj->clearObj());
    EXPECT_EQ(0, obj->clearObj());  // no children: no event
    EXPECT_EQ(0, KVPXObj::deleteObj(obj));
    EXPECT_EQ(0, KVPXObj::Exit());
    EXPECT_EQ(0, KVPXObj::Exit());  // the last one, still with its root
    EXPECT_EQ(1, KVPXObj::Exit());  // no root: nothing
    const std::vector<HookCall> expected = {
        {1, XEV_INIT, NULL},    {1, XEV_CREATED, obj}, {1, XEV_ADDED, obj},
        {1, XEV_CHANGED, obj},  {1, XEV_CLEARED, obj}, {1, XEV_DELETED, obj},
        {1, XEV_EXIT, NULL},    {1, XEV_EXIT, NULL}};
    EXPECT_EQ(expected, calls());
}

TEST_F(HookTest, ThrowingHookInAnotherDllLeavesTheOthersCalled) {
    addHook(hook<1>);
    addHook(throwing_hook);
    addHook(hook<2>);
    const int before = throwing_hook_calls();
    for (int i = 0; i < 3; ++i) root->setVal(std::to_string(i).c_str());
    EXPECT_EQ(3, throwing_hook_calls() - before);
    EXPECT_EQ((Order{1, 2, 1, 2, 1, 2}), order());
    EXPECT_EQ(0, KVPXObj::error());
}

// Changes the hook list while it is called: releases hook 2, adds hook 3 and itself again.
int __stdcall rearranging_hook(int xev, KVPXObj* obj, int, void*) {
    HookTest::calls().push_back(HookCall{9, xev, obj});
    kvpx_hook out;
    KVPXObj::releaseHook(HookTest::hook<2>);
    KVPXObj::addHook(HookTest::hook<3>, &out);
    KVPXObj::addHook(rearranging_hook, &out);
    return 0;
}

TEST_F(HookTest, HooksRegisteredAtTheRaiseGetTheEvent) {
    addHook(hook<1>);
    addHook(rearranging_hook);
    addHook(hook<2>);
    root->setVal("a");
    EXPECT_EQ((Order{1, 9, 2}), order());  // hook 2 was registered when the raise began
    calls().clear();
    root->setVal("b");
    EXPECT_EQ((Order{1, 3, 9}), order());
}

int __stdcall releasing_all_hook(int xev, KVPXObj* obj, int, void*) {
    HookTest::calls().push_back(HookCall{8, xev, obj});
    kvpx_state().hooks.clear();
    return 0;
}

TEST_F(HookTest, HookThatEmptiesTheListDoesNotBreakTheDelivery) {
    addHook(releasing_all_hook);
    addHook(hook<1>);
    addHook(hook<2>);
    root->setVal("a");
    EXPECT_EQ((Order{8, 1, 2}), order());
    EXPECT_TRUE(kvpx_state().hooks.empty());
}

// A hook that calls the store and fails there, as a client hook may.
int __stdcall failing_store_hook(int, KVPXObj*, int, void*) {
    KVPXObj::get_root()->getChild("bad oid");
    return 0;
}
int __stdcall resetting_store_hook(int, KVPXObj*, int, void*) {
    KVPXObj::get_root()->getOID();
    return 0;
}

TEST_F(HookTest, HookCallsIntoTheStoreKeepTheOperationsCode) {
    addHook(failing_store_hook);
    EXPECT_EQ(0, root->setVal("a"));
    EXPECT_EQ(XERR_OK, KVPXObj::error());  // the hook's -11 is not the operation's

    KVPXObj::releaseHook(failing_store_hook);
    addHook(resetting_store_hook);
    KVPXObj::setError(XERR_REFFAILED);  // met earlier in the same operation
    KVPXObj::raiseEv(XEV_CHANGED, root);
    EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
}

}  // namespace
