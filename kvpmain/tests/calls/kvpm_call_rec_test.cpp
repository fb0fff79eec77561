// Call recordings: a polling hook client places a call and sends requests 385 and 386
// to the controller (compiled in) over the real store, a copy of the default data set
// and the stand-in phone core, with the call clock replaced.
#include "kvpm_call_phone.h"
#include "kvpm_msg_codes.h"

#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace kvpmcalltest;

namespace {

// Builds noon of the given day in local time. tm_year counts from 1900 and tm_mon from 0, so 5
// March 2007 goes in as 107, 2, 5. Noon keeps the date well away from midnight.
time_t local_time(int year, int month, int day) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // A negative value lets mktime work out whether daylight saving applies on that day; 0 would
    // put summer dates an hour off.
    t.tm_isdst = -1;
    return mktime(&t);
}

// Fixture for the recording tests. With the clock fixed, the dates in file names and the recorded
// seconds are exact values that change only when a test moves g_now.
class Records : public CallPhone {
protected:
    // 5 March 2007, 12:00 local time is what the file name shows.
    void stand_ins() override { use_test_clock(local_time(2007, 3, 5)); }

    // Sends the request and keeps two kinds of message: 2433, which reports a recording started or
    // stopped, and a 2177 that ends in state 10. Other traffic is dropped, so tests can compare
    // the whole result with an exact list.
    Msgs rec_msgs(const std::string& request) {
        Msgs out;
        for (const std::string& m : exchange(request))
            if (begins_with(m, "2433,") || (begins_with(m, "2177,") && kvpmiaxtest::ends_with(m, ",10")))
                out.push_back(m);
        return out;
    }
    // The record oid that a 2433 message ends with.
    static std::string rec_of(const std::string& msg) { return msg.substr(msg.rfind(',') + 1); }
    // A stopped record with this much recorded time.
    void expect_stopped(const std::string& rec, const char* seconds, const char* hms) {
        EXPECT_EQ("0", value(rec + ".state"));
        EXPECT_EQ(seconds, value(rec + ".time.ufull"));
        EXPECT_EQ(hms, value(rec + ".time.full"));
        // While a recording runs, time.urest holds the clock value of its latest start; 0 means
        // nothing is being counted.
        EXPECT_EQ("0", value(rec + ".time.urest"));
    }
    int record_count() {
        KVPXLock lock;
        return kvpx_get_count(NULL, "calls.records");
    }

    // A contact of the address book; its oid.
    std::string add_contact(const std::string& fname, const std::string& lname, const std::string& number) {
        // Held to the end of the function, because the template and book pointers are used across
        // several store calls.
        KVPXLock lock;
        KVPXObj* tmpl = kvpx_get(NULL, "otypes.addr");
        KVPXObj* book = kvpx_get(NULL, "address.book");
        KVPXObj* addr = tmpl && book ? kvpx_clone(tmpl, "0") : NULL;
        if (!addr) return "";
        kvpx_set_val(addr, "fname", fname.c_str());
        kvpx_set_val(addr, "lname", lname.c_str());
        kvpx_set_val(addr, "number", number.c_str());
        // Until the add succeeds the clone belongs to this function, so a failed add has to delete
        // it.
        if (kvpx_add(book, NULL, addr) != 0) {
            kvpx_del(addr, NULL);
            return "";
        }
        return text_of(kvpx_obj_oid(addr, NULL));
    }
    // Index of the first journal entry at or after `from` that has the prefix, or -1. Passing the
    // index after an earlier hit checks that one core call came later than another.
    int journal_index(const std::string& prefix, int from = 0) {
        const Lines entries = kvpmiaxtest::journal();
        for (int i = from; i < static_cast<int>(entries.size()); ++i)
            if (begins_with(entries[i], prefix)) return i;
        return -1;
    }

    // Messages up to and including the first that begins with `wanted`, then whatever
    // follows within settle_ms.
    Msgs collect_until(const std::string& wanted, unsigned settle_ms = 300) {
        Msgs got = wait_msg(wanted);
        const char* text = NULL;
        while (kvpm_get_msg(client, settle_ms, &text) == KVPM_OK && text) got.push_back(text);
        return got;
    }
    // A change with the store's events, as a client makes it.
    void set_value(const std::string& oid, const std::string& value) {
        KVPXLock lock;
        kvpx_set_val(NULL, oid.c_str(), value.c_str());
    }
    // The predicate stores the oid as it polls, so the result is empty if no call shows up on the
    // line in time.
    std::string wait_call_on_line(int line) {
        std::string oid;
        wait_until([&] { return !(oid = call_on_line(line)).empty(); });
        return oid;
    }
};

