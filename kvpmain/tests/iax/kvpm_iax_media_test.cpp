// Codecs, sound devices, volumes, level meters, call encryption and the re-application
// of the options: a polling hook client drives the controller over the real store and
// a copy of the default data set (no dialogs), with the stand-in core steered and read
// through kvphx_. Settings changes are made through the store with events on, as the
// user interface makes them.
#include "kvp_program_copy.h"
#include "kvpm_client_fixture.h"
#include "kvpm_iax_test_support.h"
#include "kvpm_linked_phone.h"
#include "kvpm_text.h"
#include "kvpx_client.h"

#include <string>
#include <vector>

using kvpmiaxtest::journal;
using kvpmiaxtest::Lines;

namespace {

const unsigned WAIT_MS = 5000;

// The left side is a copy, so neither operand changes. Joining two filtered lists this way fixes
// their order whatever order the core was called in.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The entries keep the journal's order. A prefix that ends in the opening bracket picks one
// function, while a shorter one such as kvph_enc_set_ gathers a family of calls in the order they
// were made.
Lines calls_named(const std::string& prefix) {
    Lines out;
    for (const std::string& entry : journal())
        if (entry.compare(0, prefix.size(), prefix) == 0) out.push_back(entry);
    return out;
}

class Media : public Controller, public kvpmtest::StoreValues {
protected:
    void SetUp() override {
        // The reset comes before the forced sleep result, and the data set is copied before the
        // controller is loaded with the trace that the tests read.
        kvphx_reset();
        kvphx_journal_clear();
        kvphx_force("kvph_millisleep", 0, -1);
        ASSERT_TRUE(kvtest::copy_data_set(dir.path()));
        load("7>" + trace_file());
    }
    // The controller anew over the default settings, with an empty trace.
    void restart_fresh() {
        // The controller is shut down before its trace is deleted and its settings are replaced.
        // Without the deletion, wait_worker would find lines of the previous run and return at
        // once. The phone is left loaded but not started.
        finish();
        kvphx_reset();
        kvphx_force("kvph_millisleep", 0, -1);
        DeleteFileA(trace_file().c_str());
        ASSERT_TRUE(kvtest::copy_tree(kvtest::program_dir() + "\\settings", dir.file("settings")));
        load("7>" + trace_file());
    }
    // The worker's first step is done: it registered the accounts or slept.
    void wait_worker() {
        // Accounts are added after this wait. Otherwise the worker's first registration round
        // could pick one up, and its call would look like a renewal caused by the test's change.
        ASSERT_TRUE(kvpmiaxtest::wait_for(read_trace, [](const Lines& t) {
            return !grep(t, "KVPMIax::register_all : Ret=").empty() ||
                   !grep(t, "KVPMIax::run : port=-1").empty();
        })) << "worker";
    }
    std::function<Lines()> read_trace = [this] { return read_lines(trace_file()); };
    void TearDown() override {
        finish();
        Controller::TearDown();
        kvphx_reset();
    }
    void start_phone() {
        start_over_data();
        // The controller has loaded this library by now, so the call returns the same module and
        // raises its reference count; the test then works on the very objects the controller sees.
        // finish gives the reference back.
        store = LoadLibraryA("kvpxlib");  // the controller's own store
        ASSERT_NE(nullptr, store);
        ASSERT_EQ(0, kvpx_bind_module(store));
    }
    void finish() {
        // The binding is dropped before the library is freed, and both before the controller ends.
        // Clearing the handle lets finish run twice, as it does when TearDown follows
        // restart_fresh.
        if (store) {
            kvpx_unbind_module();
            FreeLibrary(store);
            store = NULL;
        }
        Controller::finish();
    }
    // A settings change as the user interface makes one: re-applies the options.
    void change_settings() {
        // Adding an object with events on is what triggers the re-application. The tests read the
        // core's journal right afterwards without waiting, so they rely on it being finished when
        // this returns.
        KVPXLock lock;
        // The counter gives each call a fresh name, so it adds a new object and does not meet one
        // left by an earlier call.
        const std::string name = "touched" + std::to_string(++touches);
        KVPXObj* obj = kvpx_create(name.c_str(), NULL);
        ASSERT_NE(nullptr, obj);
        ASSERT_EQ(0, kvpx_add(NULL, "settings", obj));
    }
    // settings.core.codecs with one item per oid.
    void choose_codecs(const std::vector<std::string>& oids) {
        // With events off, neither the clearing nor the additions re-apply the options; the
        // caller's change_settings does so once for the finished list. The order of the oids
        // matters, as the first known codec becomes the preferred one.
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_clear(NULL, "settings.core.codecs"));
        for (const std::string& oid : oids) {
            KVPXObj* item = kvpx_create("0", NULL);
            ASSERT_EQ(0, kvpx_set_val(item, NULL, oid.c_str()));
            ASSERT_EQ(0, kvpx_add(NULL, "settings.core.codecs", item));
        }
    }
    // A codec object of this code in voip.codecs; its oid.
    std::string add_codec(const char* code) {
        // The copy of codec 1 keeps that codec's other fields and gets only another code. Its oid
        // is read after it has joined voip.codecs.
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* codec = kvpx_clone(kvpx_get(NULL, "voip.codecs.1"), "0");
        kvpx_add(NULL, "voip.codecs", codec);
        kvpx_set_val(codec, "code", code);
        return text_of(kvpx_obj_oid(codec, NULL));
    }
    // The time limit applies to each message. On a timeout or an error the texts so far are
    // returned, so a caller that needs the 2434 has to look at the last one.
    std::vector<std::string> poll_until_vlevels() {
        std::vector<std::string> got;
        for (;;) {
            const char* text = NULL;
            if (api.kvpm_get_msg(client, WAIT_MS, &text) != KVPM_OK || !text) return got;
            got.push_back(text);
            if (got.back().compare(0, 5, "2434,") == 0) return got;
        }
    }

