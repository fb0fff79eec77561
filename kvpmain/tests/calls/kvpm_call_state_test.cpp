// Call states and history: the stand-in core's far side rings, answers and ends calls,
// a polling hook client places, answers, rejects, holds and activates them, and the
// controller (compiled in) files the ended calls over the real store and a copy of the
// default data set, with the call clock replaced.
#include "kvpm_call_phone.h"
#include "kvpm_iaxc.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kvpmcalltest;

namespace {

// The i-th comma-separated field of a message text.
std::string field(const std::string& msg, int i) {
    size_t from = 0;
    for (int k = 0; k < i; ++k) {
        from = msg.find(',', from);
        if (from == std::string::npos) return "";
        ++from;
    }
    const size_t end = msg.find(',', from);
    return msg.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// An account with a session that has no address yet.
std::string session_account(int oiid, const char* login, const char* pass, const char* host,
                            const char* proto) {
    return account_xml(oiid, login, pass, host, proto,
                       "<session><id>0</id><ip /><vmcount>0</vmcount><state>0</state></session>");
}

// A call-state event as the core would hand it over.
void inject(int line, int bits, const char* remote = "", const char* name = "", const char* addr = "") {
    kvph_event event;
    std::memset(&event, 0, sizeof event);
    event.type = KVPH_EVENT_STATE;
    event.u.state.callno = line;
    event.u.state.state = bits;
    lstrcpynA(event.u.state.remote, remote, KVPH_TEXT_MAX);
    lstrcpynA(event.u.state.remote_name, name, KVPH_TEXT_MAX);
    lstrcpynA(event.u.state.remote_addr, addr, KVPH_TEXT_MAX);
    EXPECT_EQ(1, KVPMIax::on_core_event(&event));
}

const int RINGING_IN = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING;
const int COMPLETE = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_COMPLETE | KVPH_CALL_STATE_VOICE;

struct CallInfo {
    std::string oid;
    int line, state, type;
};

// The current calls, in list order.
std::vector<CallInfo> active_calls() {
    std::vector<CallInfo> out;
    KVPXLock lock;
    KVPXObj* active = kvpx_get(NULL, "calls.active");
    for (int i = 0; active && i < kvpx_get_count(active, NULL); ++i) {
        KVPXObj* c = kvpx_get_idx(active, i);
        const std::string line = text_of(kvpx_obj_val(c, "line"));
        out.push_back({text_of(kvpx_obj_oid(c, NULL)), line.empty() ? -1 : atoi(line.c_str()),
                       atoi(text_of(kvpx_obj_val(c, "state")).c_str()),
                       atoi(text_of(kvpx_obj_val(c, "type")).c_str())});
    }
    return out;
}

// The lines the stand-in core has in use.
std::set<int> core_lines() {
    std::set<int> out;
    for (int line = 0; line < 8; ++line)
        if (kvph_get_audio_mode(line) != -1) out.insert(line);
    return out;
}

class States : public CallPhone {
protected:
    void SetUp() override {
        CallPhone::SetUp();
        if (HasFatalFailure()) return;
        set_quietly("voip.accounts.3.session.ip", "192.0.2.7");
    }
    // Account 2 names the address as its server, account 3 as its session address.
    void edit_data() override {
        set_accounts(session_account(1, "alice", "pw", "pbx.example", "iax") +
                     session_account(2, "carol", "c2", "192.0.2.7", "iax") +
                     session_account(3, "dave", "d3", "sip.other", "iax2"));
    }
    void stand_ins() override {
        use_test_clock(1200000000);
        kvphx_set("remote_answer", 0);
        kvphx_set("reg_reply", 0);
    }

    // Reads the client's messages into the log until pred holds; false after the wait.
    bool wait_for(const std::function<bool()>& pred, unsigned wait_ms = WAIT_MS) {
        const DWORD start = GetTickCount();
        for (;;) {
            if (pred()) return true;
            if (GetTickCount() - start >= wait_ms) return false;
            const char* text = NULL;
            if (kvpm_get_msg(client, 20, &text) == KVPM_OK && text) log.push_back(text);
        }
    }
    bool seen(const std::string& msg, size_t from = 0) {
        return std::find(log.begin() + std::min(from, log.size()), log.end(), msg) != log.end();
    }
    bool wait_msg(const std::string& msg) {
        return wait_for([&] { return seen(msg); });
    }
    bool wait_state(const std::string& oid, int state) {
        return wait_msg("2177," + oid + "," + std::to_string(state));
    }
    // The oid of the first call added from the log's index `from` on, "" after the wait.
    std::string wait_added(size_t from) {
        std::string oid;
        wait_for([&] {
            for (size_t i = from; i < log.size() && oid.empty(); ++i)
                if (begins_with(log[i], "2176,")) oid = field(log[i], 1);
            return !oid.empty();
        });
        return oid;
    }
    // An incoming call from the far side; its oid, and its line in *line.
    std::string ring_in(const char* number, const char* name, const char* addr, int* line) {
        const size_t mark = log.size();
        *line = kvphx_incoming(number, name, addr);
        EXPECT_LE(0, *line);
        return wait_added(mark);
    }
    std::string place(const std::string& number, int* line) {
        const size_t mark = log.size();
        EXPECT_EQ(0, kvpm_send_msg(client, ("128,button,," + number).c_str()));
        const std::string oid = wait_added(mark);
        *line = atoi(value(oid + ".line").c_str());
        return oid;
    }
    void request(const std::string& text) { EXPECT_EQ(0, kvpm_send_msg(client, text.c_str())); }
    // Everything the worker had been handed before has been handled once a marker call
    // came and went.
    void sync() {
        int line = -1;
        const std::string oid = ring_in("0", "marker", "", &line);
        ASSERT_FALSE(oid.empty());
        ASSERT_EQ(0, kvphx_remote_hangup(line));
        ASSERT_TRUE(wait_state(oid, 10));
    }
    // The states 2177 announced for the oid, in order.
    std::vector<int> states_of(const std::string& oid, size_t from = 0) {
        std::vector<int> out;
        for (size_t i = from; i < log.size(); ++i)
            if (begins_with(log[i], "2177," + oid + ",")) out.push_back(atoi(field(log[i], 2).c_str()));
        return out;
    }
    // Messages from the index on that name the oid.
    Msgs about(const std::string& oid, size_t from = 0) {
        Msgs out;
        for (size_t i = from; i < log.size(); ++i)
            if (field(log[i], 1) == oid) out.push_back(log[i]);
        return out;
    }
    // The history entry that a 2177 {oid, "11"} announced in the list.
    std::string history_entry(const std::string& list) {
        for (const std::string& m : log)
            if (begins_with(m, "2177," + list + ".") && field(m, 2) == "11") return field(m, 1);
        return "";
    }

    Msgs log;
};

typedef int(KVPH_CALL* FarSide)(int line);

struct Step {
    int wait_state;       // 0: no wait
    FarSide remote;         // NULL: none
    const char* request;  // code of a request on the call, NULL: none
};

struct LifeCase {
    const char* name;
    bool incoming;
    std::vector<Step> steps;
    std::vector<int> states;  // 2177 for the call, the last one before its 10
    const char* list;
    const char* hangup;
};

TEST_F(States, LifecycleTable) {
    const LifeCase cases[] = {
        {"outgoing answered",
         false,
         {{3, kvphx_remote_answer, NULL}, {4, NULL, NULL}, {5, kvphx_remote_hangup, NULL}},
         {1, 2, 3, 4, 5, 9},
         "calls.dialed",
         "5"},
        {"outgoing busy", false, {{3, kvphx_remote_busy, NULL}}, {1, 2, 3, 9}, "calls.dialed", "3"},
        {"outgoing rejected", false, {{3, kvphx_remote_reject, NULL}}, {1, 2, 3, 9}, "calls.dialed", "3"},
        {"incoming answered",
         true,
         {{3, NULL, "130"}, {4, NULL, NULL}, {5, kvphx_remote_hangup, NULL}},
         {3, 4, 5, 9},
         "calls.received",
         "5"},
        {"incoming rejected", true, {{3, NULL, "129"}}, {3, 8}, "calls.missed", "8"},
        {"incoming unanswered", true, {{3, kvphx_remote_hangup, NULL}}, {3, 9}, "calls.missed", "3"},
    };
    for (const LifeCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        int line = -1;
        const std::string oid =
            c.incoming ? ring_in("5551234", "Bob", "10.1.1.1", &line) : place("555", &line);
        ASSERT_FALSE(oid.empty());
        for (const Step& s : c.steps) {
            if (s.wait_state) {
                EXPECT_TRUE(wait_state(oid, s.wait_state)) << "state " << s.wait_state;
            }
            if (s.remote) {
                EXPECT_EQ(0, s.remote(line));
            }
            if (s.request) request(std::string(s.request) + "," + oid);
        }
        ASSERT_TRUE(wait_state(oid, 10));
        std::vector<int> want = c.states;
        want.push_back(10);
        EXPECT_EQ(want, states_of(oid));
        const std::string entry = history_entry(c.list);
        ASSERT_FALSE(entry.empty());
        const Msgs tail = {"2177," + oid + "," + std::to_string(c.states.back()), "2113," + entry + ",1",
                           "2177," + entry + ",11", "2177," + oid + ",10"};
        Msgs order;
        for (const std::string& m : log)
            if (field(m, 1) == entry || begins_with(m, "2177," + oid + ",")) order.push_back(m);
        while (order.size() > tail.size()) order.erase(order.begin());
        EXPECT_EQ(tail, order);
        EXPECT_FALSE(exists(oid));
        EXPECT_EQ("11", value(entry + ".state"));
        EXPECT_EQ(c.hangup, value(entry + ".hangup.state"));
        EXPECT_EQ(std::to_string(line), value(entry + ".line"));
        EXPECT_EQ(c.incoming ? "0" : "1", value(entry + ".type"));
        EXPECT_FALSE(exists(entry + ".sndacttmp"));
        EXPECT_EQ(std::to_string(g_now - KVPM_TIME_BASE), value(entry + ".time.ustop"));
    }
    EXPECT_TRUE(active_calls().empty());
}

// Times of the history entry from the call clock: talk counts from the answer.
TEST_F(States, HistoryEntryTimes) {
    int line = -1;
    const std::string oid = ring_in("5551234", "Bob", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(oid, 3));
    g_now += 10;
    request("130," + oid);
    ASSERT_TRUE(wait_state(oid, 5));
    g_now += 3725;
    ASSERT_EQ(0, kvphx_remote_hangup(line));
    ASSERT_TRUE(wait_state(oid, 10));
    const std::string entry = history_entry("calls.received");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(std::to_string(1200000000 - KVPM_TIME_BASE), value(entry + ".time.ustart"));
    EXPECT_EQ(std::to_string(1200000010 - KVPM_TIME_BASE), value(entry + ".time.ubill"));
    EXPECT_EQ("01:02:15", value(entry + ".time.full"));
    EXPECT_EQ("01:02:05", value(entry + ".time.talk"));
}

struct CapCase {
    const char* name;
    const char* size;
    int before;   // entries in calls.missed before the call
    int deleted;  // of those, oldest first
};

TEST_F(States, HistorySizeLimit) {
    const CapCase cases[] = {
        {"cap 3 with 3 entries: the oldest goes", "3", 3, 1},
        {"lowered cap trims at the next filing", "3", 5, 3},
        {"room left", "3", 1, 0},
        {"0 means 200", "0", 3, 0},
        {"-5 means 200", "-5", 3, 0},
        {"not a number means 200", "many", 3, 0},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        std::vector<std::string> old;
        {
            KVPXLock lock;
            KVPXEventsOff quiet;
            ASSERT_EQ(0, kvpx_set_val(NULL, "settings.core.calls.history.size", c.size));
            kvpx_clear(NULL, "calls.missed");
            for (int i = 0; i < c.before; ++i) {
                KVPXObj* e = kvpx_clone(kvpx_get(NULL, "otypes.call"), "0");
                ASSERT_TRUE(e != NULL);
                ASSERT_EQ(0, kvpx_add(NULL, "calls.missed", e));
                old.push_back(text_of(kvpx_obj_oid(e, NULL)));
            }
        }
        int line = -1;
        const std::string oid = ring_in("5551234", "Bob", "10.1.1.1", &line);
        ASSERT_TRUE(wait_state(oid, 3));
        ASSERT_EQ(0, kvphx_remote_hangup(line));
        ASSERT_TRUE(wait_state(oid, 10));
        std::vector<std::string> want(old.begin() + c.deleted, old.end());
        want.push_back(history_entry("calls.missed"));
        std::vector<std::string> got;
        {
            KVPXLock lock;
            KVPXObj* missed = kvpx_get(NULL, "calls.missed");
            for (int i = 0; i < kvpx_get_count(missed, NULL); ++i)
                got.push_back(text_of(kvpx_obj_oid(kvpx_get_idx(missed, i), NULL)));
        }
        EXPECT_EQ(want, got);
    }
}

// A second complete event for an established call changes and plays nothing.
TEST_F(States, RepeatedCompleteChangesNothing) {
    int line = -1;
    const std::string oid = ring_in("5551234", "Bob", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(oid, 3));
    request("130," + oid);
    ASSERT_TRUE(wait_state(oid, 5));
    sync();
    const std::string state = value(oid + ".state");
    const std::string ubill = value(oid + ".time.ubill");
    const std::string sound = value(oid + ".sndacttmp");
    const size_t mark = log.size();
    g_now += 30;
    inject(line, COMPLETE);
    inject(line, COMPLETE | KVPH_CALL_STATE_SELECTED);
    sync();
    EXPECT_EQ(Msgs{}, about(oid, mark));
    EXPECT_EQ(state, value(oid + ".state"));
    EXPECT_EQ(ubill, value(oid + ".time.ubill"));
    EXPECT_EQ(sound, value(oid + ".sndacttmp"));
}

// The core offering a ringing line again makes no second call.
TEST_F(States, RepeatedRingChangesNothing) {
    int line = -1;
    const std::string oid = ring_in("5551234", "Bob", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(oid, 3));
    const size_t mark = log.size();
    inject(line, RINGING_IN, "5551234", "Bob", "10.1.1.1");
    inject(line, RINGING_IN | KVPH_CALL_STATE_SELECTED, "5551234", "Bob", "10.1.1.1");
    sync();
    EXPECT_EQ(Msgs{}, about(oid, mark));
    int calls_on_line = 0;
    for (const CallInfo& c : active_calls()) calls_on_line += c.line == line;
    EXPECT_EQ(1, calls_on_line);
    EXPECT_EQ("3", value(oid + ".state"));
}

// A ring on a line whose call is not ringing replaces that call: clients hear of the
// old object's end before the new one is added.
TEST_F(States, ReplacedCallIsAnnouncedGoneFirst) {
    kvphx_set("proceed_ms", 60000);
    int line = -1;
    const std::string old = place("555", &line);
    ASSERT_TRUE(wait_state(old, 2));
    const size_t mark = log.size();
    inject(line, RINGING_IN, "777", "Zed", "10.2.2.2");
    const std::string fresh = wait_added(mark);
    ASSERT_FALSE(fresh.empty());
    ASSERT_NE(old, fresh);
    ASSERT_TRUE(wait_state(fresh, 3));
    Msgs order;
    for (size_t i = mark; i < log.size(); ++i) {
        const std::string oid = field(log[i], 1);
        if (oid == old || oid == fresh) order.push_back(log[i].substr(0, 5) + oid);
    }
    const Msgs want = {"2177," + old, "2113," + fresh, "2176," + fresh, "2113," + fresh, "2177," + fresh};
    EXPECT_EQ(want, order);
    EXPECT_EQ(std::vector<int>{10}, states_of(old, mark));
    EXPECT_FALSE(exists(old));
    EXPECT_EQ("0", value(fresh + ".type"));
    EXPECT_EQ("777", value(fresh + ".source.number"));
}

struct AccountCase {
    const char* name;
    const char* number;
    const char* caller;
    const char* addr;
    const char* fname;    // source.fname
    const char* snumber;  // source.number
    const char* account;  // account.oid
    const char* host;
    const char* login;
    const char* pass;
    const char* proto;
};

TEST_F(States, IncomingCallTakesTheAccountOfItsAddress) {
    const AccountCase cases[] = {
        {"session address before server", "5551234", "Bob", "192.0.2.7", "Bob", "5551234", "voip.accounts.3",
         "sip.other", "dave", "d3", "iax2"},
        {"server ignoring case", "42", "Ann", "PBX.Example", "Ann", "42", "voip.accounts.1", "pbx.example",
         "alice", "pw", "iax"},
        {"unknown address", "42", "Ann", "203.0.113.5", "Ann", "42", "", "203.0.113.5", "", "", ""},
        {"no address", "42", "Ann", "", "Ann", "42", "", "", "", "", ""},
        {"UNKNOWN caller texts", "UNKNOWN", "unknown", "203.0.113.5", "", "", "", "203.0.113.5", "", "", ""},
    };
    const std::string mode = std::to_string(kvph_enc_get_mode(1));
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        int line = -1;
        const std::string oid = ring_in(c.number, c.caller, c.addr, &line);
        ASSERT_FALSE(oid.empty());
        ASSERT_TRUE(wait_state(oid, 3));
        std::string added;
        for (const std::string& m : about(oid))
            if (begins_with(m, "2176,")) added = m;
        EXPECT_EQ("2176," + oid + ",incoming_call,", added.substr(0, added.find("<?")));
        const std::pair<const char*, const char*> want[] = {
            {"line", nullptr},           {"state", "3"},           {"type", "0"},
            {"source.fname", c.fname},   {"source.lname", ""},     {"source.number", c.snumber},
            {"account.ip", c.addr},      {"account.oid", c.account}, {"account.host", c.host},
            {"account.login", c.login},  {"account.pass", c.pass}, {"account.proto", c.proto},
            {"encryption.mode", mode.c_str()}, {"time.ustart", nullptr}, {"time.ubill", "0"}};
        for (const auto& kv : want) {
            const std::string expected = kv.second ? kv.second
                                         : std::string(kv.first) == "line"
                                             ? std::to_string(line)
                                             : std::to_string(g_now - KVPM_TIME_BASE);
            EXPECT_EQ(expected, value(oid + "." + kv.first)) << kv.first;
        }
        ASSERT_EQ(0, kvphx_remote_hangup(line));
        ASSERT_TRUE(wait_state(oid, 10));
    }
}

// Incoming calls are recorded by recin, outgoing ones by recout; the record then
// belongs to the history entry.
TEST_F(States, AutomaticRecordings) {
    set_quietly("settings.core.calls.records.recin", "1");
    int line = -1;
    const std::string in = ring_in("5551234", "Bob", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(in, 3));
    request("130," + in);
    std::string rec;
    ASSERT_TRUE(wait_for([&] {
        for (const std::string& m : log)
            if (begins_with(m, "2433,0," + in + ",1,")) rec = field(m, 4);
        return !rec.empty();
    }));
    EXPECT_EQ(in, value(rec + ".owner"));
    ASSERT_EQ(0, kvphx_remote_hangup(line));
    ASSERT_TRUE(wait_state(in, 10));
    const std::string entry = history_entry("calls.received");
    EXPECT_EQ(entry, value(rec + ".owner"));
    EXPECT_EQ("0", value(rec + ".state"));
    EXPECT_EQ(rec, value(entry + ".sound.record.oid"));

    const std::string out = place("555", &line);
    ASSERT_TRUE(wait_state(out, 3));
    ASSERT_EQ(0, kvphx_remote_answer(line));
    ASSERT_TRUE(wait_state(out, 4));
    sync();
    EXPECT_EQ("", value(out + ".sound.record.oid"));
    KVPXLock lock;
    EXPECT_EQ(1, kvpx_get_count(NULL, "calls.records"));
}

// A call of neither type is removed without a history entry.
TEST_F(States, CallOfOtherTypeIsNotFiled) {
    int line = -1;
    const std::string oid = ring_in("5551234", "Bob", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(oid, 3));
    set_quietly(oid + ".type", "2");
    ASSERT_EQ(0, kvphx_remote_hangup(line));
    ASSERT_TRUE(wait_state(oid, 10));
    EXPECT_EQ((std::vector<int>{3, 9, 10}), states_of(oid));
    for (const std::string& m : log) EXPECT_NE("11", field(m, 2)) << m;
    EXPECT_FALSE(exists(oid));
}

// Filing a call arms the auto-save: the history reaches the settings files 15 s later.
TEST_F(States, HistorySavedFifteenSecondsAfterTheCall) {
    const std::string calls_file = dir.file("settings\\calls.xml");
    int line = -1;
    const std::string oid = ring_in("5557000", "Saved", "10.1.1.1", &line);
    ASSERT_TRUE(wait_state(oid, 3));
    ASSERT_EQ(0, kvphx_remote_hangup(line));
    ASSERT_TRUE(wait_state(oid, 10));
    const DWORD filed = GetTickCount();
    DWORD saved = 0;
    while (!saved && GetTickCount() - filed < 25000) {
        if (kvtest::read_file(calls_file).find("5557000") != std::string::npos) saved = GetTickCount();
        Sleep(100);
    }
    ASSERT_NE(0u, saved) << "not saved within 25 s";
    EXPECT_GE(saved - filed, 14000u);
    EXPECT_LE(saved - filed, 20000u);
    const std::string text = kvtest::read_file(calls_file);
    const size_t missed = text.find("<missed");
    EXPECT_LT(missed, text.find("5557000"));
    EXPECT_LT(text.find("5557000"), text.find("</missed>"));
}

// The worker held up: while the test holds the store lock, the worker waits in a
// call-state event of a line nobody uses, and what `meanwhile` queues (level events
// first, as a busy core sends them) waits behind it; requests sent meanwhile wait for
// the lock as well, and when it goes they are served while the worker is still busy.
void with_worker_held(const std::function<void()>& meanwhile) {
    KVPXLock lock;
    inject(7, KVPH_CALL_STATE_COMPLETE);
    Sleep(100);
    for (int i = 0; i < 5000; ++i) kvphx_levels(i % 2 ? 0.25 : 0.5, 0.5);
    meanwhile();
    Sleep(100);
}

struct ReuseCase {
    const char* name;
    bool first_incoming;
    bool next_incoming;
};

// The far side ends a call and at once a new call takes the freed line while the old
// call's end still waits in the queue: the new call stays listed as long as the core
// has it, and the old call's late events touch it not.
TEST_F(States, NewCallOnALineFreedWhileItsEndIsQueued) {
    const ReuseCase cases[] = {
        {"placed after a placed call", false, false},
        {"placed after a ringing incoming call", true, false},
        {"ring after a ringing incoming call", true, true},
        {"ring after a placed call", false, true},
    };
    for (const ReuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        int line = -1;
        const std::string old = c.first_incoming ? ring_in("5551234", "Bob", "10.1.1.1", &line) : place("555", &line);
        ASSERT_FALSE(old.empty());
        ASSERT_TRUE(wait_state(old, 3));
        const size_t mark = log.size();
        int next_line = -1;
        with_worker_held([&] {
            ASSERT_EQ(0, kvphx_remote_hangup(line));
            if (c.next_incoming)
                next_line = kvphx_incoming("777", "Zed", "10.2.2.2");
            else
                request("128,button,,556");
        });
        const std::string fresh = wait_added(mark);
        ASSERT_FALSE(fresh.empty());
        ASSERT_NE(old, fresh);
        ASSERT_TRUE(wait_state(fresh, 3));
        sync();
        if (c.next_incoming) {
            EXPECT_EQ(line, next_line);
        } else {
            // Listed before the old call's end was handled: it replaced the old call.
            EXPECT_EQ(std::vector<int>{10}, states_of(old, mark));
        }
        EXPECT_FALSE(exists(old));
        EXPECT_EQ(std::to_string(line), value(fresh + ".line"));
        const std::vector<int> fresh_states = states_of(fresh, mark);
        EXPECT_EQ(fresh_states.end(), std::find(fresh_states.begin(), fresh_states.end(), 9));
        EXPECT_EQ(fresh_states.end(), std::find(fresh_states.begin(), fresh_states.end(), 10));
        EXPECT_EQ("3", value(fresh + ".state"));
        for (const std::string& m : log)
            EXPECT_FALSE(begins_with(m, "2496,") && field(m, 3) == fresh) << m;
        std::set<int> listed;
        for (const CallInfo& info : active_calls()) listed.insert(info.line);
        EXPECT_EQ(core_lines(), listed);
        EXPECT_EQ(1u, active_calls().size());
        ASSERT_EQ(0, kvphx_remote_hangup(line));
        ASSERT_TRUE(wait_state(fresh, 10));
    }
    EXPECT_TRUE(active_calls().empty());
}

// A second placed call takes the selection in the core at once: the active call steps
// back to hold, its recording stops counting, and the dialling call gets the digits.
TEST_F(States, ActiveCallFollowsTheCoresSelection) {
    set_quietly("settings.core.calls.records.recout", "1");
    int first = -1;
    const std::string b = place("555", &first);
    ASSERT_TRUE(wait_state(b, 3));
    ASSERT_EQ(0, kvphx_remote_answer(first));
    ASSERT_TRUE(wait_state(b, 5));
    std::string rec;
    ASSERT_TRUE(wait_for([&] {
        rec = value(b + ".sound.record.oid");
        return !rec.empty() && value(rec + ".time.urest") != "0";
    }));
    const size_t mark = log.size();
    int second = -1;
    const std::string c = place("556", &second);
    ASSERT_FALSE(c.empty());
    ASSERT_NE(first, second);
    ASSERT_TRUE(wait_state(b, 7));
    sync();
    EXPECT_EQ(second, kvph_selected_call());
    EXPECT_EQ("7", value(b + ".state"));
    EXPECT_EQ(std::vector<int>{7}, states_of(b, mark));
    EXPECT_EQ("0", value(rec + ".time.urest"));
    EXPECT_NE("5", value(c + ".state"));
    for (const CallInfo& info : active_calls()) EXPECT_NE(5, info.state) << info.oid;
    kvphx_journal_clear();
    kvpm_exchange(kvpm_send_msg, kvpm_get_msg, client, "134,,5", WAIT_MS);
    EXPECT_EQ(Lines{"kvph_send_dtmf(" + std::to_string(second) + ",\"5\")"}, core_calls({"kvph_send_dtmf"}));
    ASSERT_EQ(0, kvphx_remote_hangup(second));
    ASSERT_TRUE(wait_state(c, 10));
    ASSERT_EQ(0, kvphx_remote_hangup(first));
    ASSERT_TRUE(wait_state(b, 10));
}

// 60 s of random far-side events while the client answers, holds and activates; the far
// side often ends a call and at once starts a new one on the freed line.
class Soak : public States {};

TEST_F(Soak, RandomEventsWithHoldAndActivate) {
    const DWORD seconds = 60;
    const unsigned seed = static_cast<unsigned>(GetTickCount());
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::atomic<bool> done(false);
    std::atomic<DWORD> slowest(0);
    std::thread far_side([&] {
        std::mt19937 rng(seed);
        int n = 0;
        while (!done) {
            const int line = static_cast<int>(rng() % 8);
            const DWORD t0 = GetTickCount();
            const std::string number = std::to_string(5550000 + n++);
            switch (rng() % 13) {
            case 0: case 1: case 2: kvphx_incoming(number.c_str(), "Soak", "10.3.3.3"); break;
            case 3: case 4: kvphx_remote_answer(line); break;
            case 5: case 6: kvphx_remote_hangup(line); break;
            case 7: kvphx_remote_busy(line); break;
            case 8: kvphx_remote_reject(line); break;
            // A hang-up, and at once a new call that the core puts on the freed line,
            // behind level events of a busy core.
            case 9: case 10: case 11: {
                for (int i = static_cast<int>(rng() % 200); i > 0; --i) kvphx_levels(0.1 * (i % 10), 0.5);
                if (kvphx_remote_hangup(line) != 0) break;
                if (rng() % 2)
                    kvphx_incoming(number.c_str(), "Again", "10.3.3.4");
                else
                    kvpm_send_msg(client, ("128,soak,," + number).c_str());
                break;
            }
            default: break;
            }
            DWORD took = GetTickCount() - t0;
            if (took > slowest) slowest = took;
            Sleep(5 + rng() % 60);
        }
    });
    std::mt19937 rng(seed + 1);
    int requests = 0;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < seconds * 1000 && !HasFailure()) {
        const std::vector<CallInfo> calls = active_calls();
        const unsigned pick = rng() % 20;
        std::string req;
        if (pick == 0) {
            req = "128,soak,,555";
        } else if (!calls.empty()) {
            const CallInfo& c = calls[rng() % calls.size()];
            if (pick < 5)
                req = c.type == 0 && c.state == 3 ? "130," + c.oid : "";
            else
                req = (pick < 12 ? "132," : "133,") + c.oid;
        }
        if (!req.empty()) {
            kvpm_exchange(kvpm_send_msg, kvpm_get_msg, client, req, WAIT_MS);
            ++requests;
        }
        Sleep(rng() % 20);
    }
    done = true;
    far_side.join();
    EXPECT_LT(slowest.load(), WAIT_MS) << "a far-side call was held up";
    EXPECT_LT(100, requests);

