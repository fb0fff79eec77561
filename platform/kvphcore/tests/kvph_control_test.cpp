// The test's levers: forced results, the journal with hidden passwords, the
// control pipe, and the promise that no event follows kvph_shutdown.
#include "kvph_test_support.h"

#include <atomic>

using namespace kvphtest;

namespace {

using KvphControl = CoreTest;

std::string journal_entry(int index, int reveal) {
    char buffer[1024] = "";
    if (KVPH(kvphx_journal_entry)(index, reveal, buffer, sizeof buffer) < 0) return "<none>";
    return buffer;
}

// Control calls are not journaled, so asking for the count does not push the wanted entry out of
// last place.
std::string last_entry(int reveal) {
    return journal_entry(KVPH(kvphx_journal_count)() - 1, reveal);
}

TEST_F(KvphControl, ForcedResultReplacesTheCallForSoManyTimes) {
    const int journal_before = KVPH(kvphx_journal_count)();
    // The core's own failures are -1, so a -7 shows that the result was forced.
    ASSERT_EQ(0, KVPH(kvphx_force)("kvph_call", -7, 2));
    EXPECT_EQ(-7, KVPH(kvph_call)("host/1"));
    EXPECT_EQ(-7, KVPH(kvph_call)("host/1"));
    EXPECT_EQ(0, KVPH(kvph_call)("host/1")) << "the forced calls took no line";
    EXPECT_EQ(3, KVPH(kvphx_journal_count)() - journal_before) << "forced calls are journaled too";
}

TEST_F(KvphControl, ForcedUntilChanged) {
    ASSERT_EQ(0, KVPH(kvphx_force)("kvph_selected_call", 5, -1));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(5, KVPH(kvph_selected_call)());
    // With times at 0 the result is ignored and the real function answers again, which is -1 with
    // no call selected.
    ASSERT_EQ(0, KVPH(kvphx_force)("kvph_selected_call", 0, 0));
    EXPECT_EQ(-1, KVPH(kvph_selected_call)());
}

TEST_F(KvphControl, ForcingAnUnknownNameIsRefused) {
    EXPECT_EQ(-1, KVPH(kvphx_force)("kvph_no_such", 0, 1));
    // The control functions themselves cannot be forced, though this one exists.
    EXPECT_EQ(-1, KVPH(kvphx_force)("kvphx_reset", 0, 1));
    EXPECT_EQ(-1, KVPH(kvphx_force)(nullptr, 0, 1));
}

TEST(KvphForcedStart, InitializeCanBeMadeToFail) {
    ASSERT_NE(nullptr, core_module());
    KVPH(kvphx_reset)();
    // Forcing works before the core runs, which makes a failing start testable; the one time is
    // used up by the next line, so the later start is real.
    ASSERT_EQ(0, KVPH(kvphx_force)("kvph_initialize", -1, 1));
    EXPECT_EQ(-1, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    EXPECT_EQ(-1, KVPH(kvph_call)("host/1")) << "the core does not run";
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    KVPH(kvph_shutdown)();
}

TEST_F(KvphControl, JournalHidesPasswordsUnlessRevealed) {
    KVPH(kvphx_journal_clear)();
    KVPH(kvph_register)("alice", "s3cret", "host", 1);
    EXPECT_EQ("kvph_register(\"alice\",\"***\",\"host\",1)", last_entry(0));
    EXPECT_EQ("kvph_register(\"alice\",\"s3cret\",\"host\",1)", last_entry(1));
    // The password reaches from the first colon to the @, so its own colon is hidden with it.
    KVPH(kvph_call)("bob:p:w@host:4569/123");
    EXPECT_EQ("kvph_call(\"bob:***@host:4569/123\")", last_entry(0));
    EXPECT_EQ("kvph_call(\"bob:p:w@host:4569/123\")", last_entry(1));
    // Without an @ the colon belongs to the port and has to stay readable.
    KVPH(kvph_call)("host:4569/123");
    EXPECT_EQ("kvph_call(\"host:4569/123\")", last_entry(0)) << "no password, nothing hidden";
    EXPECT_EQ(3, KVPH(kvphx_journal_count)());
}

TEST_F(KvphControl, JournalKeepsOrderAndArguments) {
    KVPH(kvphx_journal_clear)();
    // Numbers are journaled in decimal, whatever base the caller wrote them in.
    KVPH(kvph_set_formats)(0x4, 0x6);
    KVPH(kvph_input_level_set)(0.5);
    KVPH(kvph_enc_set_methods)(2, "aes256", 7);
    EXPECT_EQ("kvph_set_formats(4,6)", journal_entry(0, 0));
    EXPECT_EQ("kvph_input_level_set(0.5)", journal_entry(1, 0));
    EXPECT_EQ("kvph_enc_set_methods(2,\"aes256\",7)", journal_entry(2, 0));
    EXPECT_EQ("<none>", journal_entry(3, 0));
    char tiny[4];
    // An entry that does not fit is refused, not cut short.
    EXPECT_EQ(-1, KVPH(kvphx_journal_entry)(0, 0, tiny, sizeof tiny));
}

// A command line and the exact reply it has to get.
struct CommandCase {
    const char* line;
    const char* reply;
};

class KvphCommand : public CoreTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(KvphCommand, Replies) {
    EXPECT_EQ(GetParam().reply, command(GetParam().line)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Lines, KvphCommand, ::testing::Values(
    CommandCase{"ping", "ok"},
    CommandCase{"set ring_ms 20", "ok"},
    CommandCase{"set ring_ms -1", "err refused"},
    CommandCase{"set ring_ms x", "err bad arguments"},
    CommandCase{"set nothing 1", "err refused"},
    CommandCase{"incoming 555 \"Bob Smith\" 10.0.0.1", "ok 0"},
    CommandCase{"incoming 555", "err bad arguments"},
    CommandCase{"incoming \"555", "err unclosed quote"},
    CommandCase{"answer 3", "err refused"},
    CommandCase{"regreply 1 18 2 host", "ok"},
    CommandCase{"regreply 1 33", "ok"},
    CommandCase{"text 4 -1 \"Line is busy\"", "ok"},
    CommandCase{"levels -20 -35.25", "ok"},
    CommandCase{"levels -20 loud", "err bad arguments"},
    CommandCase{"encstate 0 peer own", "ok"},
    CommandCase{"event 6", "ok"},
    CommandCase{"force kvph_call -1 1", "ok"},
    CommandCase{"force kvph_nothing -1", "err refused"},
    CommandCase{"unforce kvph_call", "ok"},
    CommandCase{"", "err empty command"},
    CommandCase{"dance", "err unknown command"}));

TEST_F(KvphControl, CommandsPlayTheFarSide) {
    // Within quotes a backslash keeps the next quote as part of the word; the C++ literal doubles
    // the escaping.
    ASSERT_EQ("ok 0", command("incoming 555 \"Bob \\\"B\\\" Smith\" 10.0.0.1"));
    ASSERT_TRUE(wait_state(0, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING));
    EXPECT_STREQ("Bob \"B\" Smith", of_type(EventLog::events(), KVPH_EVENT_STATE)[0].u.state.remote_name);
    ASSERT_EQ("ok", command("hangup 0"));
    EXPECT_TRUE(wait_state(0, KVPH_CALL_STATE_FREE));
}

// A client of the control pipe in the test's own process; it holds the connection until it goes
// out of scope.
class PipeClient {
public:
    PipeClient() {
        const std::string name = KVPHX_PIPE_PREFIX + std::to_string(GetCurrentProcessId());
        // Opening fails while the pipe is not there yet or its instance is taken, so it is tried
        // up to 50 times; a wait ends early once an instance is free.
        for (int i = 0; i < 50 && pipe_ == INVALID_HANDLE_VALUE; ++i) {
            pipe_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (pipe_ == INVALID_HANDLE_VALUE) WaitNamedPipeA(name.c_str(), 100);
        }
    }
    ~PipeClient() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    }
    bool connected() const { return pipe_ != INVALID_HANDLE_VALUE; }
    void send(const std::string& text) {
        DWORD done = 0;
        WriteFile(pipe_, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }
    // Reads a byte at a time and stops at the line's end, so that a second reply already waiting
    // stays in the pipe for the next call. A broken pipe ends the line too, with what has come so
    // far.
    std::string reply() {
        std::string line;
        char c;
        DWORD got = 0;
        while (ReadFile(pipe_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
        return line;
    }
    std::string ask(const std::string& line) {
        send(line + "\r\n");
        return reply();
    }

private:
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

TEST_F(KvphControl, PipeRoundTrip) {
    PipeClient pipe;
    ASSERT_TRUE(pipe.connected());
    EXPECT_EQ("ok", pipe.ask("ping"));
    // The setting made over the pipe governs the call made directly below: both ways reach the
    // same core.
    EXPECT_EQ("ok", pipe.ask("set remote_answer 0"));
    const int line = KVPH(kvph_call)("host/1");
    ASSERT_TRUE(wait_state(line, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_OUTGOING | KVPH_CALL_STATE_RINGING |
                                     KVPH_CALL_STATE_SELECTED));
    EXPECT_EQ("ok", pipe.ask("busy " + std::to_string(line)));
    EXPECT_TRUE(wait_state(line, KVPH_CALL_STATE_FREE));
    EXPECT_EQ("err unknown command", pipe.ask("dance"));
    // Bare line feeds have to do as well as the CR LF that ask sends, and each command gets its
    // own reply.
    pipe.send("ping\nping\n");  // two commands in one write
    EXPECT_EQ("ok", pipe.reply());
    EXPECT_EQ("ok", pipe.reply());
}

TEST_F(KvphControl, PipeJournalHidesPasswords) {
    KVPH(kvphx_journal_clear)();
    KVPH(kvph_register)("alice", "s3cret", "host", 1);
    KVPH(kvph_call)("alice:s3cret@host/1");
    PipeClient pipe;
    ASSERT_TRUE(pipe.connected());
    // Two entries: the pipe's own commands are not journaled.
    EXPECT_EQ("ok 2", pipe.ask("journal"));
    EXPECT_EQ("ok kvph_register(\"alice\",\"***\",\"host\",1)", pipe.ask("journal 0"));
    EXPECT_EQ("ok kvph_call(\"alice:***@host/1\")", pipe.ask("journal 1"));
    EXPECT_EQ("err no such entry", pipe.ask("journal 2"));
    EXPECT_EQ("ok", pipe.ask("journal clear"));
    EXPECT_EQ("ok 0", pipe.ask("journal"));
}

TEST_F(KvphControl, PipeRefusesOverlongLines) {
    PipeClient pipe;
    ASSERT_TRUE(pipe.connected());
    // The over-long line gets one error and its rest is thrown away, so the ping after it is
    // answered on the same connection.
    EXPECT_EQ("err line too long", pipe.ask(std::string(5000, 'a')));
    EXPECT_EQ("ok", pipe.ask("ping"));
}

TEST_F(KvphControl, RawEventsOfAnyType) {
    // Types for which the header defines no payload; they have to reach the callback all the same,
    // in order.
    for (int type : {4, 6, 10, 12}) ASSERT_EQ(0, KVPH(kvphx_raw_event)(type));
    ASSERT_TRUE(EventLog::wait_count(4));
    const auto events = EventLog::events();
    EXPECT_EQ(6, events[1].type);
    EXPECT_EQ(10, events[2].type);
}

// Atomic because the test's thread and the core's callback thread both use them.
std::atomic<bool> g_shutdown_returned{false};
std::atomic<int> g_late_events{0};

// Counts callbacks that begin or end after kvph_shutdown has returned.
int KVPH_CALL slow_counting_callback(kvph_event*) {
    // Checked on both sides of the pause: here for a callback that begins late, below for one
    // still running when the shut-down returned.
    if (g_shutdown_returned) ++g_late_events;
    Sleep(5);
    if (g_shutdown_returned) ++g_late_events;
    return 1;
}

TEST(KvphShutdown, NoEventAfterItReturns) {
    ASSERT_NE(nullptr, core_module());
    KVPH(kvphx_reset)();
    g_shutdown_returned = false;
    g_late_events = 0;
    ASSERT_EQ(0, KVPH(kvph_initialize)(&slow_counting_callback, nullptr, 20, 0));
    ASSERT_EQ(0, KVPH(kvph_start_processing_thread)());
    // At 5 ms or more each, 300 events take at least 1.5 seconds, so most are still queued when
    // the shut-down comes some 20 ms later.
    for (int i = 0; i < 300; ++i) KVPH(kvphx_text)(KVPH_TEXT_STATUS, -1, "burst");
    // Its reply is due after the default 100 ms, thus after the shut-down but within the 200 ms of
    // listening below.
    KVPH(kvph_register)("a", "b", "h", 1);
    Sleep(20);
    ASSERT_EQ(0, KVPH(kvph_shutdown)());
    g_shutdown_returned = true;
    Sleep(200);
    EXPECT_EQ(0, g_late_events.load());
}

// Shuts down on the core's own event thread, which cannot wait for itself to end.
int KVPH_CALL shutting_down_callback(kvph_event*) {
    KVPH(kvph_shutdown)();
    return 1;
}

TEST(KvphShutdown, FromInsideTheCallback) {
    ASSERT_NE(nullptr, core_module());
    KVPH(kvphx_reset)();
    ASSERT_EQ(0, KVPH(kvph_initialize)(&shutting_down_callback, nullptr, 20, 0));
    ASSERT_EQ(0, KVPH(kvph_start_processing_thread)());
    KVPH(kvphx_text)(KVPH_TEXT_STATUS, -1, "stop");
    // Gives the event time to arrive and its callback time to stop the core.
    Sleep(100);
    EXPECT_EQ(-1, KVPH(kvph_call)("host/1")) << "shut down by its own callback";
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    // Empties the log, so that the wait below counts events of the new run.
    EventLog::clear();
    ASSERT_EQ(0, KVPH(kvph_start_processing_thread)()) << "a new run starts a new thread";
    KVPH(kvphx_text)(KVPH_TEXT_STATUS, -1, "again");
    EXPECT_TRUE(EventLog::wait_count(1));
    KVPH(kvph_shutdown)();
}

}  // namespace
