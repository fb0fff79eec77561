// The phone core binding as the controller runs it: kvpmlib.dll loaded by name over
// the stand-in store, the stand-in core linked by import and steered through kvphx_.
#include "kvpm_client_fixture.h"
#include "kvpm_iax_test_support.h"

#include <atomic>
#include <string>
#include <thread>

using kvpmiaxtest::ends_with;
using kvpmiaxtest::journal;
using kvpmiaxtest::Lines;

namespace {

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Binding : public Controller {
protected:
    void SetUp() override {
        kvphx_reset();
        kvphx_journal_clear();
        // The worker's one sleep when the core is down returns at once.
        kvphx_force("kvph_millisleep", 0, -1);
        Controller::SetUp();
        reload_with_trace("7");
    }
    void TearDown() override {
        Controller::TearDown();
        kvphx_reset();
    }

    void start_phone() {
        ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
        ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), dir.file("settings.xml").c_str(), log_file().c_str()));
    }
    // Waits until the worker has handled a levels event sent after everything before it.
    void drain_events() {
        ASSERT_EQ(0, kvphx_levels(0.125, 0.875));
        ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "input=0.125 ; output=0.875"));
    }
    std::string log_file() const { return dir.file("kvphone.log"); }
};

// What the binding hands the core, with an empty tree.
const Lines kInitialize = {"kvph_initialize(ptr,NULL,20,0)"};
const Lines kSetUp = {
    "kvph_enc_initialize(NULL)",
    "kvph_enc_get_methods(0,ptr,1023)",
    "kvph_enc_set_methods(2,\"\",1)",
    "kvph_enc_set_mode(2,0)",
    "kvph_enc_set_methods(1,\"\",1)",
    "kvph_enc_set_mode(1,0)",
    "kvph_audio_devices_get(ptr,ptr,ptr,ptr,ptr)",
    "kvph_set_silence_threshold(-99)",
    "kvph_set_filters(0)",
    "kvph_start_processing_thread()",
};
const Lines kRunning = {"kvph_set_callerid(\"\",\"\")"};
const Lines kStop = {"kvph_dump_all_calls()", "kvph_shutdown()"};

struct StartCase {
    const char* name;
    const char* failing;  // forced to fail once; NULL for none
    Lines start_journal;
    bool started;         // the binding reports a running core
    const char* logged;   // a further log line; NULL for none
};

TEST_F(Binding, StartAndStopHandTheCoreItsCallsInOrder) {
    const StartCase cases[] = {
        {"core starts", nullptr, kInitialize + kSetUp + kRunning, true, nullptr},
        {"initialize fails", "kvph_initialize", kInitialize + Lines{"kvph_millisleep(1000)"}, false, nullptr},
        {"encryption fails", "kvph_enc_initialize", kInitialize + kSetUp + kRunning, true,
         "[E] Could not initialize encryption library"},
        {"processing thread fails", "kvph_start_processing_thread",
         kInitialize + kSetUp + Lines{"kvph_shutdown()"}, false, nullptr},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvphx_journal_clear();
        if (c.failing) {
            ASSERT_EQ(0, kvphx_force(c.failing, -1, 1));
        }
        start_phone();
        // The worker's first step runs on its own thread.
        EXPECT_TRUE(kvpmiaxtest::wait_for(journal, [&](const Lines& j) { return j.size() >= c.start_journal.size(); }));
        EXPECT_EQ(c.start_journal, journal());
        kvphx_journal_clear();
        ASSERT_EQ(KVPM_OK, api.kvpm_stop());
        EXPECT_EQ(kStop, journal());
        ASSERT_EQ(KVPM_ERR_FAIL, api.kvpm_exit(client));

        const Lines log = read_lines(log_file());
        EXPECT_EQ(c.started ? 0u : 1u, grep(log, "[E] IAX lib is not started completely.").size());
        if (c.logged) {
            EXPECT_EQ(1u, grep(log, c.logged).size());
        }
    }
}

struct TypeCase {
    int type;
    const char* handler;  // "" dropped after queuing; NULL refused by the callback
};

