// Call control and the conference: a polling hook client sends requests 10, 129 to 135
// and 256 to the controller (compiled in) over the real store, a copy of the default
// data set and the stand-in phone core, whose far side answers the calls; the journal
// of the core shows what it was asked.
#include "kvpm_call_phone.h"
#include "kvpm_msg_codes.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

using namespace kvpmcalltest;
using kvpmiaxtest::journal;

namespace {

// Every "%A", "%B" ... replaced by what the map gives for the letter.
std::string fill(std::string text, const std::function<std::string(char)>& of) {
    // A lone "%" at the very end is left as it is, since no letter follows it to look up.
    for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
         at = text.find('%', at)) {
        const std::string by = of(text[at + 1]);
        text.replace(at, 2, by);
        // Goes on behind the inserted text, so a "%" within a replacement is not expanded again.
        at += by.size();
    }
    return text;
}

// Messages about the object: the code, then its oid as the first parameter.
Msgs about(const Msgs& got, const std::string& oid) {
    Msgs out;
    for (const std::string& m : got) {
        const size_t comma = m.find(',');
        // The comma after the oid keeps "calls.active.1" from matching "calls.active.12"; a
        // message that ends with the oid does not match either.
        if (comma != std::string::npos && begins_with(m.substr(comma + 1), oid + ",")) out.push_back(m);
    }
    return out;
}

// Keeps the messages in arrival order. The comma is part of the test, so code "230" would not pick
// up "2304,...".
Msgs with_code(const Msgs& got, const std::string& code) {
    Msgs out;
    for (const std::string& m : got)
        if (begins_with(m, code + ",")) out.push_back(m);
    return out;
}

int count_of(const Lines& lines, const std::string& entry) {
    int n = 0;
    for (const std::string& l : lines) n += l == entry ? 1 : 0;
    return n;
}

// The first match, or -1; two such positions tell which core call came earlier.
int index_of(const Lines& lines, const std::string& entry) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == entry) return static_cast<int>(i);
    return -1;
}

// Builds the starting points of the tests: talking, ringing and lineless calls. These helpers
// return an oid, so they use EXPECT and ADD_FAILURE, as gtest's ASSERT macros need a void
// function.
class Control : public CallPhone {
protected:
    // std::stoi throws on text without a leading number, so the call must still be in the tree and
    // have a line.
    int line(const std::string& oid) { return std::stoi(value(oid + ".line")); }
    std::string state(const std::string& oid) { return value(oid + ".state"); }
    bool wait_state(const std::string& oid, const std::string& st) {
        return wait_until([&] { return state(oid) == st; });
    }

    // An outgoing call that the far side has answered, now the active call; the
    // messages of getting there are read.
    std::string established_call(const std::string& number) {
        const std::string oid = place_call(number);
        EXPECT_FALSE(oid.empty());
        if (oid.empty()) return "";
        EXPECT_EQ(0, kvphx_remote_answer(line(oid)));
        EXPECT_TRUE(wait_state(oid, "5")) << oid;
        drain();
        return oid;
    }
    // An incoming call that rings; its oid.
    std::string ringing_call(const std::string& number) {
        const int l = kvphx_incoming(number.c_str(), "Caller", "10.0.0.9");
        EXPECT_GE(l, 0);
        std::string oid;
        // The call object may appear only after the line number is returned, so each poll looks
        // the oid up again before reading the state.
        EXPECT_TRUE(wait_until([&] {
            oid = call_on_line(l);
            return !oid.empty() && state(oid) == "3";
        }));
        drain();
        return oid;
    }
    // A call object in calls.active without a line.
    std::string lineless_call() {
        KVPXLock lock;
        KVPXEventsOff quiet;
        // Cloned from the call type and not given a line here, so a request naming it finds an
        // object but no line to act on.
        KVPXObj* call = kvpx_clone(kvpx_get(NULL, "otypes.call"), "0");
        KVPXObj* active = kvpx_get(NULL, "calls.active");
        if (!call || !active || kvpx_add(active, NULL, call) != 0) {
            ADD_FAILURE() << "no lineless call";
            return "";
        }
        return text_of(kvpx_obj_oid(call, NULL));
    }
};