// recin and recout are the two settings as stored; `recorded` is whether the call is then expected
// to be recorded.
struct AutoCase {
    const char* name;
    const char* recin;
    const char* recout;
    bool incoming;
    bool recorded;
};

TEST_F(Records, EstablishedCallsRecordAsTheSettingsSay) {
    const AutoCase cases[] = {
        {"outgoing, recout set", "0", "1", false, true},
        {"outgoing, only recin set", "1", "0", false, false},
        {"incoming, recin set", "1", "0", true, true},
        {"incoming, only recout set", "0", "1", true, false},
    };
    for (const AutoCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_value("settings.core.calls.records.recin", c.recin);
        set_value("settings.core.calls.records.recout", c.recout);
        std::string call;
        if (c.incoming) {
            call = wait_call_on_line(kvphx_incoming("777", "Bob", "10.1.1.1"));
            ASSERT_FALSE(call.empty());
            // Not an exchange: the call can become active before the answer to 388.
            EXPECT_EQ(0, kvpm_send_msg(client, ("130," + call).c_str()));
        } else {
            call = place_call("555");
            ASSERT_FALSE(call.empty());
            kvphx_remote_answer(std::atoi(value(call + ".line").c_str()));
        }
        // The start of a recording may be announced before or after state 5. Reading on until the
        // queue is quiet catches both, and gives an unwanted recording time to show up in the
        // cases that expect none.
        const Msgs got = collect_until("2177," + call + ",5");
        // Counted rather than merely looked for, so that a recording announced twice fails as
        // well.
        int starts = 0;
        for (const std::string& m : got)
            if (begins_with(m, "2433,0," + call + ",1,calls.records.")) ++starts;
        EXPECT_EQ(c.recorded ? 1 : 0, starts);
        EXPECT_EQ(c.recorded, value(call + ".sound.record.state") == "1");
        // The core gives the freed line to the next call: it must be gone first.
        EXPECT_EQ(0, kvpm_send_msg(client, ("131," + call).c_str()));
        collect_until("2177," + call + ",10", 0);
    }
}

// The first six strings go in, the last three are expected out. Type "1" gives a name starting
// with "To", type "0" one starting with "From".
struct NameCase {
    const char* name;
    const char* type;
    const char* fname;
    const char* lname;
    const char* number;
    const char* ip;
    const char* file;
    const char* display;
    const char* shown_number;
};

// Only the file name has characters replaced; the display name and number come back as stored. The
// number "1,2" becomes [1_2] in the file name and stays "1,2" in shown_number. The brackets appear
// only when there is both a name and a different number: "bob" and "BOB" count as equal, which
// leaves "To BOB".
TEST_F(Records, RecordNameTable) {
    const NameCase cases[] = {
        {"outgoing to a contact", "1", "A", "B", "123", "", "To A B [123] (05.03.2007)", "A B", "123"},
        {"first name only", "1", "Ann", "", "9", "", "To Ann [9] (05.03.2007)", "Ann", "9"},
        {"no caller name: the address", "0", "", "", "", "10.0.0.7", "From 10.0.0.7 (05.03.2007)", "",
         "10.0.0.7"},
        {"number only", "0", "", "", "555", "10.0.0.7", "From 555 (05.03.2007)", "", "555"},
        {"display equals number", "1", "bob", "", "BOB", "", "To BOB (05.03.2007)", "bob", "BOB"},
        {"nothing at all", "0", "", "", "", "", "From (05.03.2007)", "", ""},
        {"name without number", "0", "Eve", "", "", "", "From Eve (05.03.2007)", "Eve", ""},
        {"replaced characters", "1", "a:b/c", "d\"e'f", "1,2", "",
         "To a_b_c d_e_f [1_2] (05.03.2007)", "a:b/c d\"e'f", "1,2"},
        {"more replaced characters", "1", "x\\y`z?w|v", "", "", "", "To x_y_z_w_v (05.03.2007)", "x\\y`z?w|v",
         ""},
        {"hostile caller name", "0", "$(env.recordsDir)\\..\\..\\evil<*>\t\x01", "", "7", "",
         "From _(env.recordsDir)_.__.__evil_____ [7] (05.03.2007)",
         "$(env.recordsDir)\\..\\..\\evil<*>\t\x01", "7"},
    };
    KVPXLock lock;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        KVPXObj* call = kvpx_clone(kvpx_get(NULL, "otypes.call"), "0");
        ASSERT_TRUE(call != NULL);
        kvpx_set_val(call, "type", c.type);
        kvpx_set_val(call, "source.fname", c.fname);
        kvpx_set_val(call, "source.lname", c.lname);
        kvpx_set_val(call, "source.number", c.number);
        kvpx_set_val(call, "account.ip", c.ip);
        std::string file, display, number;
        KVPMCalls::record_name(KVPM_VREC_CALL, call, &file, &display, &number);
        // The clone was never added to the tree, so the test deletes it itself. The results are
        // std::string and outlive it.
        kvpx_del(call, NULL);
        EXPECT_EQ(c.file, file);
        EXPECT_EQ(c.display, display);
        EXPECT_EQ(c.shown_number, number);
    }
    // number starts as "x" so that the check for "" proves the function clears it. A conference is
    // named without a call object, hence the NULL.
    std::string file, display, number = "x";
    KVPMCalls::record_name(KVPM_VREC_CONF, NULL, &file, &display, &number);
    EXPECT_EQ("Conf (05.03.2007)", file);
    EXPECT_EQ("Conference", display);
    EXPECT_EQ("", number);
}

