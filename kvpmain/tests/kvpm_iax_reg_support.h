// A phone over a copy of the default data set: the controller's sources compiled in
// and driven through its kvpm_ exports as a polling hook client, the real store, the
// stand-in core steered through kvphx_, and the sound player replaced.
#ifndef KVPM_IAX_REG_SUPPORT_H
#define KVPM_IAX_REG_SUPPORT_H

#include "kvpm_engine_support.h"
#include "kvphcore_control.h"
#include "kvpm_sound_play.h"
#include "kvpm_store_tree.h"
#include "kvpmlib.h"
#include "kvpx_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvpmregtest {

using Lines = std::vector<std::string>;

// The sound files PlaySound was asked to play.
inline Lines& played() {
    static Lines files;
    return files;
}

inline BOOL WINAPI record_play(LPCSTR sound, HMODULE, DWORD) {
    if (sound) played().push_back(sound);
    return TRUE;
}

inline bool begins_with(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

inline std::string text_of(const char* s) { return s ? s : ""; }

// The process's trace file, which the test's environment names.
inline std::string trace_file() { return KVPM_REG_TRACE; }

class Phone : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvpmtest::copy_data_set(root.path()));
        ASSERT_TRUE(kvpmtest::without_engine(root.path()));
        kvphx_reset();
        kvphx_journal_clear();
        kvphx_set("reg_ms", 5);
        kvphx_set("reg_reply", 0);  // the tests send the replies
        played().clear();
        kvpm_set_play_sound(record_play);
    }
    void TearDown() override {
        stop();
        kvpm_set_play_sound(NULL);
        kvphx_reset();
    }

    void start() {
        ASSERT_EQ(KVPM_OK, kvpm_init(KVPM_CLIENT_POLL, &client));
        kvpmtest::EngineLoopEnds loop_ends;
        ASSERT_EQ(KVPM_OK, kvpm_start(root.path().c_str(), "$(rootDir)/settings/kvph.xml",
                                      "$(rootDir)/kvphone.log"));
        running = true;
    }
    // Saves the tree and unloads the store.
    void stop() {
        if (!running) return;
        running = false;
        kvpm_stop();
        kvpm_exit(client);
    }
    void restart() {
        stop();
        start();
    }

    // An account cloned from its template, as the account wizard adds it; its oid.
    std::string add_account(const std::string& login, const std::string& pass, const std::string& host) {
        KVPXLock lock;
        KVPXObj* acc = kvpx_clone(kvpx_get(NULL, "otypes.vacc"), "0");
        EXPECT_NE(nullptr, acc);
        if (!acc || kvpx_add(NULL, "voip.accounts", acc) != 0) return "";
        kvpx_set_val(acc, "login", login.c_str());
        kvpx_set_val(acc, "pass", pass.c_str());
        kvpx_set_val(acc, "host", host.c_str());
        return text_of(kvpx_obj_oid(acc, NULL));
    }
    std::string value(const std::string& oid) {
        KVPXLock lock;
        return text_of(kvpx_obj_val(NULL, oid.c_str()));
    }
    // Written as the controller writes, with events off.
    void set(const std::string& oid, const std::string& val) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_set_val(NULL, oid.c_str(), val.c_str())) << oid;
    }
    bool wait_value(const std::string& oid, const std::string& val, unsigned ms = 3000) {
        for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(5))
            if (value(oid) == val) return true;
        return value(oid) == val;
    }
    // Every message until one that begins with `last` (included); empty on a time-out.
    Lines messages_until(const std::string& last, unsigned ms = 3000) {
        Lines got;
        for (;;) {
            const char* text = NULL;
            if (kvpm_get_msg(client, ms, &text) != KVPM_OK || !text) return Lines();
            got.push_back(text);
            if (begins_with(text, last)) return got;
        }
    }
    void drain() {
        const char* text = NULL;
        while (kvpm_get_msg(client, 0, &text) == KVPM_OK) {}
    }
    static Lines of_code(const Lines& got, int code) {
        Lines found;
        for (const std::string& m : got)
            if (begins_with(m, std::to_string(code) + ",")) found.push_back(m);
        return found;
    }
    static Lines journal() {
        Lines out;
        char buffer[4096];
        for (int i = 0; i < kvphx_journal_count(); ++i)
            if (kvphx_journal_entry(i, 0, buffer, sizeof buffer) >= 0) out.push_back(buffer);
        return out;
    }
    static Lines journal_of(const std::string& function) {
        Lines found;
        for (const std::string& e : journal())
            if (begins_with(e, function + "(")) found.push_back(e);
        return found;
    }

    kvtest::TempDir root;
    int client = 0;
    bool running = false;
};

}  // namespace kvpmregtest

#endif