TEST_F(Control, HoldingTheActiveOfThreeCallsSelectsNoneOnce) {
    const std::string a = established_call("501");
    const std::string b = established_call("502");
    const std::string c = established_call("503");
    EXPECT_EQ("7", state(a));
    EXPECT_EQ("7", state(b));
    // Clears the selections made while the calls were set up, so the count below covers the hold
    // request alone.
    kvphx_journal_clear();
    const Msgs got = exchange("132," + c);
    // The call's own messages are a change notice, 2113, then the new state, 2177. The two held
    // calls stay silent: holding one call must not activate another.
    EXPECT_EQ((Msgs{"2113," + c + ",2", "2177," + c + ",7"}), about(got, c));
    EXPECT_EQ(Msgs{}, about(got, a));
    EXPECT_EQ(Msgs{}, about(got, b));
    for (const std::string& oid : {a, b, c}) EXPECT_EQ("7", state(oid)) << oid;
    EXPECT_EQ(1, count_of(journal(), "kvph_select_call(-1)"));
    EXPECT_EQ(-1, kvph_selected_call());
}

// A ringing call's sound follows whether another call talks.
TEST_F(Control, ActivatingAHeldCallWhileAnotherRings) {
    const std::string a = established_call("601");
    const std::string b = established_call("602");
    const std::string r = ringing_call("699");
    // An incoming ringing call has base action 1029; with another call active its twin 1030
    // applies.
    EXPECT_EQ("1030", value(r + ".sndacttmp")) << "a second call rings";
    struct Step {
        const char* what;
        const char* request;
        const char* a;
        const char* b;
        const char* ring;
        Msgs msgs;  // of a and b, in order
    };
    // The steps build on one another. At the start the call set up last talks and the other is
    // held; activating the held one swaps them, so both change and the ringing sound stays 1030.
    // Holding it leaves both at 7, which drops the sound to 1029, and the last step brings 1030
    // back.
    const Step steps[] = {
        {"activate the held call", "133,%A", "5", "7", "1030",
         {"2113,%A,2", "2177,%A,5", "2113,%B,2", "2177,%B,7"}},
        {"hold it: nobody talks", "132,%A", "7", "7", "1029", {"2113,%A,2", "2177,%A,7"}},
        {"activate the other", "133,%B", "7", "5", "1030", {"2113,%B,2", "2177,%B,5"}},
    };
    const auto of = [&](char letter) { return letter == 'A' ? a : b; };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        kvphx_journal_clear();
        const Msgs got = exchange(fill(s.request, of));
        Msgs want;
        for (const std::string& m : s.msgs) want.push_back(fill(m, of));
        // Filters on either oid message by message, which keeps the order between the two calls;
        // two separate lists would lose it.
        Msgs own;
        for (const std::string& m : got)
            if (!about(Msgs{m}, a).empty() || !about(Msgs{m}, b).empty()) own.push_back(m);
        EXPECT_EQ(want, own);
        EXPECT_EQ(s.a, state(a));
        EXPECT_EQ(s.b, state(b));
        EXPECT_EQ("3", state(r));
        EXPECT_EQ(s.ring, value(r + ".sndacttmp"));
        EXPECT_EQ(Msgs{}, about(got, r)) << "the ringing call's state is not announced";
    }
    // The core must agree with the tree: the call activated last is the selected line.
    EXPECT_EQ(line(b), kvph_selected_call());
}

// Makes a core function answer with a fixed result, so that a refusal can be tested on demand.
struct Forced {
    const char* function;
    int result;  // returned once, without the core acting
};