// The core records into the folder itself, under the name the tree shows.
TEST_F(Records, HostileCallerNameRecordsInsideTheFolder) {
    const std::string contact = add_contact("$(env.skinDir)\\..\\x", "<y>*", "42");
    ASSERT_FALSE(contact.empty());
    const std::string call = place_call("", contact);
    ASSERT_FALSE(call.empty());
    Msgs got = rec_msgs("385,0," + call + ",");
    ASSERT_EQ(1u, got.size());
    const std::string rec = rec_of(got[0]);
    // "$", "\", "<", ">" and "*" each turn into "_", as does the second of two dots in a row:
    // "\..\x" becomes "_.__x". The parentheses stay, but without the "$" they no longer form a
    // variable.
    const std::string name = "To _(env.skinDir)_.__x _y__ [42] (05.03.2007).wav";
    EXPECT_EQ("$(env.recordsDir)/" + name, value(rec + ".file"));
    // The shown name keeps the contact's text unchanged; only the file name is altered.
    EXPECT_EQ("$(env.skinDir)\\..\\x <y>*", value(rec + ".name.value"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(dir.file("records\\" + name).c_str()));
}

// A file name from the core that leaves the folder, or expands, makes no record; the
// core's recording is stopped again. A name without its end is cut inside the buffer.
TEST_F(Records, CoreFileNamesOutsideTheFolderAreRefused) {
    const std::string call = place_call("555");
    ASSERT_FALSE(call.empty());
    for (const char* reply : {"..\\evil.wav", "sub/x.wav", "sub\\x.wav", "$(env.skinDir)x.wav", "a..b.wav", ""}) {
        SCOPED_TRACE(reply);
        // Cleared for each reply, so the start and stop found below belong to this attempt.
        kvphx_journal_clear();
        kvphx_rec_reply(reply);
        EXPECT_EQ(Msgs{}, rec_msgs("385,0," + call + ","));
        EXPECT_EQ(0, record_count());
        EXPECT_EQ("", value(call + ".sound.record.oid"));
        // The name is known only once the core has started recording, so a refusal must show as a
        // start followed by a stop.
        const int started = journal_index("kvph_start_call_rec(");
        EXPECT_NE(-1, started);
        EXPECT_NE(-1, journal_index("kvph_stop_call_rec(", started + 1));
    }
    // Of 300 characters 259 are kept. The shortened name has no separator or double dot, so it is
    // accepted and does make a record.
    kvphx_rec_reply(std::string(300, 'x').c_str());
    Msgs got = rec_msgs("385,0," + call + ",");
    ASSERT_EQ(1u, got.size());
    const std::string rec = rec_of(got[0]);
    EXPECT_EQ("$(env.recordsDir)/" + std::string(259, 'x'), value(rec + ".file"));
}

TEST_F(Records, RecordStillRunningAtStopIsStoppedAfterRestart) {
    const std::string call = place_call("555");
    const std::string first = rec_msgs("385,0," + call + ",")[0];
    const std::string rec = rec_of(first);
    // The recording is never stopped by request. The clock moves 7 seconds before the restart and
    // not during it, so exactly 7 must be counted.
    g_now += 7;
    restart();
    expect_stopped(rec, "7", "00:00:07");
}

TEST_F(Records, StartAndStopRecordTheCallIntoOneFile) {
    const std::string call = place_call("555");
    ASSERT_FALSE(call.empty());
    Msgs got = rec_msgs("385,0," + call + ",");
    ASSERT_EQ(1u, got.size());
    ASSERT_TRUE(begins_with(got[0], "2433,0," + call + ",1,calls.records.")) << got[0];
    const std::string rec = rec_of(got[0]);
    // Expected fields right after the start. Times are stored relative to KVPM_TIME_BASE, and
    // ustart equals urest because nothing has been counted yet.
    const std::map<std::string, std::string> want = {
        {"type", "0"}, {"file", "$(env.recordsDir)/To 555 (05.03.2007).wav"}, {"name.value", ""},
        {"number", "555"}, {"owner", call}, {"state", "1"},
        {"time.ustart", std::to_string(g_now - KVPM_TIME_BASE)},
        {"time.urest", std::to_string(g_now - KVPM_TIME_BASE)}, {"time.ufull", "0"},
        {"time.stamp", "05/03/2007, 12:00:00"}};
    for (const auto& kv : want) EXPECT_EQ(kv.second, value(rec + "." + kv.first)) << kv.first;
    EXPECT_EQ(rec, value(call + ".sound.record.oid"));
    EXPECT_EQ("1", value(call + ".sound.record.state"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA(dir.file("records\\To 555 (05.03.2007).wav").c_str()));

    g_now += 10;
    // The conference flag may be left out: "386,<call>" works like "386,0,<call>". In the 2433
    // answer the field after the call is 1 for started and 0 for stopped.
    EXPECT_EQ(Msgs{"2433,0," + call + ",0," + rec}, rec_msgs("386," + call));
    EXPECT_EQ("0", value(call + ".sound.record.state"));
    expect_stopped(rec, "10", "00:00:10");
}

// One call keeps one record over several starts. Only running time counts: 10 s, a pause of 100 s,
// then 5 s give 15. The second start sends an empty name, and the name "Boss", the file and the
// first start time all stay.
TEST_F(Records, SecondStartContinuesTheRecord) {
    const std::string call = place_call("555");
    const std::string first = rec_msgs("385," + call + ",Boss")[0];
    const std::string rec = rec_of(first);
    const std::string ustart = value(rec + ".time.ustart");
    g_now += 10;
    rec_msgs("386,0," + call);
    g_now += 100;
    EXPECT_EQ(Msgs{"2433,0," + call + ",1," + rec}, rec_msgs("385,0," + call + ","));
    g_now += 5;
    rec_msgs("386,0," + call);
    EXPECT_EQ(1, record_count());
    EXPECT_EQ("15", value(rec + ".time.ufull"));
    EXPECT_EQ("00:00:15", value(rec + ".time.full"));
    EXPECT_EQ(ustart, value(rec + ".time.ustart"));
    EXPECT_EQ("Boss", value(rec + ".name.value"));
    EXPECT_EQ("$(env.recordsDir)/To 555 (05.03.2007).wav", value(rec + ".file"));
}

// msgs is the exact list rec_msgs must return, so an empty list means that the failure is not
// announced by either kind of message.
struct FailCase {
    const char* name;
    const char* force;  // phone core function made to fail, or NULL
    const char* request;  // "%s" is the call's oid
    std::vector<std::string> msgs;
};

TEST_F(Records, FailuresCreateNoRecord) {
    const std::string call = place_call("555");
    const FailCase cases[] = {
        {"core refuses the call recording", "kvph_start_call_rec", "385,0,%s,", {}},
        {"conference recording without a conference", NULL, "385,1,,", {}},
        {"unknown call", NULL, "385,0,calls.active.99,", {"2177,calls.active.99,10"}},
        {"empty oid", NULL, "385,0,,", {"2177,,10"}},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.force) kvphx_force(c.force, -1, 1);
        std::string request = c.request;
        // Only the first request has a placeholder; the others are sent as written, with a missing
        // or made-up oid. For those without the conference flag the answer is a 2177 with state 10
        // that repeats the oid, even an empty one.
        const size_t at = request.find("%s");
        if (at != std::string::npos) request.replace(at, 2, call);
        EXPECT_EQ(c.msgs, rec_msgs(request));
        EXPECT_EQ(0, record_count());
    }
}

}  // namespace
