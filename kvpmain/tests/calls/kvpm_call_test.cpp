// Placing calls: a polling hook client sends request 128 through kvpm_send_msg to the
// controller (compiled in) over the real store, a copy of the default data set and
// the stand-in phone core, and reads the dial text the core got, the stored call and
// the messages.
#include "kvpm_call_phone.h"
#include "kvpm_msg_codes.h"

#include <map>
#include <regex>
#include <string>
#include <vector>

using namespace kvpmcalltest;

namespace {

// The last test searches the trace and the log for these. They are the passwords of the stored
// account, of a typed dial text and of the history entry, so a new password in the data or the
// cases has to be added here too or it goes unsearched.
const char* const PASSWORDS[] = {"s3cret!", "pw9", "h1stpw"};

// The dial texts the stand-in core was handed, passwords shown.
Lines dials() { return core_calls({"kvph_call("}, true); }

class Calls : public CallPhone {
protected:
    // Only account 1 is written, while the history entry names voip.accounts.9. Redialling it must
    // therefore take host, login and password from the account fields kept inside the call itself.
    // The contact's number is stored with punctuation so that a lookup has to compare digits, not
    // spelling.
    void edit_data() override {
        set_accounts(account_xml(1, "alice", "s3cret!", "pbx.example", "iax"));
        replace_in_file(dir.file("settings\\addrbook.xml"), "<book otype=\"array\" />",
                        "<book otype=\"array\"><oitem oiid=\"1\" otype=\"addr\"><fname>Ann</fname>"
                        "<lname>Lee</lname><number>+1 (555) 010-2000</number></oitem></book>");
        replace_in_file(dir.file("settings\\calls.xml"), "<dialed otype=\"array\" />",
                        "<dialed otype=\"array\"><oitem oiid=\"1\" otype=\"call\"><line>4</line>"
                        "<state>11</state><type>1</type><source><number>777</number><oid /></source>"
                        "<account><oid>voip.accounts.9</oid><host>old.example</host><login>bob</login>"
                        "<pass>h1stpw</pass><proto>iax</proto></account><time><ustart>5</ustart></time>"
                        "</oitem></dialed>");
    }

