// The binding's own object with the stand-in core linked by import: the core's
// callback called directly with records the stand-in never builds, and a second
// binding. The test runs with tracing on (level 7) into kvpm_iax_binding.trc.
#include "kvpm_iaxc.h"

#include "kvpm_iax_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

using kvpmiaxtest::ends_with;
using kvpmiaxtest::Lines;

namespace {

std::string trace_file() { return kvtest::self_dir() + "kvpm_iax_binding.trc"; }

// The zeroed record leaves unset numbers at 0 and unset texts empty, so a case fills in just the
// fields it is about.
kvph_event record_of(int type) {
    kvph_event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    return event;
}

// Waits until the worker has handled a levels event sent after everything before it.
void drain_events() {
    // Both levels are exact binary fractions, so they print without rounding and the trace line
    // can be matched as text. The worker handles events in order; once this line shows, those of
    // the earlier events have been written too. A failed ASSERT here leaves this helper, not the
    // test that called it.
    ASSERT_EQ(0, kvphx_levels(0.125, 0.875));
    ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "input=0.125 ; output=0.875"));
}

// Comparing the end leaves out whatever the trace puts in front of the handler's text.
bool has_line_ending(const Lines& lines, const std::string& tail) {
    for (const std::string& line : lines)
        if (ends_with(line, tail)) return true;
    return false;
}

class Core : public ::testing::Test {
protected:
    void SetUp() override { kvphx_reset(); }
    void TearDown() override { kvphx_reset(); }
};

struct CallbackCase {
    const char* name;
    int type;  // below 0: no record at all
    // What on_core_event returns: 1 when the record was queued, -1 when it was refused.
    int expected;
};

TEST_F(Core, CallbackQueuesEveryRecordButTypesSixAndTenAndNull) {
    const CallbackCase cases[] = {
        {"no record", -1, -1},     {"type 6", 6, -1},         {"type 10", 10, -1},
        {"text", 1, 1},            {"levels", 2, 1},          {"call state", 3, 1},
        {"type 4", 4, 1},          {"type 5", 5, 1},          {"registration reply", 7, 1},
        {"type 8", 8, 1},          {"type 9", 9, 1},          {"encryption state", 11, 1},
        {"type 12", 12, 1},        {"type 0", 0, 1},
    };
    {
        // The braces set how long the binding lives. on_core_event is static and needs a living
        // binding to queue to, which the call after the block checks.
        KVPMIax iax(nullptr);  // never started: what it queues is freed with it
        for (const CallbackCase& c : cases) {
            kvph_event event = record_of(c.type);
            EXPECT_EQ(c.expected, KVPMIax::on_core_event(c.type < 0 ? nullptr : &event)) << c.name;
        }
    }
    // Type 1 gave 1 inside the block, so a -1 here comes from the missing binding and not from the
    // type.
    kvph_event late = record_of(1);
    EXPECT_EQ(-1, KVPMIax::on_core_event(&late)) << "no binding any more";
}

struct TextCase {
    const char* name;
    int type;
    std::function<void(kvph_event*)> fill;  // texts without their NUL
    std::string traced;                     // how the handler's trace line ends
};

// Taking the array by reference lets N be the field's whole size. The last byte is overwritten as
// well, so the field holds no terminator and a reader that trusts one would run into what follows.
template <size_t N>
void fill_field(char (&field)[N], char c) {
    std::memset(field, c, N);
}

std::string run(size_t n, char c) { return std::string(n, c); }

TEST_F(Core, TextsOfACopiedRecordEndInsideTheirFields) {
    // Each expected tail starts at fixed text before the first run and holds the exact run
    // lengths. A message that ran on past its 1283 characters, or was cut shorter, would therefore
    // not match.
    const TextCase cases[] = {
        {"text message", KVPH_EVENT_TEXT,
         [](kvph_event* e) {
             e->u.text.kind = 5;
             e->u.text.callno = -1;
             fill_field(e->u.text.message, 'm');
         },
         "IAX_TXT : CallNo = -1 ; Msg = " + run(1283, 'm') + " "},
        {"call state texts", KVPH_EVENT_STATE,
         [](kvph_event* e) {
             e->u.state.callno = 2;
             e->u.state.state = KVPH_CALL_STATE_ACTIVE;
             fill_field(e->u.state.remote, 'a');
             fill_field(e->u.state.remote_name, 'b');
             fill_field(e->u.state.remote_addr, 'c');
             fill_field(e->u.state.local, 'd');
             fill_field(e->u.state.local_context, 'e');
         },
         "callno=2 ; state=0x1 ; remote=" + run(255, 'a') + " ; remote_name=" + run(255, 'b') +
             " ; remote_addr=" + run(255, 'c') + " ; local=" + run(255, 'd') + " ; local_context=" +
             run(255, 'e')},
        {"registration address", KVPH_EVENT_REGREPLY,
         [](kvph_event* e) {
             // The traced line does not show the address. This case checks that an unterminated
             // one leaves the record handled, with id and reply intact and msgcount still 0 from
             // the zeroed record.
             e->u.regreply.id = 3;
             e->u.regreply.reply = KVPH_REG_ACK;
             fill_field(e->u.regreply.address, 'x');
         },
         "id=3 ; reply=18 ; msgcount=0"},
        {"encryption states", KVPH_EVENT_ENCSTATE,
         [](kvph_event* e) {
             e->u.encstate.callno = 4;
             fill_field(e->u.encstate.remote, 'r');
             fill_field(e->u.encstate.local, 'l');
         },
         "callno=4 ; remote=" + run(255, 'r') + " ; local=" + run(1031, 'l')},
    };
    KVPMIax iax(nullptr);
    ASSERT_TRUE(iax.Start());
    for (const TextCase& c : cases) {
        // The record lives for one pass of the loop while the worker may handle it later, so the
        // callback has to copy it before it returns.
        kvph_event event = record_of(c.type);
        c.fill(&event);
        EXPECT_EQ(1, KVPMIax::on_core_event(&event)) << c.name;
    }
    // The trace is read once, after the drain, when the lines of the four records are sure to be
    // in it.
    drain_events();
    const Lines trace = kvtest::read_lines(trace_file());
    for (const TextCase& c : cases) EXPECT_TRUE(has_line_ending(trace, c.traced)) << c.name;
}

