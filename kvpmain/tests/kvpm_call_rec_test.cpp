// Call recordings: a polling hook client places a call and sends requests 385 and 386
// to the controller (compiled in) over the real store, a copy of the default data set
// and the stand-in phone core, with the call clock replaced.
#include "kvp_program_copy.h"
#include "kvpm_call.h"
#include "kvpm_exchange.h"
#include "kvpm_iax_test_support.h"
#include "kvpm_msg_codes.h"
#include "kvpmlib.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Each test plays one recording scenario through the message interface and then checks both the
// replies and the values left in the store. The fixture edits a temporary data set to hold one
// account, installs the test clock and only then starts the controller. The tests move g_now by
// hand, so recorded durations come out exact. A test takes the call's oid from place_call, sends
// recording requests through rec_msgs, and reads the record's fields with val.
const unsigned WAIT_MS = 5000;
// 5 March 2007, 12:00 local time is what the file name shows.
time_t g_now = 0;
time_t test_clock() { return g_now; }

// tm counts years from 1900 and months from 0, so 2007, 3, 5 becomes 107, 2, 5. The -1 leaves
// daylight saving for mktime to decide, which keeps the hour at 12 in local time.
time_t local_time(int year, int month, int day) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

// compare cuts the range at the end of the text, so a text shorter than the prefix is simply
// unequal.
bool begins_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string text_of(const char* s) { return s ? s : ""; }

// Only the first occurrence is replaced. When the pattern is missing the file stays unwritten and
// the failure is recorded, but ASSERT returns from this helper only, not from SetUp.
void replace_in_file(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = kvtest::read_file(path);
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(kvtest::write_file(path, text));
}

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"settings", "skins", "languages", "sounds"})
            ASSERT_TRUE(kvpme2e::copy_tree(kvtest::program_dir() + "\\" + folder, dir.file(folder)));
        replace_in_file(dir.file("settings\\kvph.xml"), "<accounts otype=\"array\" />",
                        "<accounts otype=\"array\"><oitem oiid=\"1\" otype=\"vacc\"><login>alice</login>"
                        "<pass>pw</pass><host>pbx.example</host><proto>iax</proto></oitem></accounts>");
        // The value is the path of the item inserted above: the accounts array, then oiid 1.
        replace_in_file(dir.file("settings\\kvph.xml"), "<account />", "<account>voip.accounts.1</account>");
        // This folder is not among the copied ones; the first test looks for the recording file in
        // it.
        CreateDirectoryA(dir.file("records").c_str(), NULL);
        g_now = local_time(2007, 3, 5);
        kvpm_set_call_clock(test_clock);
        kvphx_reset();
        kvphx_journal_clear();
        kvphx_set("ring_ms", 60000);
        kvphx_force("kvph_millisleep", 0, -1);
        ASSERT_EQ(KVPM_OK, kvpm_init(KVPM_CLIENT_POLL, &client));
        // Set as soon as kvpm_init has succeeded, so that TearDown also stops and releases the
        // controller when kvpm_start fails.
        running = true;
        ASSERT_EQ(KVPM_OK, kvpm_start(dir.path().c_str(), "$(rootDir)/settings/kvph.xml",
                                      "$(rootDir)/kvphone.log"));
    }
    void TearDown() override {
        if (running) {
            kvpm_stop();
            kvpm_exit(client);
        }
        // The real clock returns only after the controller has been stopped.
        kvpm_set_call_clock(NULL);
        kvphx_reset();
    }
    // Everything the client receives after the request, up to the answer to 388.
    std::vector<std::string> exchange(const std::string& request) {
        return kvpm_exchange(kvpm_send_msg, kvpm_get_msg, client, request, WAIT_MS);
    }
    // Other message codes are dropped and the order is kept, so a test can compare the whole list
    // and notice a surplus message as well as a lacking one.
    std::vector<std::string> rec_msgs(const std::string& request) {
        std::vector<std::string> out;
        for (const std::string& m : exchange(request))
            if (begins_with(m, "2433,") || begins_with(m, "2177,")) out.push_back(m);
        return out;
    }
    // The oid lies between the five characters of "2177," and the last comma:
    // "2177,calls.active.65541,4" gives "calls.active.65541". Without such a message the result is
    // empty.
    std::string place_call(const std::string& number) {
        for (const std::string& m : exchange("128,button,," + number))
            if (begins_with(m, "2177,")) return m.substr(5, m.rfind(',') - 5);
        return "";
    }
    // The text is copied into the returned string while the lock is still held; a null value reads
    // as "".
    std::string val(const std::string& oid) {
        KVPXLock lock;
        return text_of(kvpx_obj_val(NULL, oid.c_str()));
    }
    int record_count() {
        KVPXLock lock;
        return kvpx_get_count(NULL, "calls.records");
    }

    kvtest::TempDir dir;
    int client = 0;
    bool running = false;
};

