// Account registration: the core's replies to the accounts' sessions, stale ids ended
// at start, accounts that timed out or were refused tried again at the next run.
#include "kvpm_iax_reg_support.h"

#include "kvphcore.h"

#include <string>

using kvpmregtest::Lines;
using kvpmregtest::played;

namespace {

const unsigned SETTLE_MS = 3000;

class Registration : public kvpmregtest::Phone {
protected:
    // Three accounts in the saved settings, then a fresh start that registers them.
    void SetUp() override {
        // The first run exists only to save the accounts. The journal is cleared between the runs,
        // so that it holds the calls of the second start alone. State 1 means a registration was
        // sent and awaits its reply; draining then keeps the messages of the start out of the
        // first case.
        Phone::SetUp();
        start();
        a = add_account("alice", "alice-secret", "a.example");
        b = add_account("bob", "bob-secret", "b.example");
        c = add_account("carol", "carol-secret", "c.example");
        ASSERT_FALSE(c.empty());
        finish();
        kvphx_journal_clear();
        start();
        for (const std::string* oid : {&a, &b, &c})
            ASSERT_TRUE(wait_value(*oid + ".session.state", "1")) << *oid;
        drain();
    }
    // The reply, then one to the marker account, whose 2113 ends what the first caused.
    Lines reply_and_collect(int id, int code, int count, const char* address) {
        played().clear();
        EXPECT_EQ(0, kvphx_reg_reply(id, code, count, address));
        // A reply that leaves the state as it was sends no 2113, so the marker has to change state
        // each time. It alternates between timeout (-2) and reject (-1); the same reply twice
        // would leave the wait without its end.
        marker_timeout = !marker_timeout;
        EXPECT_EQ(0, kvphx_reg_reply(id_of(b), marker_timeout ? KVPH_REG_TIMEOUT : KVPH_REG_REJECT, 0, ""));
        Lines got = messages_until("2113," + b + ",");
        EXPECT_FALSE(got.empty());
        if (!got.empty()) got.pop_back();
        return got;
    }
    int id_of(const std::string& oid) { return std::stoi(value(oid + ".session.id")); }