    // The placing's own messages: those of the call that 2176 names, up to its state 1,
    // and any 2496. The core's progress of this and earlier calls comes at its own pace.
    static Msgs call_msgs(const Msgs& got) {
        // A first pass finds the oid, because the 2113 with state 1 arrives before the 2176 that
        // names the call. From "2176,calls.active.3,button,..." the text between offset 5 and the
        // next comma is taken, giving "calls.active.3". If several 2176 messages came, the last
        // one counts.
        std::string oid;
        for (const std::string& m : got)
            if (begins_with(m, "2176,")) oid = m.substr(5, m.find(',', 5) - 5);
        Msgs out;
        bool placed = false;
        for (const std::string& m : got) {
            // The comma after the oid keeps calls.active.1 from also matching messages of
            // calls.active.10.
            const bool own = !oid.empty() && (begins_with(m, "2113," + oid + ",") ||
                                              begins_with(m, "2176," + oid + ",") ||
                                              begins_with(m, "2177," + oid + ","));
            // The message is stored before the flag is set, so "2177,oid,1" itself is kept and
            // later messages of the call are dropped. A 2496 is kept wherever it comes, which lets
            // the callers' size checks catch an unexpected one.
            if (begins_with(m, "2496,") || (own && !placed)) out.push_back(m);
            if (m == "2177," + oid + ",1") placed = true;
        }
        return out;
    }
    // Returns the same map type as DialCase::stored, so one comparison shows all differing fields
    // of a call at once.
    std::map<std::string, std::string> fields(const std::string& oid, const std::vector<std::string>& keys) {
        std::map<std::string, std::string> out;
        for (const std::string& k : keys) out[k] = value(oid + "." + k);
        return out;
    }
    // The lock spans both store calls, so the list cannot go away between the check and the count.
    // A result of -1 means there is no calls.active, 0 that it is there but empty.
    int active_count() {
        KVPXLock lock;
        return kvpx_get(NULL, "calls.active") ? kvpx_get_count(NULL, "calls.active") : -1;
    }
};

// The oid and number fields become the third and fourth parts of request 128. The stored map lists
// just the fields that matter to the case; others are not compared.
struct DialCase {
    const char* name;
    const char* oid;
    const char* number;
    const char* dial;  // what the core got; NULL: the core was not called
    std::map<std::string, std::string> stored;
};

TEST_F(Calls, Request128DialsWhatItNamesAndStoresTheCall) {
    // Typed text and dialled text differ on purpose. "+1 (555) 010-3000" is dialled as 15550103000
    // but stored as typed, and the "iax:" prefix leaves the dial text and ends up in
    // account.proto. "Ann Lee (+1 555 010 2000)" matches the contact by its digits, and the stored
    // number is then the contact's own spelling.
    const DialCase cases[] = {
        {"formatted number over the current account", "", "+1 (555) 010-3000",
         "kvph_call(\"alice:s3cret!@pbx.example/15550103000\")",
         {{"source.number", "+1 (555) 010-3000"}, {"account.oid", "voip.accounts.1"},
          {"account.host", "pbx.example"}, {"account.login", "alice"}, {"type", "1"}}},
        {"dotted address is the host", "", "10.0.0.5", "kvph_call(\"10.0.0.5\")",
         {{"source.number", ""}, {"account.oid", ""}, {"account.host", "10.0.0.5"},
          {"account.login", ""}, {"account.proto", "iax"}}},
        {"login at host and number", "", "carol@sip.example/200", "kvph_call(\"carol@sip.example/200\")",
         {{"source.number", "200"}, {"account.oid", ""}, {"account.host", "sip.example"},
          {"account.login", "carol"}, {"account.pass", ""}}},
        {"full text with password", "", "iax:dave:pw9@h.example:4569/300",
         "kvph_call(\"dave:pw9@h.example:4569/300\")",
         {{"source.number", "300"}, {"account.oid", ""}, {"account.host", "h.example:4569"},
          {"account.login", "dave"}, {"account.pass", "pw9"}, {"account.proto", "iax"}}},
        {"name with number in brackets finds the contact", "", "Ann Lee (+1 555 010 2000)",
         "kvph_call(\"alice:s3cret!@pbx.example/15550102000\")",
         {{"source.fname", "Ann"}, {"source.lname", "Lee"}, {"source.oid", "address.book.1"},
          {"source.number", "+1 (555) 010-2000"}, {"account.oid", "voip.accounts.1"}}},
        {"history entry whose account is gone", "calls.dialed.1", "", "kvph_call(\"bob:h1stpw@old.example/777\")",
         {{"source.oid", "calls.dialed.1"}, {"account.oid", "voip.accounts.9"},
          {"account.host", "old.example"}, {"source.number", "777"}}},
        {"at sign in the number is refused", "", "200@attacker", nullptr, {}},
    };
    for (const DialCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the dial texts of earlier cases would still be counted and the size check
        // of one would fail.
        kvphx_journal_clear();
        const Msgs got =
            call_msgs(exchange(std::string("128,dial,") + c.oid + "," + c.number));
        const Lines d = dials();
        if (!c.dial) {
            EXPECT_TRUE(d.empty());
            EXPECT_TRUE(got.empty());
            continue;
        }
        // These size checks must stop the test, since the lines after them index into the lists.
        ASSERT_EQ(1u, d.size());
        EXPECT_EQ(c.dial, d[0]);
        ASSERT_EQ(4u, got.size());
        // got[0] has the form "2113,calls.active.3,1". The last comma is at offset 19, so 14
        // characters from offset 5 give the oid.
        const std::string oid = got[0].substr(5, got[0].rfind(',') - 5);
        EXPECT_EQ("2177," + oid + ",1", got[3]);
        std::vector<std::string> keys;
        for (const auto& kv : c.stored) keys.push_back(kv.first);
        EXPECT_EQ(c.stored, fields(oid, keys));
    }
}

TEST_F(Calls, PlacedCallIsAnnouncedInOrder) {
    // The second part of the request, "button", has to come back in the 2176 after the oid. The
    // XML that follows is checked by its opening only, as its content varies with the call.
    const Msgs got = call_msgs(exchange("128,button,,555"));
    ASSERT_EQ(4u, got.size());
    const std::string oid = got[0].substr(5, got[0].rfind(',') - 5);
    EXPECT_TRUE(begins_with(oid, "calls.active."));
    EXPECT_EQ("2113," + oid + ",1", got[0]);
    EXPECT_TRUE(begins_with(got[1], "2176," + oid + ",button,<?xml")) << got[1];
    EXPECT_EQ("2113," + oid + ",2", got[2]);
    EXPECT_EQ("2177," + oid + ",1", got[3]);
}

struct FailCase {
    const char* name;
    const char* request;
    bool dialled;
};

// Hook clients learn of a failure only by the missing 2176; nobody else hears of it.
TEST_F(Calls, FailedCallSendsNothingAndLeavesNoCall) {
    // The first two cases fail before the core is reached and the third only inside it, which is
    // what the dialled flag tells apart.
    const FailCase cases[] = {
        {"empty arguments", "128,r,,", false},
        {"object of another type and no number", "128,r,settings.core,", false},
        {"core refuses", "128,r,,555", true},
    };
    kvphx_force("kvph_call", -1, -1);
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        kvphx_journal_clear();
        EXPECT_TRUE(call_msgs(exchange(c.request)).empty());
        EXPECT_EQ(c.dialled ? 1u : 0u, dials().size());
        // Passes for 0 and for -1: either an empty list or no list at all means that no call was
        // left behind.
        EXPECT_GE(0, active_count());
    }
}