    // Calls still being set up are ended; then the tree must agree with the core.
    std::vector<CallInfo> calls;
    std::set<int> listed;
    const bool settled = wait_for([&] {
        kvpm_exchange(kvpm_send_msg, kvpm_get_msg, client, "388", WAIT_MS);
        calls = active_calls();
        listed.clear();
        bool setting_up = false;
        for (const CallInfo& c : calls) {
            listed.insert(c.line);
            if (!KVPMCalls::is_established(c.state)) {
                kvphx_remote_hangup(c.line);
                setting_up = true;
            }
        }
        Sleep(200);
        return !setting_up && listed == core_lines() && calls.size() == listed.size();
    }, 20000);
    ASSERT_TRUE(settled) << "calls.active does not match the core's lines";
    EXPECT_EQ(core_lines(), listed);
    int selected = -1, active = 0;
    for (const CallInfo& c : active_calls()) {
        EXPECT_NE(4, c.state) << c.oid;
        if (c.state == 5) {
            ++active;
            selected = c.line;
        }
    }
    EXPECT_LE(active, 1);
    EXPECT_EQ(selected, kvph_selected_call());

    // Everything still answers: the client, and the worker with a new call.
    log.clear();
    const int line = kvphx_incoming("5559999", "Last", "10.3.3.3");
    ASSERT_LE(0, line);
    EXPECT_FALSE(wait_added(0).empty());
}

}  // namespace
