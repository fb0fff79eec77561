// A phone over a copy of the default data set: the controller's sources compiled in
// and driven through its kvpm_ exports as a polling hook client, the real store, the
// stand-in core steered through kvphx_, and the sound player replaced.
#ifndef KVPM_IAX_REG_SUPPORT_H
#define KVPM_IAX_REG_SUPPORT_H

#include "kvphcore_control.h"
#include "kvpm_iax_test_support.h"
#include "kvpm_linked_phone.h"
#include "kvpm_sound_play.h"
#include "kvpm_store_tree.h"
#include "kvpm_text.h"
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

using kvtest::begins_with;

// The process's trace file, which the test's environment names.
inline std::string trace_file() { return KVPM_REG_TRACE; }

class Phone : public kvpmtest::LinkedPhone {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvpmtest::copy_data_set(root.path()));
        kvphx_reset();
        kvphx_journal_clear();
        kvphx_set("reg_ms", 5);
        kvphx_set("reg_reply", 0);  // the tests send the replies
        played().clear();
        kvpm_set_play_sound(record_play);
    }
    void TearDown() override {
        finish();
        kvpm_set_play_sound(NULL);
        kvphx_reset();
    }

    std::string root_dir() const override { return root.path(); }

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
    static Lines journal() { return kvpmiaxtest::journal(); }
    static Lines journal_of(const std::string& function) {
        Lines found;
        for (const std::string& e : journal())
            if (begins_with(e, function + "(")) found.push_back(e);
        return found;
    }

    kvtest::TempDir root;
};

}  // namespace kvpmregtest

#endif
