// Calls as the controller sees them: the state events of each line, in order.
#include "kvph_test_support.h"

using namespace kvphtest;

namespace {

const int kActive = KVPH_CALL_STATE_ACTIVE;
const int kOut = KVPH_CALL_STATE_OUTGOING;
const int kRing = KVPH_CALL_STATE_RINGING;
const int kDone = KVPH_CALL_STATE_COMPLETE;
const int kSel = KVPH_CALL_STATE_SELECTED;
const int kVoice = KVPH_CALL_STATE_VOICE;

using KvphCalls = CoreTest;

TEST_F(KvphCalls, OutgoingGoesOutRingsAndIsAnswered) {
    KVPH(kvphx_set)("ring_ms", 150);
    const int line = KVPH(kvph_call)("alice:pw@host.example:4569/(030) 123");
    ASSERT_GE(line, 0);
    ASSERT_TRUE(wait_state(line, kActive | kOut | kDone | kSel | kVoice));
    // As numbers: 1 + 2 + 16 = 19 while going out, 23 once ringing adds 4, then 1 + 2 + 8 + 16 +
    // 256 = 283, where the ringing bit is gone. The whole list is compared, so a state too many or
    // in another order fails.
    const std::vector<int> expected = {kActive | kOut | kSel, kActive | kOut | kRing | kSel, kActive | kOut | kDone | kSel | kVoice};
    EXPECT_EQ(expected, states_of_line(EventLog::events(), line));
    const kvph_event first = of_type(EventLog::events(), KVPH_EVENT_STATE).front();
    // The number is the text after the slash, brackets and space included; the address is the host
    // with its port, without login and password.
    EXPECT_STREQ("(030) 123", first.u.state.remote);
    EXPECT_STREQ("host.example:4569", first.u.state.remote_addr);
    EXPECT_EQ(line, KVPH(kvph_selected_call)());
}

TEST_F(KvphCalls, RingTimeIsHonoured) {
    KVPH(kvphx_set)("ring_ms", 200);
    const int line = KVPH(kvph_call)("host/1");
    ASSERT_TRUE(wait_state(line, kActive | kOut | kRing | kSel));
    const DWORD rang = GetTickCount();
    ASSERT_TRUE(wait_state(line, kActive | kOut | kDone | kSel | kVoice));
    // Allows 50 ms less than the time set: the clock here starts when the test has noticed the
    // ringing, not when it began, and GetTickCount moves in coarse steps. The unsigned difference
    // stays right when the tick count wraps.
    EXPECT_GE(GetTickCount() - rang, 150u);
}

TEST_F(KvphCalls, WithoutRemoteAnswerTheCallRingsUntilAnswered) {
    KVPH(kvphx_set)("remote_answer", 0);
    const int line = KVPH(kvph_call)("host/1");
    ASSERT_TRUE(wait_state(line, kActive | kOut | kRing | kSel));
    Sleep(150);
    // Two states are going out and ringing; a third would mean that the line moved on by itself.
    EXPECT_EQ(2u, states_of_line(EventLog::events(), line).size());
    ASSERT_EQ(0, KVPH(kvphx_remote_answer)(line));
    EXPECT_TRUE(wait_state(line, kActive | kOut | kDone | kSel | kVoice));
    EXPECT_EQ(-1, KVPH(kvphx_remote_answer)(line)) << "answered already";
}

TEST_F(KvphCalls, HangUpGivesReasonThenFree) {
    const int line = answered_call();
    // Drops the states of the call's set-up, so that the indexes below count from the hang-up.
    EventLog::clear();
    ASSERT_EQ(0, KVPH(kvph_dump_one_call)(line));
    ASSERT_TRUE(wait_state(line, KVPH_CALL_STATE_FREE));
    const auto events = EventLog::events();
    // The text with the reason has to come before the free state, while its line number still
    // stands for this call.
    ASSERT_EQ(2u, events.size());
    EXPECT_EQ(KVPH_EVENT_TEXT, events[0].type);
    EXPECT_EQ(line, events[0].u.text.callno);
    EXPECT_STRNE("", events[0].u.text.message);
    EXPECT_EQ(KVPH_EVENT_STATE, events[1].type);
    EXPECT_EQ(-1, KVPH(kvph_selected_call)());
    EXPECT_EQ(-1, KVPH(kvph_dump_one_call)(line)) << "the line is free";
}

// One way for the far side to end a call, with the message the user is to see for it.
struct FarEnd {
    const char* what;
    const char* script;  // the control export that plays the far side
    const char* reason;
};

class KvphFarEndTest : public CoreTest, public ::testing::WithParamInterface<FarEnd> {
protected:
    // The three scripts take a line and return an int alike, so the type of one serves to call
    // whichever export the parameter names.
    int play(int line) { return fn<decltype(&kvphx_remote_busy)>(GetParam().script)(line); }
};

TEST_P(KvphFarEndTest, EndsTheLineWithItsReason) {
    // Keeps the line ringing, so that an automatic answer cannot get in before the script is
    // played.
    KVPH(kvphx_set)("remote_answer", 0);
    const int line = KVPH(kvph_call)("host/1");
    ASSERT_TRUE(wait_state(line, kActive | kOut | kRing | kSel));
    ASSERT_EQ(0, play(line));
    ASSERT_TRUE(wait_state(line, KVPH_CALL_STATE_FREE));
    const auto texts = of_type(EventLog::events(), KVPH_EVENT_TEXT);
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(KVPH_TEXT_CALL_ERROR, texts[0].u.text.kind);
    EXPECT_EQ(line, texts[0].u.text.callno);
    EXPECT_STREQ(GetParam().reason, texts[0].u.text.message);
    // The first play freed the line, so a repeat has to be refused and not reported as a second
    // success.
    EXPECT_EQ(-1, play(line)) << "nothing left to end";
}

// The last argument names the tests by their what field, which is why those are plain words:
// googletest takes letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Scripts, KvphFarEndTest, ::testing::Values(
    FarEnd{"busy", "kvphx_remote_busy", "Line is busy"},
    FarEnd{"reject", "kvphx_remote_reject", "Rejected by remote"},
    FarEnd{"hangup", "kvphx_remote_hangup", "Disconnected by remote"}),
    [](const ::testing::TestParamInfo<FarEnd>& i) { return std::string(i.param.what); });