TEST_F(Calls, CallThatCannotBeListedIsEndedInTheCore) {
    {
        // The inner block ends both guards before the request is sent, so the controller meets the
        // changed store with the lock free and events on again.
        KVPXLock lock;
        KVPXEventsOff quiet;
        kvpx_del(NULL, "calls.active");
        // A plain object instead of the array: a call named "0" cannot be added to it.
        ASSERT_EQ(0, kvpx_add(NULL, "calls", kvpx_create("active", "x")));
    }
    kvphx_journal_clear();
    EXPECT_TRUE(call_msgs(exchange("128,r,,555")).empty());
    // The core has already accepted the call when listing it fails, so a second core call must end
    // it. Passwords are masked here because the second argument is left out, hence "alice:***".
    const Lines calls = core_calls({"kvph_call(", "kvph_dump_one_call("});
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ("kvph_call(\"alice:***@pbx.example/555\")", calls[0]);
    EXPECT_TRUE(begins_with(calls[1], "kvph_dump_one_call("));
}

struct TimeCase {
    const char* name;
    // Both offsets count from the start, so talk time is stop_after minus bill_after: in the long
    // call 360010 - 10 = 360000 seconds, or 100:00:00. Hours run past 24 and may take three
    // digits.
    int bill_after;  // seconds after the start; -1 never answered
    int stop_after;
    const char* ubill;
    const char* full;
    const char* talk;
};

TEST_F(Calls, TimesCountFromStartAndFromBilling) {
    const time_t t0 = 1300000000;
    const TimeCase cases[] = {
        {"answered in the first second", 0, 5, "151000000", "00:00:05", "00:00:05"},
        {"never answered", -1, 30, "0", "00:00:30", "00:00:00"},
        {"long call", 10, 10 + 360000, "151000010", "100:00:10", "100:00:00"},
    };
    use_test_clock(t0);
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* call = KVPMCalls::new_call();
        ASSERT_NE(nullptr, call);
        // Sets the clock back, as the case before has moved it on.
        g_now = t0;
        KVPMCalls::start_call_times(call);
        // Skipping this call leaves ubill at "0" and the talk time at zero. An answer in the very
        // first second must stay distinct from that, so it gives 151000000.
        if (c.bill_after >= 0) {
            g_now = t0 + c.bill_after;
            KVPMCalls::bill_call_times(call);
        }
        g_now = t0 + c.stop_after;
        KVPMCalls::stop_call_times(call);
        // Stored times are seconds since KVPM_TIME_BASE, not since 1970: 1300000000 becomes
        // 151000000.
        EXPECT_EQ("151000000", text_of(kvpx_obj_val(call, "time.ustart")));
        EXPECT_EQ(c.ubill, text_of(kvpx_obj_val(call, "time.ubill")));
        EXPECT_EQ(std::to_string(t0 + c.stop_after - KVPM_TIME_BASE), text_of(kvpx_obj_val(call, "time.ustop")));
        EXPECT_EQ(c.full, text_of(kvpx_obj_val(call, "time.full")));
        EXPECT_EQ(c.talk, text_of(kvpx_obj_val(call, "time.talk")));
        // Only the shape of the stamp is checked, which keeps the test free of the machine's time
        // zone.
        EXPECT_TRUE(std::regex_match(text_of(kvpx_obj_val(call, "time.stamp")),
                                     std::regex("\\d\\d/\\d\\d/\\d{4}, \\d\\d:\\d\\d:\\d\\d")));
        // The call was never put into the store's tree, so the test has to free it.
        kvpx_del(call, NULL);
    }
}

// Runs last: the process's level-9 trace holds every call placed above.
TEST_F(Calls, TraceAndLogOfCallsWithPasswordsHoldNoPassword) {
    call_msgs(exchange("128,r,,iax:dave:pw9@h.example/300"));
    call_msgs(exchange("128,r,,555"));
    finish();
    const char* trace_path = getenv("KVPM_CALL_TRACE");
    ASSERT_NE(nullptr, trace_path);
    // The whole process: the controller's lines and the store's own value traces.
    const std::string trace = kvtest::read_file(trace_path);
    const std::string log = kvtest::read_file(dir.file("kvphone.log"));
    // These two lines prove that the trace was written and holds the call with the typed password.
    // Without them an empty trace would pass the searches below.
    EXPECT_NE(std::string::npos, trace.find("KVPMCalls::dial_call"));
    EXPECT_NE(std::string::npos, trace.find("h.example/300"));
    // Run alone, this test dials with two of the passwords only; the history entry's is dialled by
    // an earlier test in the same process.
    for (const char* pass : PASSWORDS) {
        EXPECT_EQ(std::string::npos, trace.find(pass)) << pass;
        EXPECT_EQ(std::string::npos, log.find(pass)) << pass;
    }
}

}  // namespace