// One request that is not carried out as asked. An empty message list is an assertion too: nothing
// about the target call may be sent. `gone` is also true for the unknown oid, which was not there
// to begin with.
struct FailCase {
    const char* what;
    std::vector<Forced> forced;
    const char* request;  // %C a ringing call, %E the established one, %L a call without line, %U none
    const char* target;   // the letter of the call the request names
    Msgs msgs;            // those about that call
    bool gone;            // it has left the tree
};

TEST_F(Control, FailuresOfTheRequests) {
    const std::string e = established_call("701");
    const std::string unknown = "calls.active.999";
    // Hanging up is made to succeed without ending the line, so that no event follows.
    const Forced answer_fails = {"kvph_answer_call", -1}, select_fails = {"kvph_select_call", -1};
    const Forced answered = {"kvph_answer_call", 0}, selected = {"kvph_select_call", 0};
    const Forced dumped = {"kvph_dump_one_call", 0};
    // State 10 goes with an object that leaves the tree, 9 with a hang-up under way. A refused
    // answer gives 9 and the call stays, because the forced hang-up brings no end event; when the
    // hang-up itself is refused, 9 is followed by 10 and the object goes. Requests that do not fit
    // the call's state, such as holding a ringing call, change nothing.
    const FailCase cases[] = {
        {"reject: unknown call", {}, "129,%U", "U", {"2177,%U,10"}, true},
        {"reject: no line", {}, "129,%L", "L", {"2177,%L,10"}, true},
        {"reject refused", {{"kvph_reject_call_number", -1}}, "129,%C", "C", {"2177,%C,10"}, true},
        {"answer: unknown call", {}, "130,%U", "U", {"2177,%U,10"}, true},
        {"answer: no line", {}, "130,%L", "L", {"2177,%L,10"}, true},
        {"answer refused: hung up", {answer_fails, selected, dumped}, "130,%C", "C", {"2177,%C,9"}, false},
        {"selection refused: hung up", {answered, select_fails, dumped}, "130,%C", "C", {"2177,%C,9"}, false},
        {"hang up: unknown call", {}, "131,%U", "U", {"2177,%U,10"}, true},
        {"hang up: no line", {}, "131,%L", "L", {"2177,%L,10"}, true},
        {"hang up refused: the call goes", {{"kvph_dump_one_call", -1}}, "131,%C", "C",
         {"2177,%C,9", "2177,%C,10"}, true},
        {"hold: unknown call", {}, "132,%U", "U", {"2177,%U,10"}, true},
        {"hold: no line", {}, "132,%L", "L", {"2177,%L,10"}, true},
        {"hold a call that is not established", {}, "132,%C", "C", {}, false},
        {"activate: unknown call", {}, "133,%U", "U", {"2177,%U,10"}, true},
        {"activate: no line", {}, "133,%L", "L", {"2177,%L,10"}, true},
        {"activate the active call", {}, "133,%E", "E", {}, false},
        {"activate a ringing call", {}, "133,%C", "C", {}, false},
        {"call audio: unknown call", {}, "135,%U,1", "U", {"2177,%U,10"}, true},
        {"call audio: no line", {}, "135,%L,1", "L", {"2177,%L,10"}, true},
        {"conference: unknown call", {}, "256,%U,1", "U", {"2177,%U,10"}, true},
        {"conference: no line", {}, "256,%L,1", "L", {"2177,%L,10"}, true},
        {"DTMF: unknown call", {}, "134,%U,1", "U", {}, true},
        {"DTMF: no line, the object stays", {}, "134,%L,1", "L", {}, false},
        {"DTMF: no digits", {}, "134,%E,", "E", {}, false},
        {"DTMF: no digits for the selected call", {}, "134,,", "E", {}, false},
    };
    // Each case gets a new ringing and a new lineless call, as the case may remove them; the
    // established call is shared and must come through every case in state 5.
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string ringing = ringing_call("702");
        const std::string lineless = lineless_call();
        const auto of = [&](char letter) {
            return letter == 'C' ? ringing : letter == 'E' ? e : letter == 'L' ? lineless : unknown;
        };
        const std::string oid = of(c.target[0]);
        // Read before the request, since the object may be gone when the journal is checked.
        const int ringing_line = line(ringing);
        kvphx_journal_clear();
        for (const Forced& f : c.forced) kvphx_force(f.function, f.result, 1);
        const Msgs got = exchange(fill(c.request, of));
        Msgs want;
        for (const std::string& m : c.msgs) want.push_back(fill(m, of));
        EXPECT_EQ(want, about(got, oid));
        EXPECT_EQ(c.gone, !exists(oid));
        EXPECT_EQ("5", state(e)) << "the active call stays";
        // The bystander check is skipped when the ringing call is itself the target, since it may
        // then be gone or in state 9.
        if (oid != ringing) {
            EXPECT_EQ("3", state(ringing)) << "the ringing call stays";
        }
        // DTMF failures send no message, so the journal is the place that shows whether a digit
        // went out.
        for (const std::string& entry : journal())
            EXPECT_FALSE(begins_with(entry, "kvph_send_dtmf(")) << entry;
        // Picks, by their unfilled message text, the two cases where answering or selecting is
        // refused. Both must hang up the line exactly once; the refused hang-up is left out
        // because it lists two messages.
        if (c.msgs.size() == 1 && c.msgs[0] == "2177,%C,9") {
            EXPECT_EQ(1, count_of(journal(), "kvph_dump_one_call(" + std::to_string(ringing_line) + ")"));
        }
        // Nothing is left for the next case.
        for (const Forced& f : c.forced) kvphx_force(f.function, 0, 0);
        // With the forced results cleared, this hang-up really ends a line that the case only
        // pretended to end. The lineless call goes through reject, which removes an object without
        // a line, as the table shows.
        if (exists(ringing)) exchange("131," + ringing);
        if (exists(lineless)) exchange("129," + lineless);
        // The wait and the drain keep the messages of this hang-up out of the next case's
        // comparison.
        EXPECT_TRUE(wait_until([&] { return !exists(ringing); }));
        drain();
    }
}