TEST_F(KvphCalls, IncomingRingsIsAnsweredAndSelected) {
    const int line = KVPH(kvphx_incoming)("555", "Bob", "10.0.0.9");
    ASSERT_GE(line, 0);
    ASSERT_TRUE(wait_state(line, kActive | kRing));
    ASSERT_EQ(0, KVPH(kvph_answer_call)(line));
    ASSERT_EQ(0, KVPH(kvph_select_call)(line));
    ASSERT_TRUE(wait_state(line, kActive | kDone | kVoice | kSel));
    // Answering does not select: the line goes from 5 (active, ringing) to 265 (active, complete,
    // voice), and selecting it adds 16 for 281. None of the three has the outgoing bit.
    const std::vector<int> expected = {kActive | kRing, kActive | kDone | kVoice, kActive | kDone | kVoice | kSel};
    EXPECT_EQ(expected, states_of_line(EventLog::events(), line));
    EXPECT_EQ(line, KVPH(kvph_selected_call)());
    EXPECT_EQ(-1, KVPH(kvph_answer_call)(line)) << "answered already";
}

TEST_F(KvphCalls, RejectedIncomingIsFreed) {
    // An incoming call needs a number here, but its name and address may be empty.
    const int line = KVPH(kvphx_incoming)("555", "", "");
    ASSERT_EQ(0, KVPH(kvph_reject_call_number)(line));
    EXPECT_TRUE(wait_state(line, KVPH_CALL_STATE_FREE));
}

TEST_F(KvphCalls, NewOutgoingCallTakesTheSelection) {
    const int first = answered_call();
    const int second = KVPH(kvph_call)("host/2");
    ASSERT_NE(first, second);
    // Waits for the first call to lose its selected bit, 283 - 16 = 267; the call itself goes on.
    // The state comes as an event of the first line, although the second was dialled.
    ASSERT_TRUE(wait_state(first, kActive | kOut | kDone | kVoice));
    EXPECT_EQ(second, KVPH(kvph_selected_call)());
    // Line -1 is a valid choice here and means that no line is selected.
    ASSERT_EQ(0, KVPH(kvph_select_call)(-1));
    EXPECT_EQ(-1, KVPH(kvph_selected_call)());
}