    HMODULE store = NULL;
    int touches = 0;
};

// The first argument is the format of the first known codec, the second the known formats
// combined: ULAW is 4 and GSM adds 2, giving (4,6). Unknown codes add no bits but stay in the
// list, so two of them give (0,0) with 2 items left, while a dangling oid is removed, leaving 2 of
// 3. An empty list makes no call.
TEST_F(Media, CodecChoiceGivesTheCoreItsPreferredAndAllowedFormats) {
    start_phone();
    const std::string ulaw = "voip.codecs.1", gsm = "voip.codecs.3", speex = "voip.codecs.5";
    const std::string lower_gsm = add_codec("gsm"), unknown = add_codec("OPUS");
    struct Case {
        const char* name;
        std::vector<std::string> codecs;
        Lines formats;  // the core's kvph_set_formats calls
        int left;       // items of settings.core.codecs afterwards
    } cases[] = {
        {"ULAW then GSM", {ulaw, gsm}, {"kvph_set_formats(4,6)"}, 2},
        {"lower-case gsm is not in the table", {lower_gsm, speex}, {"kvph_set_formats(512,512)"}, 2},
        {"only unknown codes", {unknown, lower_gsm}, {"kvph_set_formats(0,0)"}, 2},
        {"a dangling entry is removed, the next still counts", {"voip.codecs.99", ulaw, gsm},
         {"kvph_set_formats(4,6)"}, 2},
        {"no codecs: the core is not called", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose_codecs(c.codecs);
        kvphx_journal_clear();
        change_settings();
        EXPECT_EQ(c.formats, calls_named("kvph_set_formats("));
        KVPXLock lock;
        EXPECT_EQ(c.left, kvpx_get_count(NULL, "settings.core.codecs"));
    }
}

// Three choices are prepared: input on a device the core has, output on one it lacks, ringing on
// none. The events stay off until they are in place, so one re-application has to settle them
// together.
TEST_F(Media, ADeviceKeptIsFoundAgainAndAVanishedOneGivesWayToTheCoresCurrent) {
    start_phone();
    std::string headset, vanished;
    {
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* list = kvpx_get(NULL, "sound.devices");
        ASSERT_EQ(3, kvpx_get_count(list, NULL)) << "the core's three devices mirrored at start";
        headset = text_of(kvpx_obj_oid(kvpx_find(list, "devid", "2", 0), NULL));
        // No device of the core has devid 9, so this entry stands for one that was unplugged after
        // it had been chosen.
        KVPXObj* gone = kvpx_clone(kvpx_get(NULL, "otypes.sdev"), "0");
        kvpx_add(list, NULL, gone);
        kvpx_set_val(gone, "devid", "9");
        vanished = text_of(kvpx_obj_oid(gone, NULL));
        kvpx_set_val(NULL, "settings.core.sound.devices.input", headset.c_str());
        kvpx_set_val(NULL, "settings.core.sound.devices.output", vanished.c_str());
        kvpx_set_val(NULL, "settings.core.sound.devices.ringing", "");
    }
    kvphx_journal_clear();
    change_settings();

    KVPXLock lock;
    KVPXObj* chosen = kvpx_get(NULL, "settings.core.sound.devices");
    // The setting holds an oid and kvpx_get_ref follows it to the device object. As the list is
    // rebuilt with new oids, the headset can be found again by its devid, not by the old
    // reference.
    KVPXObj* input = kvpx_get_ref(chosen, "input");
    ASSERT_NE(nullptr, input);
    EXPECT_EQ("2", text_of(kvpx_obj_val(input, "devid")));
    EXPECT_EQ("Headset", text_of(kvpx_obj_val(input, "devname")));
    EXPECT_NE(headset, text_of(kvpx_obj_oid(input, NULL))) << "items are made anew";
    struct Role {
        const char* role;
        const char* devid;  // the stand-in's current output and ring device is 1
    } roles[] = {{"output", "1"}, {"ringing", "1"}};
    for (const Role& r : roles) {
        KVPXObj* dev = kvpx_get_ref(chosen, r.role);
        ASSERT_NE(nullptr, dev) << r.role;
        EXPECT_EQ(r.devid, text_of(kvpx_obj_val(dev, "devid"))) << r.role;
    }
    // The list held four entries before the change; the one with devid 9 is gone.
    EXPECT_EQ(3, kvpx_get_count(NULL, "sound.devices"));
    EXPECT_EQ("1", text_of(kvpx_obj_val(input, "devcaps.input")));
    EXPECT_EQ("1", text_of(kvpx_obj_val(input, "devcaps.output")));
    EXPECT_EQ("0", text_of(kvpx_obj_val(input, "devcaps.ringing")));
    // The arguments are the input, output and ringing devices: the headset kept as 2, and the
    // current device 1 for the other two.
    EXPECT_EQ((Lines{"kvph_audio_devices_set(2,1,1)"}), calls_named("kvph_audio_devices_set("));
}

// Requests, answers and the stored values give output before input, while the levels here list
// input first. Percentages become fractions: 387,80,50 sets output 0.8 and input 0.5. Values
// outside 0 to 100 are clamped before use, so 150,-5 is applied, stored and answered as 100,0.
TEST_F(Media, VolumesFromRequest387AreClampedAppliedStoredAndAnsweredBy388) {
    start_phone();
    struct Case {
        const char* request;
        const char* answer;
        Lines levels;  // input level, then output level
    } cases[] = {
        {"387,80,50", "2434,80,50", {"kvph_input_level_set(0.5)", "kvph_output_level_set(0.8)"}},
        {"387,150,-5", "2434,100,0", {"kvph_input_level_set(0)", "kvph_output_level_set(1)"}},
        {"387,0,100", "2434,0,100", {"kvph_input_level_set(1)", "kvph_output_level_set(0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        kvphx_journal_clear();
        ASSERT_EQ(KVPM_OK, api.kvpm_send_msg(client, c.request));
        // The 388 is handled after the 387, so its answer also tells that the levels have been set
        // and the journal can be read.
        ASSERT_EQ(KVPM_OK, api.kvpm_send_msg(client, "388"));
        const std::vector<std::string> got = poll_until_vlevels();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(c.answer, got.back());
        EXPECT_EQ(c.levels, calls_named("kvph_input_level_set(") + calls_named("kvph_output_level_set("));
        const std::string stored = "2434," + value("settings.core.sound.volumes.output") + "," +
                                   value("settings.core.sound.volumes.input");
        EXPECT_EQ(c.answer, stored);
    }
}

// The expected meters fit twice the distance above -50 with the fraction dropped: -35.25 gives
// 29.5 and so 29, -20 gives 60. The third event, -19.8 and -35.4, gives 60.4 and 29.2, the same
// pair again, so four events leave two meter lines.
TEST_F(Media, LevelsBecomeMeterValuesOncePerChange) {
    start_phone();
    const struct {
        double input, output;
    } events[] = {{-20.0, -35.25}, {-20.0, -35.25}, {-19.8, -35.4}, {0.0, -50.0}};
    for (const auto& e : events) ASSERT_EQ(0, kvphx_levels(e.input, e.output));
    // The last event's own line is awaited first, so the earlier three have been handled when the
    // lines are counted.
    ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "input=0 ; output=-50"));
    ASSERT_TRUE(kvpmiaxtest::wait_for_line(trace_file(), "meters=0,100"));
    const Lines trace = read_lines(trace_file());
    // {output, input}: the same pair again, also from other levels, computes nothing new.
    struct Row {
        const char* meters;
        size_t times;
    } rows[] = {{"meters=29,60", 1}, {"meters=0,100", 1}};
    for (const Row& r : rows) EXPECT_EQ(r.times, grep(trace, r.meters).size()) << r.meters;
    EXPECT_EQ(2u, grep(trace, "meters=").size());
}

// Encryption: what the core offers, the items kept, and the slots' calls.
struct EncCase {
    const char* name;
    const char* offer;
    const char* select;  // code whose item becomes the method; NULL keeps the choice
    Lines codes;         // voip.encryption.methods afterwards
    Lines calls;         // the core's kvph_enc_set_ calls
};

Lines method_codes() {
    Lines out;
    KVPXLock lock;
    KVPXObj* methods = kvpx_get(NULL, "voip.encryption.methods");
    for (int i = 0; i < kvpx_get_count(methods, NULL); ++i)
        out.push_back(text_of(kvpx_obj_val(kvpx_get_idx(methods, i), "code")));
    return out;
}

std::string method_oid(const char* code) {
    KVPXLock lock;
    return text_of(kvpx_obj_oid(kvpx_find(kvpx_get(NULL, "voip.encryption.methods"), "code", code, 0), NULL));
}

// The rows build on each other. Slot 2 gets the selected method and slot 1 the whole list; the
// last number is the text's length with its NUL, 7 for aes256 and 14 for both names. Withdrawing
// aes256 clears the choice, which stays empty when it is offered again. With nothing on offer,
// mode 0 is sent although the setting still says 1.
TEST_F(Media, EncryptionMethodsAreMergedAndHandedToBothSlots) {
    start_phone();
    set_quietly("settings.core.encryption.mode", "voip.encryption.modes.2");  // code 1
    const EncCase cases[] = {
        {"aes256 selected", "aes128,aes256", "aes256", {"aes128", "aes256"},
         {"kvph_enc_set_methods(2,\"aes256\",7)", "kvph_enc_set_mode(2,1)",
          "kvph_enc_set_methods(1,\"aes128,aes256\",14)", "kvph_enc_set_mode(1,1)"}},
        {"the selected method is withdrawn", "aes128", nullptr, {"aes128"},
         {"kvph_enc_set_methods(2,\"\",1)", "kvph_enc_set_mode(2,1)", "kvph_enc_set_methods(1,\"aes128\",7)",
          "kvph_enc_set_mode(1,1)"}},
        {"empty names are skipped", "aes256,,aes128,", nullptr, {"aes128", "aes256"},
         {"kvph_enc_set_methods(2,\"\",1)", "kvph_enc_set_mode(2,1)",
          "kvph_enc_set_methods(1,\"aes128,aes256\",14)", "kvph_enc_set_mode(1,1)"}},
        {"nothing offered", "", nullptr, {},
         {"kvph_enc_set_methods(2,\"\",1)", "kvph_enc_set_mode(2,0)", "kvph_enc_set_methods(1,\"\",1)",
          "kvph_enc_set_mode(1,0)"}},
    };
    std::string aes128;
    for (const EncCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, kvphx_enc_offer(c.offer));
        // This first change merges the new offer into the store, so that the item to be selected
        // exists. The journal is cleared later and the second change is the one measured.
        change_settings();
        if (c.select) {
            set_quietly("settings.core.encryption.method", method_oid(c.select));
            aes128 = method_oid("aes128");
        }
        kvphx_journal_clear();
        change_settings();
        EXPECT_EQ(c.codes, method_codes());
        EXPECT_EQ(c.calls, calls_named("kvph_enc_set_"));
        // aes128 is offered in the first three rows and keeps its item. That is also why it comes
        // before aes256 in the third row, though the offer names it last.
        if (!c.codes.empty() && c.codes[0] == "aes128") {
            EXPECT_EQ(aes128, method_oid("aes128")) << "an item that stays keeps its oid";
        }
    }
    EXPECT_EQ("", value("settings.core.encryption.method"));
}

