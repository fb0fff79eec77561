// Hooks: called in registration order on the engine thread, each registered
// once, and safe to add, release or end the engine from inside a delivery.
#include "kvpd_driver.h"

namespace {

std::vector<char> s_calls;
kvpd_hook s_victim = NULL;
kvpd_hook s_newcomer = NULL;

int __stdcall hook_a(int, int ev, int) {
    if (ev == KVPD_EV_SHOWN) s_calls.push_back('a');
    return 0;
}
int __stdcall hook_b(int, int ev, int) {
    if (ev == KVPD_EV_SHOWN) s_calls.push_back('b');
    return 0;
}
int __stdcall hook_c(int, int ev, int) {
    if (ev == KVPD_EV_SHOWN) s_calls.push_back('c');
    return 0;
}
// Releases the victim and adds the newcomer during its delivery.
int __stdcall meddler(int, int ev, int) {
    if (ev != KVPD_EV_SHOWN) return 0;
    s_calls.push_back('m');
    if (s_victim) kvpd().kvpd_release_hook(s_victim);
    kvpd_hook out;
    if (s_newcomer) kvpd().kvpd_add_hook(s_newcomer, &out);
    return 0;
}
// Ends the engine from inside a delivery.
int __stdcall ender(int, int ev, int) {
    if (ev == KVPD_EV_SHOWN) {
        s_calls.push_back('x');
        kvpd().kvpd_exit();
    }
    return 0;
}

class Hooks : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        kvpd().kvpd_release_hook(kvpd_record);
        s_calls.clear();
        s_victim = s_newcomer = NULL;
    }
    void add(kvpd_hook hook) {
        kvpd_hook out = NULL;
        ASSERT_EQ(KVPD_OK, kvpd().kvpd_add_hook(hook, &out));
        EXPECT_EQ(hook, out);
    }
    std::string shown_once(int id) {
        s_calls.clear();
        kvpd().kvpd_do_command(id, KVPD_CMD_HIDE);
        kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
        return std::string(s_calls.begin(), s_calls.end());
    }
};

TEST_F(Hooks, CalledInRegistrationOrder) {
    add(hook_a);
    add(hook_b);
    add(hook_c);
    EXPECT_EQ("abc", shown_once(create(0)));
}

TEST_F(Hooks, ALaterRegistrationMovesTheHookToTheEnd) {
    add(hook_a);
    add(hook_b);
    add(hook_a);
    EXPECT_EQ("ba", shown_once(create(0)));
}

TEST_F(Hooks, AReleasedHookHearsNothing) {
    add(hook_a);
    add(hook_b);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_release_hook(hook_a));
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_release_hook(hook_a));
    EXPECT_EQ("b", shown_once(create(0)));
}

TEST_F(Hooks, AHookReleasedDuringDeliveryIsSkipped) {
    s_victim = hook_b;
    add(meddler);
    add(hook_b);
    add(hook_c);
    const int id = create(0);
    EXPECT_EQ("mc", shown_once(id));
    EXPECT_EQ("mc", shown_once(id));
}

TEST_F(Hooks, AHookAddedDuringDeliveryHearsTheNextEvent) {
    s_newcomer = hook_c;
    add(meddler);
    add(hook_a);
    const int id = create(0);
    EXPECT_EQ("ma", shown_once(id));
    EXPECT_EQ("mac", shown_once(id));
}

TEST_F(Hooks, TheEngineEndedDuringDeliveryCallsNoFurtherHook) {
    add(ender);
    add(hook_a);
    const int id = create(0);
    kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
    EXPECT_EQ("x", std::string(s_calls.begin(), s_calls.end()));
    int count;
    EXPECT_EQ(KVPD_ERR_THREAD, kvpd().kvpd_get_count(&count));
}

}  // namespace
