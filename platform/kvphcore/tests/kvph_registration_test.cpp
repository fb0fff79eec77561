// Registrations: ids from 1 and the far side's replies.
#include "kvph_test_support.h"

using namespace kvphtest;

namespace {

using KvphRegistration = CoreTest;

// Copies the reply payloads out of a snapshot of the log, in the order of delivery.
std::vector<kvph_regreply> replies() {
    std::vector<kvph_regreply> out;
    for (const kvph_event& e : of_type(EventLog::events(), KVPH_EVENT_REGREPLY)) out.push_back(e.u.regreply);
    return out;
}

// Compares with at least n, because further replies may arrive between two looks at the log.
bool wait_replies(size_t n) {
    return EventLog::wait_for([n](const std::vector<kvph_event>& ev) {
        return of_type(ev, KVPH_EVENT_REGREPLY).size() >= n;
    });
}

TEST_F(KvphRegistration, IdsCountFromOneAndAreAcknowledgedWithCount) {
    KVPH(kvphx_set)("msg_count", 4);
    EXPECT_EQ(1, KVPH(kvph_register)("alice", "pw", "one.example", 1));
    EXPECT_EQ(2, KVPH(kvph_register)("bob", "pw", "two.example", 0));
    ASSERT_TRUE(wait_replies(2));
    const auto r = replies();
    // The replies are expected in the order of registration, so the index stands for the
    // registration.
    EXPECT_EQ(1, r[0].id);
    EXPECT_EQ(KVPH_REG_ACK, r[0].reply);
    EXPECT_EQ(4, r[0].msgcount);
    EXPECT_STREQ("one.example", r[0].address);
    EXPECT_EQ(2, r[1].id);
    EXPECT_STREQ("two.example", r[1].address);
}

// The second core runs without its processing thread, as only the returned id matters. TearDown
// shuts it down.
TEST_F(KvphRegistration, IdsStartAgainAfterRestart) {
    EXPECT_EQ(1, KVPH(kvph_register)("a", "", "h", 1));
    KVPH(kvph_shutdown)();
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    EXPECT_EQ(1, KVPH(kvph_register)("a", "", "h", 1));
}

// One kind of automatic reply. The setting doubles as the expected reply code, and what becomes
// the end of the test's name.
struct ReplyCase {
    const char* what;
    int setting;
    int expected_count;
};

class KvphReplyKind : public CoreTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(KvphReplyKind, AutomaticReplyFollowsTheSetting) {
    KVPH(kvphx_set)("msg_count", 9);
    KVPH(kvphx_set)("reg_reply", GetParam().setting);
    ASSERT_EQ(1, KVPH(kvph_register)("a", "pw", "h", 1));
    ASSERT_TRUE(wait_replies(1));
    EXPECT_EQ(GetParam().setting, replies()[0].reply);
    // A count of 9 is always configured, but only KVPH_REG_ACK passes it on; the other kinds must
    // report 0.
    EXPECT_EQ(GetParam().expected_count, replies()[0].msgcount);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them to be
// unique.
INSTANTIATE_TEST_SUITE_P(Replies, KvphReplyKind, ::testing::Values(
    ReplyCase{"ack", KVPH_REG_ACK, 9},
    ReplyCase{"ack_without_count", KVPH_REG_ACK_NOCOUNT, 0},
    ReplyCase{"reject", KVPH_REG_REJECT, 0},
    ReplyCase{"timeout", KVPH_REG_TIMEOUT, 0}),
    [](const ::testing::TestParamInfo<ReplyCase>& i) { return std::string(i.param.what); });

TEST_F(KvphRegistration, NoAutomaticReplyWhenSwitchedOff) {
    KVPH(kvphx_set)("reg_reply", 0);
    ASSERT_EQ(1, KVPH(kvph_register)("a", "pw", "h", 1));
    // SetUp sets the reply delay to 10 ms, so a reply that was going to come would be here after
    // 100.
    Sleep(100);
    EXPECT_TRUE(replies().empty());
    // A scripted reply still gets through for the registered id, with its own address rather than
    // the host's.
    ASSERT_EQ(0, KVPH(kvphx_reg_reply)(1, KVPH_REG_REJECT, 0, "192.0.2.7"));
    ASSERT_TRUE(wait_replies(1));
    EXPECT_EQ(KVPH_REG_REJECT, replies()[0].reply);
    EXPECT_STREQ("192.0.2.7", replies()[0].address);
}

TEST_F(KvphRegistration, EndedRegistrationGetsNoReply) {
    // The longer delay leaves time to unregister before the reply is due; the 200 ms wait below
    // then reaches well past that moment.
    KVPH(kvphx_set)("reg_ms", 100);
    const int id = KVPH(kvph_register)("a", "pw", "h", 1);
    ASSERT_EQ(0, KVPH(kvph_unregister)(id));
    EXPECT_EQ(-1, KVPH(kvph_unregister)(id));
    Sleep(200);
    EXPECT_TRUE(replies().empty());
}

TEST_F(KvphRegistration, RefusedWithoutHost) {
    EXPECT_EQ(-1, KVPH(kvph_register)("a", "pw", "", 1));
    EXPECT_EQ(-1, KVPH(kvph_register)("a", "pw", nullptr, 1));
    // Getting id 1 also shows that the two refused attempts used up no id.
    EXPECT_EQ(1, KVPH(kvph_register)(nullptr, nullptr, "h", 1)) << "missing login and password are empty";
}

}  // namespace
