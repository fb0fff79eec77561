// kvpmlib.dll driven by name through its nine exports, as a polling and as a callback
// client, over the stand-in store (which the controller finds as "kvpxlib").
#include "kvpm_client_fixture.h"

#include <atomic>
#include <regex>
#include <stdexcept>
#include <thread>

namespace {

// No kvpm_init comes first here: kvpm_ver has to answer from the loaded module alone, and either
// out pointer may be NULL.
TEST_F(Controller, VersionNeedsNoCoreAndAcceptsNullPointers) {
    int version = 0;
    const char* build = nullptr;
    EXPECT_EQ(KVPM_OK, api.kvpm_ver(&version, &build));
    EXPECT_EQ(2, version);
    ASSERT_NE(nullptr, build);
    // The build stamp carries a date with a three-letter month and a day that is padded with a
    // blank below 10, hence [ \d]\d, then a hyphen and the time.
    EXPECT_TRUE(std::regex_match(build, std::regex(R"(\[SP_2\.1\.8_B-\w{3} [ \d]\d \d{4}-\d\d:\d\d:\d\d\])")))
        << build;
    EXPECT_EQ(KVPM_OK, api.kvpm_ver(nullptr, nullptr));
    const char* again = nullptr;
    EXPECT_EQ(KVPM_OK, api.kvpm_ver(nullptr, &again));
    // Compares the two pointers, not the characters: repeated calls must hand out the same string,
    // so a client may keep the address.
    EXPECT_EQ(build, again);
}

TEST_F(Controller, WithoutACoreEveryExportReportsIt) {
    const char* text = nullptr;
    // The exports are called while this array is being filled, in the order of its rows, because a
    // braced list is evaluated from left to right. The loop below only compares results that are
    // already there.
    struct Case {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"start", api.kvpm_start("C:\\", "a.xml", "a.log"), KVPM_ERR_NOTRUNNING},
        {"stop", api.kvpm_stop(), KVPM_ERR_NOTRUNNING},
        {"add_hook", api.kvpm_add_hook(1, nullptr, nullptr), KVPM_ERR_NOTRUNNING},
        {"release_hook", api.kvpm_release_hook(1, nullptr), KVPM_ERR_NOTRUNNING},
        {"send_msg", api.kvpm_send_msg(1, "128,a,b,c"), KVPM_ERR_NOTRUNNING},
        {"get_msg", api.kvpm_get_msg(1, 0, &text), KVPM_ERR_NOTRUNNING},
        {"exit", api.kvpm_exit(0), KVPM_ALREADY},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, c.result) << c.what;
    EXPECT_EQ(0u, grep(store_calls(), "load").size()) << "no store before kvpm_init";
}

TEST_F(Controller, InitTwiceGivesOneAndLeavesTheHandle) {
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
    EXPECT_NE(0, client);
    // A marker value: the refused second init must leave the caller's variable as it was, even
    // though it asks for the other client mode.
    int second = 12345;
    EXPECT_EQ(KVPM_ALREADY, api.kvpm_init(KVPM_CLIENT_CALLBACK, &second));
    EXPECT_EQ(12345, second);
    EXPECT_EQ(KVPM_ERR_NOTRUNNING, api.kvpm_stop());
    // KVPM_ERR_FAIL is the result expected from the exit that really releases the controller, here
    // and in the other tests. Only a further exit, with nothing left to release, gives
    // KVPM_ALREADY.
    EXPECT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
    EXPECT_EQ(KVPM_ALREADY, api.kvpm_exit(client));
}

TEST_F(Controller, InitBindsTheStoreAndExitReleasesIt) {
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_CALLBACK, &client));
    // The whole call log is compared, so order and number both count. The library is loaded before
    // its lock can be taken, and everything from kvpx_init to the four encrypted names happens
    // inside one lock span.
    const std::vector<std::string> at_init = {
        "load", "kvpx_lock", "kvpx_init", "kvpx_add_hook", "kvpx_set_encdec",
        "kvpx_encrypt_name pass 1", "kvpx_encrypt_name host 1", "kvpx_encrypt_name ip 1",
        "kvpx_encrypt_name url 1", "kvpx_unlock"};
    EXPECT_EQ(at_init, store_calls());
    ASSERT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
    auto calls = store_calls();
    // Cuts off the calls of the init, which were just proved equal to at_init: those are ten
    // entries, so the calls made by the exit begin at index 10.
    const std::vector<std::string> at_exit(calls.begin() + at_init.size(), calls.end());
    EXPECT_EQ((std::vector<std::string>{"kvpx_lock", "kvpx_exit", "kvpx_unlock", "unload"}), at_exit);
}