// The call set up second is the selected one, so a request with an empty oid reaches it, while the
// held first call can still be reached by naming it.
TEST_F(Control, DtmfGoesToTheNamedOrTheSelectedCall) {
    const std::string a = established_call("801");
    const std::string b = established_call("802");
    struct Case {
        const char* request;
        const char* sent;
    };
    // Of "123" only the first digit is sent, so the core gets a single call with "1".
    const Case cases[] = {
        {"134,%A,123", "kvph_send_dtmf(%a,\"1\")"},
        {"134,,#", "kvph_send_dtmf(%b,\"#\")"},
        {"134,%B,9", "kvph_send_dtmf(%b,\"9\")"},
    };
    // Upper-case letters stand for the oid used in requests, lower-case ones for the line number
    // used in core calls.
    const auto of = [&](char letter) {
        return letter == 'A' ? a : letter == 'B' ? b : std::to_string(line(letter == 'a' ? a : b));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        kvphx_journal_clear();
        exchange(fill(c.request, of));
        EXPECT_EQ(Lines{fill(c.sent, of)}, core_calls({"kvph_send_dtmf("}));
    }
}

// The walk goes through the conference's moves; each step starts where the one before ended.
TEST_F(Control, ConferenceStateTable) {
    const std::string a = established_call("901");
    const std::string b = established_call("902");
    struct Step {
        const char* what;
        const char* force_member;  // kvph_is_conf_call answers 1 once: the core has it already
        const char* request;
        const char* a;
        const char* b;
        const char* a_conf;
        const char* b_conf;
        Lines core;  // conference calls the core got
    };
    // State 5 is the active call, 6 a conference member that is not active, 7 a held call outside
    // the conference. A held call that joins goes from 7 to 6, and back when it leaves. When the
    // active member leaves, the other member goes from 6 to 5 and the leaver to 7, but a lone
    // active member stays at 5. The last two steps need no core call: first the forced answer says
    // the call is a member already, then the core, never asked to add it, has nothing to remove.
    const Step steps[] = {
        {"the active call joins and stays active", NULL, "256,%B,1", "7", "5", "0", "1",
         {"kvph_add_to_conf(%b)"}},
        {"a held call joins", NULL, "256,%A,1", "6", "5", "1", "1", {"kvph_add_to_conf(%a)"}},
        {"holding a member quelches it", NULL, "132,%B", "6", "6", "1", "1", {"kvph_quelch(%b,1)"}},
        {"a member that is not selected leaves", NULL, "256,%A,0", "7", "6", "0", "1",
         {"kvph_remove_from_conf(%a)"}},
        {"it joins again", NULL, "256,%A,1", "6", "6", "1", "1", {"kvph_add_to_conf(%a)"}},
        {"a member is activated", NULL, "133,%B", "6", "5", "1", "1", {}},
        {"the active member leaves: the other takes over", NULL, "256,%B,0", "5", "7", "1", "0",
         {"kvph_remove_from_conf(%b)"}},
        {"the last member leaves while active", NULL, "256,%A,0", "5", "7", "0", "0",
         {"kvph_remove_from_conf(%a)"}},
        {"a join the core has already", "yes", "256,%B,1", "5", "6", "0", "1", {}},
        {"a leave the core has already", NULL, "256,%B,0", "5", "7", "0", "0", {}},
    };
    const auto of = [&](char letter) {
        return letter == 'A' ? a : letter == 'B' ? b : std::to_string(line(letter == 'a' ? a : b));
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        kvphx_journal_clear();
        // Armed for one query only, so the leave step that follows gets the core's own answer.
        if (s.force_member) kvphx_force("kvph_is_conf_call", 1, 1);
        const Msgs got = exchange(fill(s.request, of));
        EXPECT_EQ(s.a, state(a));
        EXPECT_EQ(s.b, state(b));
        EXPECT_EQ(s.a_conf, value(a + ".conference.state"));
        EXPECT_EQ(s.b_conf, value(b + ".conference.state"));
        Lines want;
        for (const std::string& entry : s.core) want.push_back(fill(entry, of));
        // Quelch calls are compared as well: holding a member quelches it without removing it, and
        // activating a member must send none of the three.
        EXPECT_EQ(want, core_calls({"kvph_add_to_conf(", "kvph_remove_from_conf(", "kvph_quelch("}));
        // Counting from 0, the letter is at 5 and the state at 7: "256,%B,0" gives the second call
        // and "0". The join or leave is announced even when the core had nothing to do.
        if (begins_with(s.request, "256,")) {
            const std::string request = s.request;  // "256,%X,state"
            const std::string oid = request[5] == 'A' ? a : b;
            EXPECT_EQ(Msgs{"2304," + oid + "," + request.substr(7)}, with_code(got, "2304"));
        }
    }
}