TEST_F(Records, StartAndStopRecordTheCallIntoOneFile) {
    const std::string call = place_call("555");
    ASSERT_FALSE(call.empty());
    // The last parameter is the record's name, left empty here, which is why name.value is
    // expected to be empty too.
    std::vector<std::string> got = rec_msgs("385,0," + call + ",");
    ASSERT_EQ(1u, got.size());
    // After the call's oid comes 1 for a started recording or 0 for a stopped one, then the
    // record's oid as the last field.
    ASSERT_TRUE(begins_with(got[0], "2433,0," + call + ",1,calls.records.")) << got[0];
    const std::string rec = got[0].substr(got[0].rfind(',') + 1);
    // The stored path keeps its $(env.recordsDir) variable unexpanded. While recording runs, urest
    // equals the start time and ufull is still 0.
    const std::map<std::string, std::string> want = {
        {"type", "0"}, {"file", "$(env.recordsDir)/To 555 (05.03.2007).wav"}, {"name.value", ""},
        {"number", "555"}, {"owner", call}, {"state", "1"},
        {"time.ustart", std::to_string(g_now - KVPM_TIME_BASE)},
        {"time.urest", std::to_string(g_now - KVPM_TIME_BASE)}, {"time.ufull", "0"},
        {"time.stamp", "05/03/2007, 12:00:00"}};
    for (const auto& kv : want) EXPECT_EQ(kv.second, val(rec + "." + kv.first)) << kv.first;
    // The link runs both ways: the record's owner is the call, and the call names its record.
    EXPECT_EQ(rec, val(call + ".sound.record.oid"));
    EXPECT_EQ("1", val(call + ".sound.record.state"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES,
              GetFileAttributesA(dir.file("records\\To 555 (05.03.2007).wav").c_str()));

    g_now += 10;
    // This request leaves out the 0 before the oid, yet the answer is expected to carry it.
    EXPECT_EQ(std::vector<std::string>{"2433,0," + call + ",0," + rec}, rec_msgs("386," + call));
    EXPECT_EQ("0", val(rec + ".state"));
    EXPECT_EQ("0", val(call + ".sound.record.state"));
    EXPECT_EQ("10", val(rec + ".time.ufull"));
    EXPECT_EQ("00:00:10", val(rec + ".time.full"));
    EXPECT_EQ("0", val(rec + ".time.urest"));
}

// Ten seconds are recorded, a hundred pass while stopped, then five more are recorded. The total
// must be 15, so the pause is not counted, and the first start time stays.
TEST_F(Records, SecondStartContinuesTheRecord) {
    const std::string call = place_call("555");
    const std::string first = rec_msgs("385," + call + ",Boss")[0];
    const std::string rec = first.substr(first.rfind(',') + 1);
    const std::string ustart = val(rec + ".time.ustart");
    g_now += 10;
    rec_msgs("386,0," + call);
    g_now += 100;
    // The same record oid comes back, and the empty name given here must not wipe out "Boss".
    EXPECT_EQ(std::vector<std::string>{"2433,0," + call + ",1," + rec}, rec_msgs("385,0," + call + ","));
    g_now += 5;
    rec_msgs("386,0," + call);
    EXPECT_EQ(1, record_count());
    EXPECT_EQ("15", val(rec + ".time.ufull"));
    EXPECT_EQ("00:00:15", val(rec + ".time.full"));
    EXPECT_EQ(ustart, val(rec + ".time.ustart"));
    EXPECT_EQ("Boss", val(rec + ".name.value"));
    EXPECT_EQ("$(env.recordsDir)/To 555 (05.03.2007).wav", val(rec + ".file"));
}

// msgs is the exact list rec_msgs must return; an empty one means that neither a 2433 nor a 2177
// message arrives.
struct FailCase {
    const char* name;
    const char* force;  // phone core function made to fail, or NULL
    const char* request;  // "%s" is the call's oid
    std::vector<std::string> msgs;
};

// The cases share one call, so the count of 0 is checked cumulatively: a record created by an
// earlier case would also fail the later ones.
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
        const size_t at = request.find("%s");
        if (at != std::string::npos) request.replace(at, 2, call);
        EXPECT_EQ(c.msgs, rec_msgs(request));
        EXPECT_EQ(0, record_count());
    }
}

}  // namespace