TEST_F(Controller, FailedInitAfterStoreInitExitsTheStoreBeforeUnloading) {
    // The stub throws from the call named here. kvpx_add_hook follows directly after kvpx_init, so
    // the failure hits a store that is already initialised and therefore needs kvpx_exit before it
    // is unloaded.
    set_env("KVPX_STUB_THROW", "kvpx_add_hook");
    EXPECT_EQ(KVPM_ERR_FAIL, api.kvpm_init(KVPM_CLIENT_POLL, &client));
    auto calls = store_calls();
    const int init = find_line(calls, "kvpx_init");
    const int exit = find_line(calls, "kvpx_exit", init);
    const int unload = find_line(calls, "unload", init);
    ASSERT_GE(init, 0);
    EXPECT_GT(exit, init);
    EXPECT_GT(unload, exit);
    // Equal counts show that the lock taken before the throw was given back on the error path as
    // well.
    EXPECT_EQ(grep(calls, "kvpx_lock").size(), grep(calls, "kvpx_unlock").size());
    // Nothing is left behind: a later init starts afresh.
    set_env("KVPX_STUB_THROW", "");
    EXPECT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
    EXPECT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
}

TEST_F(Controller, StartRunsTheSequenceUnderTheLockWithEventsOff) {
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_CALLBACK, &client));
    // The number of calls logged so far is also the index of the first call that kvpm_start makes,
    // which the checks below build on.
    const size_t before = store_calls().size();
    ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "$(rootDir)/settings/kvph.xml",
                                 dir.file("kvphone.log").c_str()));
    EXPECT_EQ(KVPM_ALREADY, api.kvpm_start(dir.path().c_str(), "x", "y"));
    auto calls = store_calls();
    ASSERT_GT(calls.size(), before + 4);
    EXPECT_EQ("kvpx_lock", calls[before]);
    EXPECT_EQ("kvpx_enable_events 0", calls[before + 1]);
    // rootDir has to be set before the load, since the settings path is passed to the store with
    // $(rootDir) still in it.
    EXPECT_EQ("kvpx_set_env rootDir=" + dir.path(), calls[before + 2]);
    EXPECT_GE(find_line(calls, "kvpx_load $(rootDir)/settings/kvph.xml"), 0);
    EXPECT_GE(find_line(calls, "kvpx_get settings.gui"), 0);
    // The sequence holds the lock throughout, so the phone core worker's own store
    // calls can only follow it.
    const int events_on = find_line(calls, "kvpx_enable_events 1", static_cast<int>(before));
    ASSERT_GT(events_on, static_cast<int>(before));
    ASSERT_LT(events_on + 1, static_cast<int>(calls.size()));
    EXPECT_EQ("kvpx_unlock", calls[events_on + 1]);

    ASSERT_EQ(KVPM_OK, api.kvpm_stop());
    EXPECT_EQ(KVPM_ERR_NOTRUNNING, api.kvpm_stop());
    calls = store_calls();
    // Calls and conference are deleted before the save, so the stopped core's live call state does
    // not go into the saved data.
    const int del = find_line(calls, "kvpx_del NULL calls.active");
    ASSERT_GE(del, 0);
    EXPECT_GE(find_line(calls, "kvpx_del NULL conference", del), 0);
    const int save = find_line(calls, "kvpx_save NULL", del);
    ASSERT_GT(save, del);
    // The save sits directly between its own lock and unlock, thus in a lock span that begins
    // after the deletions.
    EXPECT_EQ("kvpx_lock", calls[save - 1]);
    EXPECT_EQ("kvpx_unlock", calls[save + 1]);
    // Stopped, the core starts again.
    EXPECT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "a.xml", nullptr));
    EXPECT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
}