TEST_F(Core, ASecondBindingFailsAndTheFirstGoesOnWorking) {
    KVPMIax first(nullptr);
    ASSERT_TRUE(first.Start());
    // The constructor itself throws, so no second object exists and its destructor never runs. The
    // first binding must stay registered through that.
    try {
        KVPMIax second(nullptr);
        ADD_FAILURE() << "a second binding was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Could not start second IAX instance", e.what());
    }
    // Sent after the failed attempt: it reaches the trace only if the core's callback still leads
    // to the first binding.
    ASSERT_EQ(0, kvphx_text(5, -1, "still bound"));
    EXPECT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "Msg = still bound"));
    // The count covers the whole trace file, so another test here that tried a second binding
    // would break it.
    const Lines refused = kvtest::grep(kvtest::read_lines(trace_file()),
                                       "KVPMIax::KVPMIax : Could not start second IAX instance");
    ASSERT_EQ(1u, refused.size());
    EXPECT_NE(std::string::npos, refused[0].find("[lv:2]"));
}

// The inner braces destroy the first binding before the next is made; neither is started.
TEST_F(Core, TheNextBindingCanBeMadeOnceTheFirstIsGone) {
    { KVPMIax first(nullptr); }
    EXPECT_NO_THROW({ KVPMIax again(nullptr); });
}

struct MarkCase {
    const char* name;
    int type;
    int line;  // the event's call number
    int bits;  // state events only
    // The number of the event that began the call, 0 when the event belongs to none.
    uint32_t call_start;
};

// Events are numbered as they are queued; each names the call its line carried: the
// one that began with the line's first state event after it was reported free.
TEST(Queue, EventsAreNumberedAndNameTheCallOfTheirLine) {
    const int out = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_OUTGOING;
    const int ringing = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING;
    const MarkCase cases[] = {
        {"levels concern no line", KVPH_EVENT_LEVELS, 0, 0, 0},
        {"a first state event starts a call", KVPH_EVENT_STATE, 2, out, 2},
        {"a text of that call", KVPH_EVENT_TEXT, 2, 0, 2},
        {"the call rings", KVPH_EVENT_STATE, 2, out | KVPH_CALL_STATE_RINGING, 2},
        {"the call is free", KVPH_EVENT_STATE, 2, KVPH_CALL_STATE_FREE, 2},
        {"free once more", KVPH_EVENT_STATE, 2, KVPH_CALL_STATE_FREE, 2},
        {"a text after the free starts nothing", KVPH_EVENT_TEXT, 2, 0, 2},
        {"a ring after the free starts the next call", KVPH_EVENT_STATE, 2, ringing, 8},
        {"another line has its own call", KVPH_EVENT_STATE, 3, out, 9},
        {"an encryption state of the next call", KVPH_EVENT_ENCSTATE, 2, 0, 8},
        {"a text of no call", KVPH_EVENT_TEXT, -1, 0, 0},
        {"a free of a line never seen", KVPH_EVENT_STATE, 5, KVPH_CALL_STATE_FREE, 0},
    };
    KVPMIaxQueue queue;
    // Numbering starts at 1, which leaves 0 free to mean no event yet and no call.
    EXPECT_EQ(0u, queue.last_seq());
    for (const MarkCase& c : cases) {
        kvph_event event = record_of(c.type);
        if (c.type == KVPH_EVENT_STATE) {
            event.u.state.callno = c.line;
            event.u.state.state = c.bits;
        }
        if (c.type == KVPH_EVENT_TEXT) event.u.text.callno = c.line;
        if (c.type == KVPH_EVENT_ENCSTATE) event.u.encstate.callno = c.line;
        ASSERT_TRUE(queue.push(event)) << c.name;
    }
    const uint32_t count = sizeof cases / sizeof cases[0];
    EXPECT_EQ(count, queue.last_seq());
    KVPMIaxRecords records;
    queue.take_all(&records);
    ASSERT_EQ(count, records.size());
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(i + 1, records.at(i).mark.seq);
        EXPECT_EQ(cases[i].call_start, records.at(i).mark.call_start);
        EXPECT_EQ(cases[i].type, records.at(i).event.type);
    }
    EXPECT_EQ(count, queue.last_seq()) << "taking the events keeps the numbering";
}

}  // namespace