// What became of the record of this type: the handler it reached, "" when it was
// dispatched to none, NULL when it was never dispatched.
const char* fate(const Lines& trace, int type, std::string* handler) {
    const std::string dispatched = "KVPMIax::dispatch_event : type=" + std::to_string(type);
    for (size_t i = 0; i < trace.size(); ++i) {
        if (!ends_with(trace[i], dispatched)) continue;
        for (size_t j = i + 1; j < trace.size(); ++j) {
            if (trace[j].find("KVPMIax::dispatch_event : Exit") != std::string::npos) return "";
            const size_t at = trace[j].find("KVPMIax::iax_");
            if (at != std::string::npos && ends_with(trace[j], " : Entry")) {
                *handler = trace[j].substr(at, trace[j].size() - at - 8);
                return handler->c_str();
            }
        }
    }
    return nullptr;
}

TEST_F(Binding, EachEventTypeReachesItsHandlerOrIsDroppedOrRefused) {
    const TypeCase cases[] = {
        {1, "KVPMIax::iax_text_handler"},  {2, "KVPMIax::iax_levels_handler"},
        {3, "KVPMIax::iax_state_handler"}, {7, "KVPMIax::iax_regreply_handler"},
        {11, "KVPMIax::iax_encstate_handler"},
        {4, ""}, {5, ""}, {8, ""}, {9, ""}, {12, ""},
        {6, nullptr}, {10, nullptr},
    };
    start_phone();
    for (const TypeCase& c : cases) {
        char reply[64];
        ASSERT_EQ(0, kvphx_command(("event " + std::to_string(c.type)).c_str(), reply, sizeof reply));
    }
    drain_events();
    const Lines trace = read_lines(trace_file());
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.type);
        std::string handler;
        const char* got = fate(trace, c.type, &handler);
        if (!c.handler) {
            EXPECT_EQ(nullptr, got);
        } else {
            EXPECT_STREQ(c.handler, got);
        }
    }
}

TEST_F(Binding, StartTracesTheBindingAndTheWorkerOnItsOwnThread) {
    start_phone();
    ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "KVPMIax::run : port=0"));
    const Lines trace = read_lines(trace_file());
    const int started = find_line(trace, "KVPMIax::Start : Entry");
    ASSERT_GE(started, 0);
    EXPECT_GT(find_line(trace, "KVPMIax::Start : Ret=1", started), started);
    const int worker = find_line(trace, "KVPMIax::run : Entry", started);
    ASSERT_GT(worker, started);
    EXPECT_NE(trace[started].substr(0, trace[started].find(']')),
              trace[worker].substr(0, trace[worker].find(']')))
        << "the worker runs on a thread of its own";
}

TEST_F(Binding, AnIdleWorkerStopsWithoutWaitingOutItsWait) {
    start_phone();
    Sleep(50);  // the worker is in its 500 ms wait
    const DWORD begin = GetTickCount();
    ASSERT_EQ(KVPM_OK, api.kvpm_stop());
    EXPECT_LT(GetTickCount() - begin, 450u);  // 100 ms of them the controller's own grace
}

TEST_F(Binding, AStopDuringABurstReturnsPromptlyAndHandlesNothingAfterwards) {
    start_phone();
    std::atomic<bool> sending(true);
    std::thread burst([&] {
        while (sending) {
            for (int i = 0; i < 10; ++i) kvphx_levels(0.5, 0.25);
            Sleep(1);
        }
    });
    ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "input=0.5 ; output=0.25"));
    const DWORD begin = GetTickCount();
    EXPECT_EQ(KVPM_OK, api.kvpm_stop());
    const DWORD took = GetTickCount() - begin;
    Sleep(50);
    sending = false;
    burst.join();
    EXPECT_LT(took, 1500u);

    const Lines trace = read_lines(trace_file());
    const int ended = find_line(trace, "KVPMIax::run : Exit");
    ASSERT_GE(ended, 0);
    EXPECT_EQ(-1, find_line(trace, "KVPMIax::iax_levels_handler : Entry", ended));
    // The queue is freed only once the worker has ended.
    EXPECT_GT(find_line(trace, "KVPMIax::Stop : Freed ", ended), ended);
}

}  // namespace