// Accounts with a login each, added quietly before the controller starts registering.
void add_account(const char* login) {
    // With events off the new account registers nothing by itself, so a later registration must
    // come from the change under test.
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* acc = kvpx_clone(kvpx_get(NULL, "otypes.vacc"), "0");
    ASSERT_EQ(0, kvpx_add(NULL, "voip.accounts", acc));
    kvpx_set_val(acc, "login", login);
    kvpx_set_val(acc, "pass", "secret");
    kvpx_set_val(acc, "host", "pbx.media.test");
}

// The closing quote is part of the prefix, so a longer login that starts the same does not count.
// The answer covers the time since the journal was last cleared.
bool registered(const char* login) {
    return !calls_named(std::string("kvph_register(\"") + login + "\"").empty();
}

// An account added just before the change tells the cases apart: with the port unchanged it stays
// unregistered, and a moved port registers it. With the core down the options still ask for port
// 4569, and success there renews the registrations although encryption and codecs are not handed
// over.
TEST_F(Media, OptionsRenewRegistrationsOnlyWhenThePortMovesOrTheCoreComesUp) {
    struct Case {
        const char* name;
        bool core_down;    // kvph_initialize fails at start
        const char* port;  // voip.options.port before the change; NULL leaves it
        bool core_calls;   // encryption, devices and codecs reach the core
        bool renewed;      // registrations ended and made again
        Lines port_calls;
    } cases[] = {
        {"port unchanged", false, nullptr, true, false, {}},
        {"port changed", false, "5060", true, true, {"kvph_change_port(5060)"}},
        {"core down", true, nullptr, false, true, {"kvph_change_port(4569)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.core_down) {
            ASSERT_EQ(0, kvphx_force("kvph_initialize", -1, 1));
            // The stand-in moves only a running core; here the move succeeds.
            ASSERT_EQ(0, kvphx_force("kvph_change_port", 0, 1));
        }
        start_phone();
        wait_worker();
        add_account("alice");
        // The port is stored quietly, so it takes effect in change_settings, after the journal has
        // been cleared.
        if (c.port) set_quietly("voip.options.port", c.port);
        kvphx_journal_clear();
        change_settings();
        EXPECT_EQ(c.port_calls, calls_named("kvph_change_port("));
        EXPECT_EQ(c.core_calls, !calls_named("kvph_enc_set_methods(").empty());
        EXPECT_EQ(c.core_calls, !calls_named("kvph_set_formats(").empty());
        EXPECT_EQ(c.renewed, registered("alice"));
        // The next case needs the default port and accounts and an empty trace, or wait_worker
        // would not wait for the new worker.
        restart_fresh();
    }
}

TEST_F(Media, AnEditedAccountRegistersAgain) {
    start_phone();
    wait_worker();
    add_account("alice");
    change_settings();
    kvphx_journal_clear();
    std::string oid;
    {
        KVPXLock lock;
        oid = text_of(kvpx_obj_oid(kvpx_find(kvpx_get(NULL, "voip.accounts"), "login", "alice", 0), NULL));
        ASSERT_FALSE(oid.empty());
        // One field of a stored account changes with events on, and the registration must carry
        // the new login. It is checked without a wait, so it has to happen during this call.
        ASSERT_EQ(0, kvpx_set_val(NULL, (oid + ".login").c_str(), "bob"));  // events on
    }
    EXPECT_TRUE(registered("bob"));
    EXPECT_FALSE(registered("alice"));

    // The same edit as the user interface sends it, by request 65.
    kvphx_journal_clear();
    const std::string login = oid + ".login";
    const std::string request =
        "65," + login + ",<?xml version=\"1.0\"?><xObjEnt oid=\"" + login + "\">carol</xObjEnt>";
    ASSERT_EQ(KVPM_OK, api.kvpm_send_msg(client, request.c_str()));
    // The 65 has no answer that is looked at here. The 388 queued behind it serves as the mark
    // that the edit has been handled.
    ASSERT_EQ(KVPM_OK, api.kvpm_send_msg(client, "388"));
    ASSERT_FALSE(poll_until_vlevels().empty());
    EXPECT_TRUE(registered("carol"));
}

}  // namespace