TEST_F(Controller, StartWritesTheLogAndGoesOnPastEveryMissingPart) {
    init_and_start(KVPM_CLIENT_CALLBACK);
    ASSERT_EQ(KVPM_OK, api.kvpm_stop());
    ASSERT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
    auto log = read_lines(dir.file("kvphone.log"));
    const std::string cfg = dir.file("settings.xml");
    // Parts of lines in the order they must appear; each search starts where the previous one
    // matched. The load code -13 is only a warning, and the missing skin, language and sounds do
    // not keep the core from starting.
    const char* expected[] = {
        "[I] *********",
        "[I] Version : Kelvarion ZevuDevod 2.1.8b",
        "[I] Build   : [SP_2.1.8_B-",
        "[I] Trace   : 0",
        "[I] Config file = ",
        "[W] Loading code : -13",
        "[I] Graphical skin is not found.",
        "[E] Could not load language strings.",
        "[E] Could not load sounds.",
        "[I] Phone core is started.",
        "[I] Phone core is stopped.",
    };
    int at = 0;
    for (const char* line : expected) {
        at = find_line(log, line, at);
        EXPECT_GE(at, 0) << line;
        // A failed search leaves a negative index, which is no starting point for the next one, so
        // the first missing line ends the loop.
        if (at < 0) break;
    }
    EXPECT_EQ(1u, grep(log, "Config file = " + cfg).size());
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(std::regex_match(log[0], std::regex(R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d \[I\] \*{9})")))
        << log[0];
}

struct SendCase {
    const char* name;
    const char* text;
    // False sends the text with client + 4, a handle that was never given out.
    bool own_client;
    int expected;
};

TEST_F(Controller, SendMsgQueuesRequestsAndRefusesTheRest) {
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
    EXPECT_EQ(KVPM_ERR_NOTRUNNING, api.kvpm_send_msg(client, "128,a,b,c")) << "not started yet";
    ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "a.xml", nullptr));
    // A text is accepted when it starts with a non-zero number, with or without parameters after
    // it. XML may follow as a parameter and contain commas of its own, as in b="1,2", but cannot
    // stand in place of the number.
    const SendCase cases[] = {
        {"request", "128,reason,,5551234", true, KVPM_OK},
        {"code without parameters", "7", true, KVPM_OK},
        {"XML parameter", "65,settings,<?xml version=\"1.0\"?><a b=\"1,2\"/>", true, KVPM_OK},
        {"empty text", "", true, KVPM_ERR_BADMSG},
        {"NULL text", nullptr, true, KVPM_ERR_BADMSG},
        {"code 0", "0,a", true, KVPM_ERR_BADMSG},
        {"no number", "abc,1", true, KVPM_ERR_BADMSG},
        {"XML only", "<?xml version=\"1.0\"?><a/>", true, KVPM_ERR_BADMSG},
        {"unknown client", "128,a,b,c", false, KVPM_ERR_NOCLIENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, api.kvpm_send_msg(c.own_client ? client : client + 4, c.text)) << c.name;
    // None of these requests is answered: nothing comes back.
    const char* text = nullptr;
    // The 100 ms give the worker time to handle the queued requests, so that an unexpected answer
    // would show up here.
    EXPECT_EQ(KVPM_NOMSG, api.kvpm_get_msg(client, 100, &text));
}

TEST_F(Controller, PollingClientGetsStoreChangesInOrder) {
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
    raise(7, "settings.core.early");  // not running yet: the hook ignores it
    ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "a.xml", nullptr));
    // The store's event number becomes the last field of the text: 4 gives 1, 7 gives 2, 5 gives 3
    // and 6 gives 4. So event 4 on address.book.12 arrives as "2113,address.book.12,1". Other
    // numbers and an empty oid give no message.
    struct Event {
        int xev;
        const char* oid;
        const char* expected;  // NULL: no message
    } events[] = {
        {4, "address.book.12", "2113,address.book.12,1"},
        {7, "settings.core.user", "2113,settings.core.user,2"},
        {5, "dialogs.3", "2113,dialogs.3,3"},
        {6, "calls.active", "2113,calls.active,4"},
        {3, "created.obj", nullptr},
        {1, "init", nullptr},
        {99, "unknown.event", nullptr},
        {7, "", nullptr},
        {7, "voip.accounts.1.login", "2113,voip.accounts.1.login,2"},
    };
    // All events are raised before the first read, so the loop below checks the queue's order too.
    // A text queued for an ignored event, or for the early one, would shift the comparison or be
    // left over at the end.
    for (const auto& e : events) raise(e.xev, e.oid);
    for (const auto& e : events) {
        if (!e.expected) continue;
        const char* text = nullptr;
        ASSERT_EQ(KVPM_OK, api.kvpm_get_msg(client, 0, &text)) << e.expected;
        EXPECT_STREQ(e.expected, text);
    }
    const char* text = nullptr;
    EXPECT_EQ(KVPM_NOMSG, api.kvpm_get_msg(client, 0, &text));
    // The store lock and the event switch are balanced after all of it. Read inside
    // the lock, so that the phone core worker is not halfway through its own work.
    typedef int(__stdcall * lock_fn)(void);
    auto lock = stub<lock_fn>("kvpx_lock");
    auto unlock = stub<lock_fn>("kvpx_unlock");
    auto state = stub<state_fn>("kvpxstub_state");
    ASSERT_TRUE(lock && unlock && state);
    int depth = -1, off = -1;
    lock();
    state(&depth, &off);
    unlock();
    // The depth is 1, not 0, because the test itself holds the lock while it reads the state.
    EXPECT_EQ(1, depth);
    EXPECT_EQ(0, off);
}