    // Object ids of the accounts, in the order they were added; they serve as prefixes for value
    // paths such as a + ".session.state".
    std::string a, b, c;
    bool marker_timeout = false;
};

// Calls and ids follow the order of the accounts: alice is registered first and gets id 1, carol
// third with id 3. The journal shows the password as ***.
TEST_F(Registration, TheFirstRunMakesTheFirstAccountCurrentAndRegistersAll) {
    EXPECT_EQ(a, value("settings.core.account"));
    const Lines registered = journal_of("kvph_register");
    ASSERT_EQ(3u, registered.size());
    EXPECT_EQ("kvph_register(\"alice\",\"***\",\"a.example\",1)", registered[0]);
    EXPECT_EQ("kvph_register(\"carol\",\"***\",\"c.example\",1)", registered[2]);
    EXPECT_EQ(1, id_of(a));
    EXPECT_EQ(3, id_of(c));
}

// Each row sets its own state and count first, so rows don't lean on one another. A 2113 follows
// when the state or the count changes, a 2432 only when the count does, and a sound only when the
// count grows. Counts are held within -1 to 65535: -7 is stored as -1, and 65536 as 65535. From 1
// to -1 is thus a change without a sound.
TEST_F(Registration, RepliesSetTheAccountsStateCountAndMessages) {
    struct Case {
        const char* what;
        std::string* account;
        int id;  // 0: the account's own
        const char* state_before;
        const char* count_before;
        int code, count;
        const char* address;
        const char* state, *vmcount;
        const char* vm_message;  // "" when none; % stands for the oid
        int sounds;              // PlaySound calls
        bool changed;            // 2113 for the account
    } cases[] = {
        {"ack with a grown count", &a, 0, "1", "0", KVPH_REG_ACK, 3, "10.0.0.1", "2", "3", "2432,0,,%,0,3", 1, true},
        {"ack, same count, registered", &a, 0, "2", "3", KVPH_REG_ACK, 3, "", "2", "3", "", 0, false},
        {"ack, same count, sent", &a, 0, "1", "3", KVPH_REG_ACK, 3, "", "2", "3", "", 0, true},
        {"ack with a smaller count", &a, 0, "2", "3", KVPH_REG_ACK, 1, "", "2", "1", "2432,0,,%,3,1", 0, true},
        {"ack with a count below 0", &a, 0, "2", "1", KVPH_REG_ACK, -7, "", "2", "-1", "2432,0,,%,1,-1", 0, true},
        {"ack with a count too large", &a, 0, "2", "0", KVPH_REG_ACK, 65536, "", "2", "65535", "2432,0,,%,0,65535", 1, true},
        {"ack for another account", &c, 0, "2", "0", KVPH_REG_ACK, 2, "", "2", "2", "2432,0,,%,0,2", 1, true},
        {"ack without count", &a, 0, "1", "4", KVPH_REG_ACK_NOCOUNT, 9, "10.0.0.2", "2", "4", "", 0, true},
        {"reject", &a, 0, "2", "4", KVPH_REG_REJECT, 0, "", "-1", "4", "", 0, true},
        {"timeout", &a, 0, "2", "4", KVPH_REG_TIMEOUT, 0, "", "-2", "4", "", 0, true},
        {"timeout again", &a, 0, "-2", "4", KVPH_REG_TIMEOUT, 0, "", "-2", "4", "", 0, false},
        {"unknown reply code", &a, 0, "1", "4", 7, 5, "", "1", "4", "", 0, false},
        {"unknown id", &a, 99, "1", "4", KVPH_REG_ACK, 5, "", "1", "4", "", 0, false},
    };
    for (const Case& k : cases) {
        const std::string& oid = *k.account;
        // Set without events, so that the preparation adds no messages to those collected for the
        // reply.
        set_quietly(oid + ".session.state", k.state_before);
        set_quietly(oid + ".session.vmcount", k.count_before);
        const std::string ip_before = value(oid + ".session.ip");
        const Lines got = reply_and_collect(k.id ? k.id : id_of(oid), k.code, k.count, k.address);
        EXPECT_EQ(k.state, value(oid + ".session.state")) << k.what;
        EXPECT_EQ(k.vmcount, value(oid + ".session.vmcount")) << k.what;
        // An empty address in a reply keeps the stored one; only a reply that brings an address
        // replaces it.
        EXPECT_EQ(*k.address ? std::string(k.address) : ip_before, value(oid + ".session.ip")) << k.what;
        std::string vm = k.vm_message;
        if (!vm.empty()) vm.replace(vm.find('%'), 1, oid);
        EXPECT_EQ(vm.empty() ? Lines() : Lines{vm}, of_code(got, 2432)) << k.what;
        EXPECT_EQ(k.changed ? Lines{"2113," + oid + ",2"} : Lines(), of_code(got, 2113)) << k.what;
        EXPECT_EQ(static_cast<size_t>(k.sounds), played().size()) << k.what;
    }
}

// Ids of 0 or below name no registration, even where a stored session holds one.
TEST_F(Registration, RepliesWithIdsOfZeroOrBelowMatchNoAccount) {
    for (const char* id : {"0", "-1"}) {
        set_quietly(a + ".session.id", id);
        set_quietly(a + ".session.state", "1");
        const Lines got = reply_and_collect(std::stoi(id), KVPH_REG_ACK, 2, "10.9.9.9");
        EXPECT_EQ("1", value(a + ".session.state")) << id;
        EXPECT_NE("10.9.9.9", value(a + ".session.ip")) << id;
        EXPECT_TRUE(got.empty()) << id;
    }
}

// Settings saved by a run that ended without ending its registrations.
void store_stale_ids(const std::string& settings, const char* const ids[3]) {
    std::string text = kvtest::read_file(settings);
    // The search starts at the accounts element, so that ids of 0 earlier in the file stay
    // untouched. The 10 replaced below is the length of "<id>0</id>".
    size_t at = text.find("<accounts");
    for (int i = 0; i < 3; ++i) {
        at = text.find("<id>0</id>", at);
        ASSERT_NE(std::string::npos, at);
        text.replace(at, 10, std::string("<id>") + ids[i] + "</id>");
    }
    ASSERT_TRUE(kvtest::write_file(settings, text));
}

// The file is edited after finish() has ended the run and before start() reads it again. An id of
// 0 leads to no unregister call, so just 5 and 7 are ended.
TEST_F(Registration, StaleIdsAreEndedAtStartBeforeAnythingRegisters) {
    finish();
    const char* const stale[3] = {"5", "0", "7"};
    store_stale_ids(root.path() + "\\settings\\kvph.xml", stale);
    kvphx_journal_clear();
    start();
    for (const std::string* oid : {&a, &b, &c}) EXPECT_TRUE(wait_value(*oid + ".session.state", "1"));
    const Lines calls = journal();
    // The first register and the last unregister are kept, so one comparison proves that every
    // unregister came before any register. With no unregister at all, -1 would pass it too; the
    // exact list checked below rules that out.
    int first_register = -1, last_unregister = -1;
    for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
        if (kvpmregtest::begins_with(calls[i], "kvph_register(") && first_register < 0) first_register = i;
        if (kvpmregtest::begins_with(calls[i], "kvph_unregister(")) last_unregister = i;
    }
    EXPECT_EQ((Lines{"kvph_unregister(5)", "kvph_unregister(7)"}),
              journal_of("kvph_unregister"));
    EXPECT_LT(last_unregister, first_register);
    EXPECT_EQ("0", value(a + ".session.vmcount"));
}

// The marker reply leaves account b timed out as well, so the three register calls of the next run
// show that both a and b are tried again.
TEST_F(Registration, TimedOutAndRefusedAccountsAreTriedAgainAtTheNextRun) {
    reply_and_collect(id_of(a), KVPH_REG_TIMEOUT, 0, "");
    ASSERT_EQ("-2", value(a + ".session.state"));
    finish();
    // The next run: the first registration refused, the others accepted.
    ASSERT_EQ(0, kvphx_force("kvph_register", -1, 1));
    kvphx_journal_clear();
    start();
    ASSERT_TRUE(wait_value(c + ".session.state", "1"));
    EXPECT_EQ("-3", value(a + ".session.state"));
    EXPECT_EQ("0", value(a + ".session.id"));
    EXPECT_EQ(3u, journal_of("kvph_register").size());
    finish();
    kvphx_journal_clear();
    start();
    EXPECT_TRUE(wait_value(a + ".session.state", "1", SETTLE_MS));
    EXPECT_NE("0", value(a + ".session.id"));
}

TEST_F(Registration, ThePasswordIsNeverTraced) {
    finish();
    const Lines trace = kvtest::read_lines(kvpmregtest::trace_file());
    // Proves that registration was traced at all; an empty trace would pass the password checks
    // for nothing.
    ASSERT_FALSE(kvtest::grep(trace, "KVPMIax::register_account").empty());
    for (const char* secret : {"alice-secret", "bob-secret", "carol-secret"})
        EXPECT_TRUE(kvtest::grep(trace, secret).empty()) << secret;
}

}  // namespace
