// The controller's dialog engine client, linked in: the binder over stand-in
// engines that lack a name or refuse to start, the controller started over a copy
// of the default data set whose skin names such an engine, and the real engine
// started on the thread of kvpm_start. The trace is on at level 2 (CMakeLists.txt).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvp_program_copy.h"
#include "kvpm_dlg.h"
#include "kvpmlib.h"
#include "kvtest_support.h"

namespace {

using Lines = std::vector<std::string>;

// Both names are relative, so the files lie in the working directory of the test process. The
// journal is deleted before each controller test and read whole; the trace is kept, and a test
// reads on from the size it had in SetUp.
const char* const TRACE_FILE = "kvpm_dlg.trc";
const char* const JOURNAL = "kvpdstub.jnl";
// set_engine searches skin.xml for exactly this text. If the default skin names another engine or
// spaces the element differently, set_engine returns false and the tests that need it stop at
// their first assertion.
const char* const DEFAULT_ENGINE = "<lib>kvpdfwin.dll</lib>";
const unsigned WAIT_MS = 10000;

// The names in the order the binder looks them up.
const char* const LOOKUP_ORDER[] = {
    "kvpd_add_hook",        "kvpd_release_hook",    "kvpd_send_msg",   "kvpd_create",
    "kvpd_close",           "kvpd_get_style",       "kvpd_set_style",  "kvpd_get_state",
    "kvpd_do_command",      "kvpd_set_bkcolor",     "kvpd_get_bkcolor", "kvpd_set_tcolor",
    "kvpd_get_tcolor",      "kvpd_set_alpha",       "kvpd_get_alpha",  "kvpd_set_pos",
    "kvpd_move",            "kvpd_set_mhook",       "kvpd_get_pos",    "kvpd_set_sz",
    "kvpd_get_sz",          "kvpd_update",          "kvpd_main",       "kvpd_init",
    "kvpd_exit",            "kvpd_get_count",       "kvpd_get_dlg",    "kvpd_set_udata",
    "kvpd_get_udata",       "kvpd_show_hint",       "kvpd_hide_hint",  "kvpd_set_hint_colors",
    "kvpd_get_hint_colors", "kvpd_get_screen_sz",   "kvpd_sleep",      "kvpd_open_url",
    "kvpd_set_maxfps",      "kvpd_get_maxfps",      "kvpd_msg_box",    "kvpd_open_file_dlg",
};

// The entries of this module's table by name, in table order.
std::vector<std::pair<std::string, bool>> entries_set() {
    // KVPD_TABLE expands the macro once per entry, so a new table entry is covered here without an
    // edit. Just the name is used: its text, and whether its pointer in kvpd_api is set.
    std::vector<std::pair<std::string, bool>> set;
#define KVPM_TEST_ENTRY(name, params, args) set.push_back({#name, kvpd_api.name != NULL});
    KVPD_TABLE(KVPM_TEST_ENTRY)
#undef KVPM_TEST_ENTRY
    return set;
}

bool table_empty() {
    for (const auto& entry : entries_set())
        if (entry.second) return false;
    return true;
}

// The four client functions, each with a harmless call.
struct ClientCall {
    const char* name;
    int (*call)();
};
// The lambdas capture nothing, which lets them convert to the plain function pointer in
// ClientCall. Their order matters: the test of a started engine compares the journal with these
// calls in this sequence.
const ClientCall CLIENT_CALLS[] = {
    {"kvpd_close", [] { return kvpd_close(1, 0); }},
    {"kvpd_main", [] { return kvpd_main(0, 1, 1); }},
    {"kvpd_msg_box", [] { return kvpd_msg_box(0, "text", "caption", MB_OK); }},
    {"kvpd_open_file_dlg",
     [] {
         // The buffers live just for the call, which is enough because the result code is the only
         // thing looked at. In the filter, the literal's own terminator supplies the second null
         // that ends the list.
         char file[MAX_PATH] = "", title[MAX_PATH] = "";
         return kvpd_open_file_dlg(0, "title", NULL, "All\0*.*\0", 0, file, MAX_PATH, title, MAX_PATH);
     }},
};

// Uses EXPECT throughout, so one function that still answers does not hide the others. The table
// is checked as well, because the client functions cover only four of its entries.
void expect_clients_unbound(const char* when) {
    for (const ClientCall& c : CLIENT_CALLS) EXPECT_EQ(KVPD_ERR_UNBOUND, c.call()) << c.name << " " << when;
    EXPECT_TRUE(table_empty()) << when;
}

Lines journal() { return kvtest::read_lines(JOURNAL); }

Lines file_tail(const std::string& path, size_t from) { return kvtest::read_lines_from(path, from); }

// The predicate is tried before the time is looked at, so even a wait of 0 ms checks once. The
// unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms.
bool wait_until(bool (*pred)(void*), void* arg, unsigned ms = WAIT_MS) {
    for (DWORD start = GetTickCount(); !pred(arg); Sleep(10))
        if (GetTickCount() - start >= ms) return false;
    return true;
}

// ---- the binder

struct BindCase {
    const char* name;
    const char* module;  // NULL: no module
    // What kvpd_bind_module has to return: 0 when every name was found, -1 when one is missing, -3
    // when there is no module.
    int result;
    const char* missing;  // the name the module lacks, or NULL
};

// The missing names sit at both ends of LOOKUP_ORDER and inside it. Of its 40 names, none may be
// bound without the first, 39 without the last, and 24 without kvpd_exit, which is the 25th.
const BindCase BINDS[] = {
    {"no_module", NULL, -3, NULL},
    {"all_names", "kvpdstub_full.dll", 0, NULL},
    {"first_name_missing", "kvpdstub_nofirst.dll", -1, "kvpd_add_hook"},
    {"last_name_missing", "kvpdstub_nolast.dll", -1, "kvpd_open_file_dlg"},
    {"exit_missing", "kvpdstub_noexit.dll", -1, "kvpd_exit"},
};

class Binder : public ::testing::TestWithParam<BindCase> {
protected:
    void TearDown() override {
        // Unbinding comes before FreeLibrary, since the table's pointers lead into the module.
        // After a test that ran to its end this is a second unbind on an empty table; after an
        // early return it is the only one.
        kvpd_unbind_module();
        if (module_) FreeLibrary(module_);
    }
    HMODULE module_ = NULL;
};

TEST_P(Binder, LooksTheNamesUpInItsOrderAndStopsAtTheFirstMissing) {
    const BindCase& c = GetParam();
    if (c.module) ASSERT_NE(HMODULE(NULL), module_ = LoadLibraryA(c.module)) << c.module;
    EXPECT_EQ(c.result, kvpd_bind_module(module_));
    // Every name before the missing one is bound, none from it on.
    bool before_missing = c.module != NULL;
    std::vector<std::string> expected;
    for (const char* name : LOOKUP_ORDER) {
        // The flag drops before the push below, so the missing name itself is not expected either.
        // It is not raised again, which leaves out everything behind that name.
        if (c.missing && std::string(name) == c.missing) before_missing = false;
        if (before_missing) expected.push_back(name);
    }
    std::vector<std::string> bound;
    for (const auto& entry : entries_set())
        if (entry.second) bound.push_back(entry.first);
    // The table's order need not be the lookup order, so both lists are sorted and compared as
    // sets. The lookup order still shows, through which names a missing one leaves unbound.
    std::sort(expected.begin(), expected.end());
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(expected, bound);
    // The failed cases leave a partly filled table, so this also checks that unbinding clears one.
    kvpd_unbind_module();
    EXPECT_TRUE(table_empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Binder, ::testing::ValuesIn(BINDS),
                         [](const ::testing::TestParamInfo<BindCase>& info) {
                             // The text becomes part of the test's name, so each case name must be
                             // unique and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// Needs a table that no earlier test in the process left bound. Binder::TearDown and the stop in
// Controller::TearDown see to that, so the test does not depend on running first.
TEST(ClientFunctions, AnswerUnboundWithoutAnEngine) { expect_clients_unbound("before any start"); }

// ---- the controller over a copy of the default data set

// The data folders of the program folder in a folder of the test's own.
class DataSet {
public:
    DataSet() : ok_(kvtest::copy_data_set(dir_.path())) {}
    bool ok() const { return ok_; }
    const std::string& root() const { return dir_.path(); }
    std::string log() const { return root() + "\\kvphone.log"; }
    // Names another engine in the skin: the value of engine.lib.
    bool set_engine(const std::string& lib) {
        // The path is fixed to the standard skin, the one whose engine the copied settings lead
        // to. The tests edit it before the start, because the engine is chosen while kvpm_start
        // runs.
        const std::string skin = root() + "\\skins\\standard\\skin.xml";
        std::string text = kvtest::read_file(skin);
        const size_t at = text.find(DEFAULT_ENGINE);
        if (at == std::string::npos) return false;
        text.replace(at, strlen(DEFAULT_ENGINE), "<lib>" + lib + "</lib>");
        return kvtest::write_file(skin, text);
    }

private:
    // Must stay declared before ok_: members are initialised in this order, and the initialiser of
    // ok_ copies the data set into this folder.
    kvtest::TempDir dir_;
    bool ok_;
};

// Keeps note of how far a test got, so that TearDown undoes just that much: the stop only after a
// successful start, the exit only after an init. This holds when an assertion leaves the test
// early.
class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.ok());
        DeleteFileA(JOURNAL);
        trace_from = kvtest::read_file(TRACE_FILE).size();
    }
    void TearDown() override {
        if (started) kvpm_stop();
        if (initialised) kvpm_exit(client);
    }
    int start() {
        EXPECT_EQ(KVPM_OK, kvpm_init(KVPM_CLIENT_POLL, &client));
        initialised = true;
        const int r = kvpm_start(data.root().c_str(), "$(rootDir)/settings/kvph.xml",
                                 "$(rootDir)/kvphone.log");
        started = r == KVPM_OK;
        return r;
    }
    void stop() {
        // Cleared before the call, so that TearDown does not stop a second time even when this
        // stop reports an error.
        started = false;
        EXPECT_EQ(KVPM_OK, kvpm_stop());
    }
    // The trace file is shared by the tests of the process, so it is read from the remembered
    // size. The log below belongs to this test's own data folder and can be read whole.
    Lines traced() const { return file_tail(TRACE_FILE, trace_from); }
    Lines logged() const { return kvtest::read_lines(data.log()); }

    DataSet data;
    size_t trace_from = 0;
    int client = 0;
    bool initialised = false;
    bool started = false;
};

struct StartCase {
    const char* name;
    const char* lib;    // the skin's engine.lib
    const char* error;  // the text traced at level 2 and logged with "E"
    bool init_called;   // the stand-in was loaded and asked to start
};

// The wording tells how far the start got: "Invalid" when no module could be loaded, "Could not
// load" when one was loaded but lacked a name or kvpd_init did not succeed. An engine that reports
// itself already initialised counts as a failure too.
const StartCase STARTS[] = {
    {"empty_engine_lib", "", "Invalid dialog engine : ", false},
    {"module_not_found", "kvpd_nowhere.dll", "Invalid dialog engine : kvpd_nowhere.dll", false},
    {"first_name_missing", "kvpdstub_nofirst.dll", "Could not load dialog engine : kvpdstub_nofirst.dll", false},
    {"last_name_missing", "kvpdstub_nolast.dll", "Could not load dialog engine : kvpdstub_nolast.dll", false},
    {"init_already_done", "kvpdstub_init1.dll", "Could not load dialog engine : kvpdstub_init1.dll", true},
    {"init_failed", "kvpdstub_initfail.dll", "Could not load dialog engine : kvpdstub_initfail.dll", true},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base next
// to the one from Controller.
class FailedStart : public Controller, public ::testing::WithParamInterface<StartCase> {};

TEST_P(FailedStart, LogsTheEngineLeavesNothingLoadedAndTheClientsUnbound) {
    const StartCase& c = GetParam();
    ASSERT_TRUE(data.set_engine(c.lib));
    EXPECT_EQ(KVPM_OK, start()) << "start-up goes on without dialogs and returns";

    const std::string text = std::string("KVPMDialogs::initDialogs : ") + c.error;
    const Lines errors = kvtest::grep(traced(), "[lv:2]");
    ASSERT_EQ(1u, errors.size());
    // A trace line is a prefix, a tab and the text, so the comparison starts one past the first
    // tab. The assertion on the size above guards the index.
    EXPECT_EQ(text, errors[0].substr(errors[0].find('\t') + 1));
    const Lines logged_errors = kvtest::grep(logged(), " [E] ");
    ASSERT_EQ(1u, logged_errors.size());
    // Skips the five characters of " [E] " to get at the text. The log carries the bare message,
    // without the method name that the trace puts in front.
    EXPECT_EQ(std::string(c.error), logged_errors[0].substr(logged_errors[0].find(" [E] ") + 5));

    if (*c.lib) EXPECT_EQ(HMODULE(NULL), GetModuleHandleA(c.lib)) << "unloaded";
    const Lines calls = journal();
    if (c.init_called)
        EXPECT_EQ((Lines{"loaded", "kvpd_init 50", "unloaded"}), calls);
    else if (strstr(c.lib, "kvpdstub"))
        EXPECT_EQ((Lines{"loaded", "unloaded"}), calls);
    expect_clients_unbound("after the failed start");
    stop();
    expect_clients_unbound("after kvpm_stop");
}

INSTANTIATE_TEST_SUITE_P(Table, FailedStart, ::testing::ValuesIn(STARTS),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Controller, AStartedEngineIsHookedRunsTheLoopAndIsReleasedInOrder) {
    ASSERT_TRUE(data.set_engine("kvpdstub_full.dll"));
    EXPECT_EQ(KVPM_OK, start());
    EXPECT_TRUE(kvtest::grep(traced(), "[lv:2]").empty());
    EXPECT_NE(HMODULE(NULL), GetModuleHandleA("kvpdstub_full.dll"));
    // This local hides the fixture's flag of the same name, which start() has already set and
    // TearDown still reads.
    const Lines started = journal();
    // Five is the least a good start can leave: loaded, kvpd_init, kvpd_add_hook, kvpd_create and
    // kvpd_main. The assertion also guards the begin() + 3 and back() below.
    ASSERT_LE(5u, started.size());
    EXPECT_EQ((Lines{"loaded", "kvpd_init 50", "kvpd_add_hook"}), Lines(started.begin(), started.begin() + 3));
    EXPECT_NE(started.end(), std::find(started.begin(), started.end(), "kvpd_create")) << "the main dialog";
    EXPECT_EQ("kvpd_main", started.back());

    // One engine per process: no second instance while this one lives.
    EXPECT_EQ(NULL, KVPMDialogs::initDialogs(NULL));
    // The refused second call must leave the first instance in place; it is used through this
    // pointer further down.
    ASSERT_NE(nullptr, KVPMDialogs::instance());
    DeleteFileA(JOURNAL);
    for (const ClientCall& c : CLIENT_CALLS) EXPECT_EQ(KVPD_OK, c.call()) << c.name;
    EXPECT_FALSE(KVPMDialogs::instance()->openUrl("")) << "an empty address never reaches the engine";
    EXPECT_TRUE(KVPMDialogs::instance()->openUrl("http://example.com/"));
    // Six calls that reach or could reach the engine leave five entries: one for each client
    // function, in table order, and a single kvpd_open_url for the two openUrl calls.
    EXPECT_EQ((Lines{"kvpd_close", "kvpd_main", "kvpd_msg_box", "kvpd_open_file_dlg", "kvpd_open_url"}),
              journal());

    DeleteFileA(JOURNAL);
    stop();
    // The order is the point: the hook is released while the engine is still initialised, and the
    // module goes only after kvpd_exit has returned.
    EXPECT_EQ((Lines{"kvpd_release_hook", "kvpd_exit", "unloaded"}), journal());
    EXPECT_EQ(nullptr, KVPMDialogs::instance());
    EXPECT_EQ(HMODULE(NULL), GetModuleHandleA("kvpdstub_full.dll"));
    expect_clients_unbound("after kvpm_stop");
}

// ---- the real engine over the default data set

// Every engine entry replaced by one that notes the calling thread and forwards.
KVPDApi s_real;
// Guards s_calls, which the recorders fill from whichever thread calls the engine while the test
// reads it from its own.
std::mutex s_calls_lock;
std::vector<std::pair<std::string, DWORD>> s_calls;

void note_call(const char* name) {
    std::lock_guard<std::mutex> g(s_calls_lock);
    s_calls.push_back({name, GetCurrentThreadId()});
}

// Builds one function per entry with the entry's own parameters and calling convention, so that it
// fits the table. It forwards through s_real; going through kvpd_api would make it call itself
// once the table is wrapped.
#define KVPM_TEST_RECORDER(name, params, args) \
    int __stdcall record_##name params {       \
        note_call(#name);                      \
        return s_real.name args;               \
    }
KVPD_TABLE(KVPM_TEST_RECORDER)
#undef KVPM_TEST_RECORDER

void record_engine_calls() {
    // The copy has to come before the wrapping and after the engine is bound. Taken later, it
    // would hold the recorders themselves; taken earlier, it would hold null pointers.
    s_real = kvpd_api;
#define KVPM_TEST_WRAP(name, params, args) kvpd_api.name = record_##name;
    KVPD_TABLE(KVPM_TEST_WRAP)
#undef KVPM_TEST_WRAP
}

// The launcher's part on a thread of its own: init, start (which runs the engine's
// loop until a quit message), stop and exit.
class Launcher {
public:
    explicit Launcher(const std::string& root) : root_(root), thread_([this] { run(); }) {}
    // Ending the loop first is what lets the join return, also when an assertion leaves the test
    // early. Posting fails until the thread has a message queue, so end_loop repeats it until it
    // succeeds or the thread has finished.
    ~Launcher() {
        end_loop();
        thread_.join();
    }
    // Ends the engine's loop: a quit message for the thread that runs it.
    void end_loop() {
        while (!finished_ && !PostThreadMessageA(thread_id_, WM_QUIT, 0, 0)) Sleep(10);
    }
    bool wait_finished() {
        return wait_until([](void* self) { return static_cast<Launcher*>(self)->finished_.load(); }, this);
    }

    std::atomic<DWORD> thread_id_{0};
    std::atomic<HANDLE> thread_handle_{NULL};
    std::atomic<int> client_{0};
    std::atomic<bool> in_start_{false};
    std::atomic<bool> finished_{false};
    // A plain field, like unbound_after_stop: the thread writes both before it sets finished_, and
    // the test reads them after wait_finished. It stays at -100 when kvpm_init fails and no start
    // is made.
    int start_result = -100;
    Lines unbound_after_stop;

private:
    void run() {
        HANDLE self = NULL;
        // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The test
        // asks for this thread's priority from outside, so it needs a real handle, which it closes
        // at its end.
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        thread_handle_ = self;
        thread_id_ = GetCurrentThreadId();
        int client = 0;
        if (kvpm_init(KVPM_CLIENT_POLL, &client) == KVPM_OK) {
            client_ = client;
            // Set just before a call that returns only when the engine's loop ends. While it is
            // true, the test knows that kvpm_start is still running.
            in_start_ = true;
            start_result = kvpm_start(root_.c_str(), "$(rootDir)/settings/kvph.xml", "$(rootDir)/kvphone.log");
            in_start_ = false;
            kvpm_stop();
            for (const ClientCall& c : CLIENT_CALLS)
                if (c.call() != KVPD_ERR_UNBOUND) unbound_after_stop.push_back(c.name);
            kvpm_exit(client);
        }
        // Comes last, after the stop and the exit: it lets end_loop give up posting and tells the
        // test that the results are complete.
        finished_ = true;
    }

    std::string root_;
    // Declared last, so that the flags and the root path are initialised before run() starts to
    // use them on the new thread.
    std::thread thread_;
};

TEST(RealEngine, RunsOnTheThreadOfTheStartAndNeverOnAHookClientsThread) {
    DataSet data;
    ASSERT_TRUE(data.ok());
    // Declared after data, hence destroyed before it: the controller's thread is joined before its
    // folder goes away.
    Launcher launcher(data.root());
    const std::string log = data.log();
    ASSERT_TRUE(wait_until(
        [](void* path) {
            return !kvtest::grep(kvtest::read_lines(*static_cast<std::string*>(path)), "[I] Phone core is started.")
                        .empty();
        },
        const_cast<std::string*>(&log)))
        << "the start reached its end";
    // The log line is written before the loop is known to run. The pause gives a start that
    // wrongly returns the time to do so, which the next assertion would then catch.
    Sleep(200);
    ASSERT_TRUE(launcher.in_start_) << "kvpm_start runs the engine's loop";
    ASSERT_NE(HMODULE(NULL), GetModuleHandleA("kvpdfwin.dll")) << "the skin's engine is loaded";
    EXPECT_EQ(THREAD_PRIORITY_IDLE, GetThreadPriority(launcher.thread_handle_))
        << "the engine was started on the thread of kvpm_start";
    EXPECT_TRUE(kvtest::grep(kvtest::read_lines(log), " [E] ").empty());

    // Wraps the table only once the engine runs, so the calls made during the start are not among
    // those recorded.
    record_engine_calls();
    // Requests of this thread, a hook client's, that the controller serves: dialog
    // requests and the file selection.
    const char* const requests[] = {"320,ref,{6F1A2C3E-58B4-4D27-9E0C-3B7D41A5C8F2},0,0,,1,",
                                    "322,dialogs.0,1", "8", "328,dialogs.0,some text,,,",
                                    "7,update_dlg"};
    for (const char* text : requests) EXPECT_EQ(KVPM_OK, kvpm_send_msg(launcher.client_, text)) << text;
    // Leaves time for the engine calls that the requests lead to, so that they are recorded before
    // the loop is ended.
    Sleep(1000);

    launcher.end_loop();
    ASSERT_TRUE(launcher.wait_finished());
    EXPECT_EQ(KVPM_OK, launcher.start_result);
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(launcher.unbound_after_stop.empty()) << launcher.unbound_after_stop.front();
    EXPECT_EQ(HMODULE(NULL), GetModuleHandleA("kvpdfwin.dll")) << "unloaded at the stop";

    std::lock_guard<std::mutex> g(s_calls_lock);
    std::vector<std::string> on_engine_thread;
    for (const auto& call : s_calls) {
        // Holds for every recorded call. Calls from threads other than these two are allowed; the
        // order check below looks at the engine thread alone.
        EXPECT_NE(GetCurrentThreadId(), call.second) << call.first << " from the hook client's thread";
        if (call.second == launcher.thread_id_) on_engine_thread.push_back(call.first);
    }
    ASSERT_LE(2u, on_engine_thread.size());
    EXPECT_EQ((std::vector<std::string>{"kvpd_release_hook", "kvpd_exit"}),
              std::vector<std::string>(on_engine_thread.end() - 2, on_engine_thread.end()))
        << "the release, on the engine thread, last";
    CloseHandle(launcher.thread_handle_);
}

}  // namespace