TEST_F(Control, JoiningStopsTheCallsRecordingFirst) {
    const std::string a = established_call("911");
    const Msgs started = with_code(exchange("385,0," + a + ","), "2433");
    ASSERT_EQ(1u, started.size());
    // The record's oid is the last field of the message, so it is taken from behind the last
    // comma.
    const std::string rec = started[0].substr(started[0].rfind(',') + 1);
    kvphx_journal_clear();
    const Msgs got = exchange("256," + a + ",1");
    const Lines calls = journal();
    const std::string l = std::to_string(line(a));
    const int stop = index_of(calls, "kvph_stop_call_rec(" + l + ")");
    const int add = index_of(calls, "kvph_add_to_conf(" + l + ")");
    // Both positions must be found first: a missing stop gives -1, which would pass as earlier
    // than the join.
    ASSERT_NE(-1, stop);
    ASSERT_NE(-1, add);
    EXPECT_LT(stop, add);
    // Gathers both codes in one list to check the order of the messages too: the recording ends,
    // then the join is announced.
    Msgs order;
    for (const std::string& m : got)
        if (begins_with(m, "2433,") || begins_with(m, "2304,")) order.push_back(m);
    EXPECT_EQ((Msgs{"2433,0," + a + ",0," + rec, "2304," + a + ",1"}), order);
    EXPECT_EQ("0", value(rec + ".state"));
    EXPECT_EQ("0", value(a + ".sound.record.state"));
}

