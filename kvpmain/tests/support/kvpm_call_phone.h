// The phone the call tests drive: the controller (compiled in) over the real store, a
// copy of the default data set and the stand-in phone core, reached by a polling hook
// client. Each fixture edits its data and sets its stand-ins through the hooks.
#ifndef KVPM_CALL_PHONE_H
#define KVPM_CALL_PHONE_H

#include "kvp_program_copy.h"
#include "kvpm_call.h"
#include "kvpm_exchange.h"
#include "kvpm_iax_test_support.h"
#include "kvpm_linked_phone.h"
#include "kvpm_sound_play.h"
#include "kvpm_text.h"
#include "kvpmlib.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kvpmcalltest {

using Msgs = std::vector<std::string>;
using kvpmiaxtest::Lines;

const unsigned WAIT_MS = 5000;

// The call clock of the fixtures that replace it.
inline time_t g_now = 0;
inline time_t test_clock() { return g_now; }

using kvtest::begins_with;

// Replaces the first occurrence; fails when there is none.
inline void replace_in_file(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = kvtest::read_file(path);
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(kvtest::write_file(path, text));
}

// Polls until pred holds; false after wait_ms.
inline bool wait_until(const std::function<bool()>& pred, unsigned wait_ms = WAIT_MS) {
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start >= wait_ms) return false;
        Sleep(10);
    }
    return true;
}

// An account item of voip.accounts; `more` goes after its protocol.
inline std::string account_xml(int oiid, const std::string& login, const std::string& pass,
                               const std::string& host, const std::string& proto,
                               const std::string& more = "") {
    return "<oitem oiid=\"" + std::to_string(oiid) + "\" otype=\"vacc\"><login>" + login +
           "</login><pass>" + pass + "</pass><host>" + host + "</host><proto>" + proto + "</proto>" + more +
           "</oitem>";
}

// The stand-in's journal entries that begin with one of the prefixes, in order.
inline Lines core_calls(const std::vector<std::string>& prefixes, bool secrets_shown = false) {
    Lines out;
    for (const std::string& entry : kvpmiaxtest::read_journal(secrets_shown ? 1 : 0))
        for (const std::string& p : prefixes)
            if (begins_with(entry, p)) {
                out.push_back(entry);
                break;
            }
    return out;
}

class CallPhone : public kvpmtest::LinkedPhone {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvtest::copy_data_set(dir.path()));
        ASSERT_NO_FATAL_FAILURE(edit_data());
        CreateDirectoryA(dir.file("records").c_str(), NULL);
        kvphx_reset();
        kvphx_journal_clear();
        kvphx_set("ring_ms", 60000);
        stand_ins();
        kvphx_force("kvph_millisleep", 0, -1);
        kvpm_set_play_sound(kvpmiaxtest::quiet_play);
        start();
    }
    void TearDown() override {
        finish();
        kvpm_set_call_clock(NULL);
        kvpm_set_play_sound(NULL);
        kvphx_reset();
    }

    // The copied data before the controller reads it: by default one account, the current one.
    virtual void edit_data() { set_accounts(account_xml(1, "alice", "pw", "pbx.example", "iax")); }
    // The stand-in core's settings and the call clock, before the controller starts.
    virtual void stand_ins() {}

    // The accounts of the settings, the first of them current.
    void set_accounts(const std::string& items) {
        const std::string settings = dir.file("settings\\kvph.xml");
        replace_in_file(settings, "<accounts otype=\"array\" />",
                        "<accounts otype=\"array\">" + items + "</accounts>");
        replace_in_file(settings, "<account />", "<account>voip.accounts.1</account>");
    }
    void use_test_clock(time_t now) {
        g_now = now;
        kvpm_set_call_clock(test_clock);
    }

    std::string root_dir() const override { return dir.path(); }

    // Everything the client receives after the request, up to the answer to 388.
    Msgs exchange(const std::string& request) {
        return kvpm_exchange(kvpm_send_msg, kvpm_get_msg, client, request, WAIT_MS);
    }
    // What has come in so far.
    Msgs drain() {
        Msgs got;
        const char* text = NULL;
        while (kvpm_get_msg(client, 0, &text) == KVPM_OK && text) got.push_back(text);
        return got;
    }
    // Waits for a message that begins with the prefix; what came before it, too.
    Msgs wait_msg(const std::string& prefix) {
        Msgs got;
        const char* text = NULL;
        while (kvpm_get_msg(client, WAIT_MS, &text) == KVPM_OK && text) {
            got.push_back(text);
            if (begins_with(text, prefix)) return got;
        }
        ADD_FAILURE() << "no " << prefix;
        return got;
    }

    // The call of calls.active on the line, "" when there is none.
    std::string call_on_line(int line) {
        KVPXLock lock;
        KVPXObj* active = kvpx_get(NULL, "calls.active");
        KVPXObj* call = active ? kvpx_find(active, "line", std::to_string(line).c_str(), 0) : NULL;
        return call ? text_of(kvpx_obj_oid(call, NULL)) : "";
    }
    // An outgoing call in state 1, to the number or the contact; its oid.
    std::string place_call(const std::string& number, const std::string& contact = "") {
        for (const std::string& m : exchange("128,button," + contact + "," + number))
            if (begins_with(m, "2176,") && m.find(",button,") != std::string::npos)
                return m.substr(5, m.find(',', 5) - 5);
        return "";
    }

    kvtest::TempDir dir;
};

}  // namespace kvpmcalltest

#endif
