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

// Closes the dialog that raises the event it waits for.
int s_close_on = 0;
int __stdcall closer(int hDlg, int ev, int) {
    s_calls.push_back(static_cast<char>('0' + ev));
    if (ev == s_close_on) kvpd().kvpd_close(hDlg, 0);
    return 0;
}
// Ends the engine when it hears a dialog go.
int __stdcall exit_on_destroyed(int, int ev, int) {
    if (ev == KVPD_EV_DESTROYED) kvpd().kvpd_exit();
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

struct CloseCase {
    const char* name;
    int close_on;
    int create_result;  // a window gone before creation ends is a failed creation
};

const CloseCase CLOSES[] = {
    {"STATE", KVPD_EV_STATE, KVPD_OK},
    {"TICK", KVPD_EV_TICK, KVPD_OK},
    {"SHOWN", KVPD_EV_SHOWN, KVPD_OK},
    {"CREATED", KVPD_EV_CREATED, KVPD_ERR_FAIL},
};

// A dialog closed from inside its own event: nothing more of it reaches the
// hooks after its DESTROYED, and nothing of it is used after it is gone.
TEST_F(Hooks, ADialogClosedByAHookInsideItsOwnEvent) {
    add(closer);
    for (const CloseCase& c : CLOSES) {
        s_close_on = c.close_on;
        s_calls.clear();
        int id = 0;
        EXPECT_EQ(c.create_result, kvpd().kvpd_create(0, 0, NULL, NULL, c.name, "m", &id)) << c.name;
        kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
        kvpd_pump(200);
        const std::string calls(s_calls.begin(), s_calls.end());
        const char destroyed = static_cast<char>('0' + KVPD_EV_DESTROYED);
        ASSERT_NE(std::string::npos, calls.find(destroyed)) << c.name << " " << calls;
        EXPECT_EQ(calls.size() - 1, calls.find(destroyed)) << c.name << " " << calls;
        int bits;
        EXPECT_EQ(KVPD_ERR_NODLG, kvpd().kvpd_get_state(id, &bits)) << c.name;
    }
    s_close_on = 0;
}

TEST_F(Hooks, TheEngineEndedWhileADialogGoes) {
    add(exit_on_destroyed);
    const int a = create(0);
    create(0);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_close(a, 0));
    int count;
    EXPECT_EQ(KVPD_ERR_THREAD, kvpd().kvpd_get_count(&count));
    EXPECT_EQ(nullptr, window_of(a));
}

}  // namespace