// A line number without a call behind it.
struct BadLine {
    const char* what;
    int line;
};

class KvphBadLine : public CoreTest, public ::testing::WithParamInterface<BadLine> {};

// Covers both ends of the range, where 0 and 7 exist but are free and 8 is the first beyond, and
// values far outside. The negative case is -5 because -1 has a meaning of its own for selecting
// and for audio modes.
TEST_P(KvphBadLine, IsRefused) {
    const int line = GetParam().line;
    EXPECT_EQ(-1, KVPH(kvph_answer_call)(line));
    EXPECT_EQ(-1, KVPH(kvph_reject_call_number)(line));
    EXPECT_EQ(-1, KVPH(kvph_dump_one_call)(line));
    EXPECT_EQ(-1, KVPH(kvph_select_call)(line));
    EXPECT_EQ(-1, KVPH(kvph_send_dtmf)(line, '1'));
    EXPECT_EQ(-1, KVPH(kvph_add_to_conf)(line));
    // This one answers a yes-or-no question, so a bad line gives 0 and not -1.
    EXPECT_EQ(0, KVPH(kvph_is_conf_call)(line));
    EXPECT_EQ(-1, KVPH(kvph_get_audio_mode)(line));
    EXPECT_EQ(-1, KVPH(kvph_call_rec_state)(line));
}

INSTANTIATE_TEST_SUITE_P(Lines, KvphBadLine, ::testing::Values(
    BadLine{"free", 0}, BadLine{"last_free", 7}, BadLine{"beyond", 8}, BadLine{"large", 1000000},
    BadLine{"negative", -5}),
    [](const ::testing::TestParamInfo<BadLine>& i) { return std::string(i.param.what); });

TEST_F(KvphCalls, BadDialTextsAreRefused) {
    EXPECT_EQ(-1, KVPH(kvph_call)(""));
    EXPECT_EQ(-1, KVPH(kvph_call)(nullptr));
}

TEST_F(KvphCalls, EightLinesAtMost) {
    // Unanswered calls stay on their lines, which is enough to fill them.
    KVPH(kvphx_set)("remote_answer", 0);
    // Comparing with i also fixes the order: on an idle core, lines are given out from 0 upwards.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(i, KVPH(kvph_call)("host/1"));
    EXPECT_EQ(-1, KVPH(kvph_call)("host/1"));
    // Incoming and outgoing calls share the eight lines, so a full core turns away both.
    EXPECT_EQ(-1, KVPH(kvphx_incoming)("1", "", ""));
    ASSERT_EQ(0, KVPH(kvph_dump_all_calls)());
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(wait_state(i, KVPH_CALL_STATE_FREE)) << i;
}

TEST_F(KvphCalls, ConferenceNeedsEstablishedCalls) {
    KVPH(kvphx_set)("remote_answer", 0);
    const int ringing = KVPH(kvph_call)("host/1");
    // A call that has not been answered cannot join.
    EXPECT_EQ(-1, KVPH(kvph_add_to_conf)(ringing));
    // There is no wait after this answer or the one below: both have to take effect before they
    // return, or the additions that follow would be refused.
    KVPH(kvphx_remote_answer)(ringing);
    const int other = KVPH(kvphx_incoming)("2", "", "");
    KVPH(kvph_answer_call)(other);
    EXPECT_EQ(0, KVPH(kvph_conf_exists)());
    ASSERT_EQ(0, KVPH(kvph_add_to_conf)(ringing));
    ASSERT_EQ(0, KVPH(kvph_add_to_conf)(other));
    EXPECT_EQ(1, KVPH(kvph_conf_exists)());
    EXPECT_EQ(1, KVPH(kvph_is_conf_call)(other));
    EXPECT_EQ(0, KVPH(kvph_remove_from_conf)(other));
    EXPECT_EQ(0, KVPH(kvph_is_conf_call)(other));
    EXPECT_EQ(-1, KVPH(kvph_remove_from_conf)(other)) << "not a member any more";
    // The other call has left already, so hanging up this one empties the conference without a
    // separate removal.
    KVPH(kvph_dump_one_call)(ringing);
    EXPECT_EQ(0, KVPH(kvph_conf_exists)()) << "the last member ended";
}