TEST_F(Controller, PollingClientContract) {
    init_and_start(KVPM_CLIENT_POLL);
    const char* text = nullptr;
    EXPECT_EQ(KVPM_ERR_NULLPTR, api.kvpm_get_msg(client, 0, nullptr));
    EXPECT_EQ(KVPM_ERR_NOCLIENT, api.kvpm_get_msg(client + 4, 0, &text));
    EXPECT_EQ(KVPM_ERR_MODE, api.kvpm_add_hook(client, nullptr, nullptr));
    EXPECT_EQ(KVPM_ERR_MODE, api.kvpm_release_hook(client, nullptr));
    EXPECT_EQ(KVPM_ERR_NOCLIENT, api.kvpm_add_hook(client + 4, nullptr, nullptr));
}

TEST_F(Controller, GetMsgTimeouts) {
    init_and_start(KVPM_CLIENT_POLL);
    const char* text = nullptr;
    // Unsigned subtraction of tick counts stays right even when the counter wraps round between
    // the two readings.
    DWORD begin = GetTickCount();
    EXPECT_EQ(KVPM_NOMSG, api.kvpm_get_msg(client, 0, &text));
    EXPECT_LT(GetTickCount() - begin, 100u);

    begin = GetTickCount();
    EXPECT_EQ(KVPM_NOMSG, api.kvpm_get_msg(client, 1000, &text));
    const DWORD waited = GetTickCount() - begin;
    // The lower limit is a little under 1000 ms because GetTickCount advances in steps of several
    // milliseconds.
    EXPECT_GE(waited, 950u);
    EXPECT_LT(waited, 3000u);

    // A text that arrives during the wait ends it.
    std::thread poster([this] {
        Sleep(100);
        raise(7, "address.book.1");
    });
    EXPECT_EQ(KVPM_OK, api.kvpm_get_msg(client, 5000, &text));
    poster.join();
    EXPECT_STREQ("2113,address.book.1,2", text);
}

TEST_F(Controller, EndlessGetMsgEndsWhenTheCoreStops) {
    init_and_start(KVPM_CLIENT_POLL);
    // 100 stands for "not returned yet". It is atomic because the waiting thread writes it while
    // this one reads.
    std::atomic<int> result(100);
    std::thread waiter([&] {
        const char* text = nullptr;
        result = api.kvpm_get_msg(client, 0xFFFFFFFF, &text);
    });
    Sleep(200);
    EXPECT_EQ(100, result.load()) << "still waiting";
    EXPECT_EQ(KVPM_OK, api.kvpm_stop());
    waiter.join();
    EXPECT_EQ(KVPM_ERR_NOTRUNNING, result.load());
}

// Globals, because a hook is a plain function that gets the text and no context pointer. They
// outlive a test, so the test clears them first.
std::vector<std::string> g_first, g_second;
// Only the change messages: the phone core's start-up may broadcast other texts meanwhile.
void record_change(std::vector<std::string>& into, const char* text) {
    if (strncmp(text, "2113,", 5) == 0) into.push_back(text);
}
void __stdcall first_hook(const char* text) { record_change(g_first, text); }
void __stdcall second_hook(const char* text) { record_change(g_second, text); }
void __stdcall throwing_hook(const char*) { throw std::runtime_error("client fault"); }