TEST_F(Control, ANewConferenceIsRecordedWhenTheSettingsSaySo) {
    // Set before the first join, since that join creates the conference and starts its recording.
    set_quietly("settings.core.calls.records.recconf", "1");
    const std::string a = established_call("921");
    const std::string b = established_call("922");
    const Msgs first = with_code(exchange("256," + a + ",1"), "2433");
    ASSERT_EQ(1u, first.size());
    // The field after the code is 1 for a conference, where a call's recording has 0, and the
    // call's field is empty.
    EXPECT_TRUE(begins_with(first[0], "2433,1,,1,calls.records.")) << first[0];
    const std::string rec = first[0].substr(first[0].rfind(',') + 1);
    EXPECT_EQ(rec, value("conference.sound.record.oid"));
    EXPECT_EQ("1", value(rec + ".state"));
    // Recording follows the conference, not its members: the second join and the first leave send
    // nothing, and it stops when the last member goes.
    EXPECT_EQ(Msgs{}, with_code(exchange("256," + b + ",1"), "2433")) << "the conference exists already";
    EXPECT_EQ(Msgs{}, with_code(exchange("256," + b + ",0"), "2433"));
    EXPECT_EQ((Msgs{"2433,1,,0," + rec}), with_code(exchange("256," + a + ",0"), "2433"))
        << "the conference has ended";
    EXPECT_EQ("0", value(rec + ".state"));
}

TEST_F(Control, TheSameConferenceRequestTwice) {
    const std::string a = established_call("931");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const Msgs got = about(exchange("256," + a + ",1"), a);
        // The repeated join is confirmed again with 2304, but the change notice 2113 comes in
        // round 0 only, when the tree really changes.
        EXPECT_EQ(Msgs{"2304," + a + ",1"}, with_code(got, "2304"));
        EXPECT_EQ(round == 0 ? Msgs{"2113," + a + ",2"} : Msgs{}, with_code(got, "2113"));
    }
    EXPECT_EQ("5", state(a));
    EXPECT_EQ("1", value(a + ".conference.state"));
}

// The stand-in adds the shift to every mode it is given: the call keeps what it reports.
TEST_F(Control, CallAudioModeIsTheCoresReport) {
    const std::string a = established_call("941");
    ASSERT_EQ(0, kvphx_set("amode_shift", 10));
    // Mode 2 with a shift of 10 is reported as 12, and that value goes into both the message and
    // the tree.
    Msgs got = about(exchange("135," + a + ",2"), a);
    EXPECT_EQ((Msgs{"2179," + a + ",12", "2113," + a + ",2"}), got);
    EXPECT_EQ("12", value(a + ".sound.amode"));
    // Leaving the conference asks for mode 0, which the core reports as 0 + 10 = 10.
    exchange("256," + a + ",1");
    got = about(exchange("256," + a + ",0"), a);
    EXPECT_EQ((Msgs{"2179," + a + ",10"}), with_code(got, "2179")) << "leaving puts the mode back to 0";
    EXPECT_EQ("10", value(a + ".sound.amode"));
    // Without the shift the mode can return to 0: the call still has 10, so this leave sends 2179
    // with 0. The leave after it finds 0 already and sends nothing.
    ASSERT_EQ(0, kvphx_set("amode_shift", 0));
    exchange("256," + a + ",1");
    EXPECT_EQ((Msgs{"2179," + a + ",0"}), with_code(about(exchange("256," + a + ",0"), a), "2179"));
    exchange("256," + a + ",1");
    EXPECT_EQ(Msgs{}, with_code(about(exchange("256," + a + ",0"), a), "2179")) << "mode 0 stays";
}