TEST_F(KvphCalls, AudioModes) {
    ASSERT_EQ(0, KVPH(kvph_set_audio_mode)(-1, 3));
    EXPECT_EQ(3, KVPH(kvph_get_audio_mode)(-1));
    const int line = KVPH(kvph_call)("host/1");
    // The default is copied into the call when it is made; setting either one afterwards leaves
    // the other as it was, as the last two checks show.
    EXPECT_EQ(3, KVPH(kvph_get_audio_mode)(line)) << "a new call takes the default";
    ASSERT_EQ(0, KVPH(kvph_set_audio_mode)(line, 1));
    EXPECT_EQ(1, KVPH(kvph_get_audio_mode)(line));
    EXPECT_EQ(3, KVPH(kvph_get_audio_mode)(-1));
}

TEST_F(KvphCalls, ShiftedAudioModesReportWhatIsInForce) {
    ASSERT_EQ(0, KVPH(kvphx_set)("amode_shift", 10));
    ASSERT_EQ(0, KVPH(kvph_set_audio_mode)(-1, 3));
    // The shift is added when a mode is set: 3 + 10 = 13 for the default and 0 + 10 = 10 for the
    // line.
    EXPECT_EQ(13, KVPH(kvph_get_audio_mode)(-1));
    const int line = KVPH(kvph_call)("host/1");
    ASSERT_EQ(0, KVPH(kvph_set_audio_mode)(line, 0));
    EXPECT_EQ(10, KVPH(kvph_get_audio_mode)(line));
    ASSERT_EQ(0, KVPH(kvphx_reset)());
    // The line outlives the reset, which touches settings but not calls; the mode has to be set
    // again to be stored without the shift.
    ASSERT_EQ(0, KVPH(kvph_set_audio_mode)(line, 1));
    EXPECT_EQ(1, KVPH(kvph_get_audio_mode)(line)) << "reset takes the shift back";
}

TEST_F(KvphCalls, DtmfDigits) {
    const int line = KVPH(kvph_call)("host/1");
    // Digits are taken right after dialling, without waiting for the answer.
    EXPECT_EQ(0, KVPH(kvph_send_dtmf)(line, '#'));
    EXPECT_EQ(0, KVPH(kvph_send_dtmf)(line, '9'));
    EXPECT_EQ(-1, KVPH(kvph_send_dtmf)(line, '\0'));
    EXPECT_EQ(-1, KVPH(kvph_send_dtmf)(line, 'x'));
    EXPECT_EQ(0, KVPH(kvph_quelch)(line, 1));
}

TEST(KvphNotRunning, CallsAreRefused) {
    ASSERT_NE(nullptr, core_module());
    // Brings the core to a stop whatever ran before, since this test has no fixture to do so.
    KVPH(kvph_shutdown)();
    EXPECT_EQ(-1, KVPH(kvph_call)("host/1"));
    EXPECT_EQ(-1, KVPH(kvph_register)("a", "b", "host", 1));
    EXPECT_EQ(-1, KVPH(kvph_selected_call)());
    // With no core there is no conference: the question gets its plain no, not a failure.
    EXPECT_EQ(0, KVPH(kvph_conf_exists)());
    EXPECT_EQ(-1, KVPH(kvph_start_processing_thread)());
    EXPECT_EQ(-1, KVPH(kvphx_incoming)("1", "", ""));
    EXPECT_EQ(0, KVPH(kvph_shutdown)()) << "a second shut-down is harmless";
}

TEST(KvphInitialize, BadArgumentsAndSecondStart) {
    ASSERT_NE(nullptr, core_module());
    EXPECT_EQ(-1, KVPH(kvph_initialize)(nullptr, nullptr, 20, 0));
    // Ports end at 65535.
    EXPECT_EQ(-1, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 70000));
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 4569));
    // A second start is refused while the first run lasts, and that run goes on: the port change
    // below still succeeds.
    EXPECT_EQ(-1, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 4569));
    EXPECT_EQ(0, KVPH(kvph_change_port)(4570));
    EXPECT_EQ(-1, KVPH(kvph_change_port)(-1));
    EXPECT_EQ(0, KVPH(kvph_shutdown)());
}

}  // namespace