TEST_F(Controller, CallbackClientContract) {
    g_first.clear();
    g_second.clear();
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_CALLBACK, &client));
    kvpm_hook out = nullptr;
    // Hooks can be added before the core runs.
    EXPECT_EQ(KVPM_OK, api.kvpm_add_hook(client, first_hook, &out));
    EXPECT_EQ(first_hook, out);
    EXPECT_EQ(KVPM_OK, api.kvpm_add_hook(client, throwing_hook, nullptr));
    EXPECT_EQ(KVPM_OK, api.kvpm_add_hook(client, second_hook, nullptr));
    EXPECT_EQ(KVPM_OK, api.kvpm_add_hook(client, first_hook, nullptr));  // moves it, never twice
    // Releasing a hook that was never added is no error. The lambda captures nothing, so it
    // converts to a function pointer, and the attribute gives it the calling convention of a hook.
    EXPECT_EQ(KVPM_OK, api.kvpm_release_hook(client, [](const char*) __attribute__((stdcall)) {}));
    EXPECT_EQ(KVPM_ERR_NOCLIENT, api.kvpm_add_hook(client + 4, first_hook, nullptr));
    const char* text = nullptr;
    ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "a.xml", nullptr));
    EXPECT_EQ(KVPM_ERR_MODE, api.kvpm_get_msg(client, 0, &text));

    raise(7, "address.book.7");
    // Checked without any wait: the hooks have to run before raise returns.
    EXPECT_EQ(std::vector<std::string>{"2113,address.book.7,2"}, g_first);
    EXPECT_EQ(std::vector<std::string>{"2113,address.book.7,2"}, g_second)
        << "a throwing callback must not stop the next one";

    EXPECT_EQ(KVPM_OK, api.kvpm_release_hook(client, first_hook));
    raise(4, "address.book.8");
    EXPECT_EQ(1u, g_first.size());
    EXPECT_EQ(2u, g_second.size());
}

TEST_F(Controller, AFailedShutDownStepStillDeletesTheRestAndSaves) {
    reload_with_trace("7");
    init_and_start(KVPM_CLIENT_CALLBACK);
    set_env("KVPX_STUB_THROW", "kvpx_del");  // the call model's clean-up fails
    EXPECT_EQ(KVPM_OK, api.kvpm_stop());
    // Ends the fault before kvpm_exit, so that only the stop runs into it.
    set_env("KVPX_STUB_THROW", "");
    auto calls = store_calls();
    EXPECT_GT(find_line(calls, "kvpx_save NULL", find_line(calls, "kvpx_del")), 0);

    auto trace = read_lines(trace_file());
    const int failed = find_line(trace, "Exception while deleting call model");
    ASSERT_GE(failed, 0);
    // Both searches start at the exception's line, which proves that sounds and language were
    // deleted after the failure and not before it.
    EXPECT_GT(find_line(trace, "KVPMSounds::~KVPMSounds : Entry", failed), failed);
    EXPECT_GT(find_line(trace, "KVPMLang::~KVPMLang : Entry", failed), failed);
    // The failing call model is deleted too, while its exception unwinds.
    const int cleanup = find_line(trace, "KVPMCalls::cleanup : Entry");
    EXPECT_GT(find_line(trace, "KVPMCalls::~KVPMCalls : Entry", cleanup), cleanup);
    EXPECT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));
}

TEST_F(Controller, TracedMessagesLeaveSecretsOut) {
    reload_with_trace("9");
    init_and_start(KVPM_CLIENT_POLL);
    // The marker S3cr1t stands in three places: the pass element, the host element and the
    // password part of the iax address. All must be masked, while login and the rest of the
    // address stay readable.
    const char* texts[] = {
        "65,voip.accounts,<?xml version=\"1.0\"?><xObjEnt oid=\"voip.accounts.1\"><pass>S3cr1t</pass>"
        "<host otype=\"s\">S3cr1t.example</host><login>me</login></xObjEnt>",
        "128,reason,,iax:me:S3cr1t@host.example/5551234",
    };
    for (const char* t : texts) EXPECT_EQ(KVPM_OK, api.kvpm_send_msg(client, t));
    auto trace = read_lines(trace_file());
    EXPECT_EQ(2u, grep(trace, "KVPMCore::inMsg : msg=").size());
    // The handler of 65 may dump the XML as well; the message line shows it once.
    EXPECT_EQ(1u, grep(grep(trace, "KVPMCore::inMsg : msg="), "<login>me</login>").size());
    EXPECT_EQ(1u, grep(trace, "@host.example/5551234").size());
    // Searches the whole trace, not just the inMsg lines, so a dump by a message handler is
    // covered as well.
    EXPECT_EQ(0u, grep(trace, "S3cr1t").size());
}

}  // namespace