TEST_F(Control, LocalAudioModeIsWrittenOnlyWhenTheCoresModeChanged) {
    struct Case {
        const char* what;
        int shift;
        const char* request;
        const char* sent;
        bool written;
    };
    // The cases share the core's mode, so their order matters: 3 is new, then in force; 2 + 10 =
    // 12 is new; 21 - 9 = 12 is in force already. The answer 2050 carries the core's mode in each
    // case, written or not.
    const Case cases[] = {
        {"a new mode", 0, "10,3", "2050,3", true},
        {"the mode in force", 0, "10,3", "2050,3", false},
        {"the core's mode differs from the request", 10, "10,2", "2050,12", true},
        {"another request, the same mode in force", -9, "10,21", "2050,12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, kvphx_set("amode_shift", c.shift));
        // A marker in place of the mode reveals a write, and shows that the new mode is not
        // compared with the stored setting: in the second case "untouched" differs from 3, yet
        // nothing is written.
        set_quietly("settings.core.sound.amode", "untouched");
        const Msgs got = exchange(c.request);
        EXPECT_EQ(Msgs{c.sent}, with_code(got, "2050"));
        // Skips the five characters of "2050,", so "2050,12" leaves "12".
        const std::string mode = std::string(c.sent).substr(5);
        EXPECT_EQ(c.written ? mode : "untouched", value("settings.core.sound.amode"));
        EXPECT_EQ(c.written ? Msgs{"2113,settings.core,2"} : Msgs{}, about(got, "settings.core"));
    }
}

TEST_F(Control, LocalAudioWithoutCoreSettingsSendsNothing) {
    {
        // The inner scope gives back the lock and the events before the request is sent.
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_del(NULL, "settings.core"));
    }
    kvphx_journal_clear();
    // Without the settings object the request has no effect: no answer comes and no mode is passed
    // to the core.
    EXPECT_EQ(Msgs{}, with_code(exchange("10,3"), "2050"));
    for (const std::string& entry : journal())
        EXPECT_FALSE(begins_with(entry, "kvph_set_audio_mode(")) << entry;
}

TEST_F(Control, EncryptionStateOfACall) {
    struct Case {
        const char* number;
        const char* remote;
        const char* local;
        const char* shown_remote;
    };
    // For the number 80 the message shows "aes" as the remote side although the core reported
    // "none". 800 begins with the same digits but keeps "none", so the whole number counts, not
    // its start.
    const Case cases[] = {
        {"555", "aes", "rsa-aes", "aes"},
        {"80", "none", "aes", "aes"},
        {"800", "none", "aes", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string call = place_call(c.number);
        ASSERT_FALSE(call.empty());
        drain();
        // Nothing for a line no call has; the next event is the call's.
        ASSERT_EQ(0, kvphx_enc_state(7, "x", "y"));
        ASSERT_EQ(0, kvphx_enc_state(line(call), c.remote, c.local));
        const Msgs got = with_code(wait_msg("2178,"), "2178");
        // The message lists local before remote, the other way round from the core's event.
        EXPECT_EQ((Msgs{"2178," + call + "," + c.local + "," + c.shown_remote}), got);
        EXPECT_EQ(c.local, value(call + ".encryption.local"));
        EXPECT_EQ(c.remote, value(call + ".encryption.remote")) << "the tree keeps the core's text";
        // Hangs up and waits for the object to go, so the next case starts without this call or
        // its messages.
        exchange("131," + call);
        EXPECT_TRUE(wait_until([&] { return !exists(call); }));
        drain();
    }
}

}  // namespace
