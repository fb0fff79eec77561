// kvpmlib.dll over the real kvpxlib.dll and the default data set, both loaded by name
// from a copy of the program folder: secrets saved encrypted and read back by a fresh
// process, store changes announced to a polling client, the auto-save.
#include "kvpm_store_e2e_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <thread>
#include <vector>

using kvpme2e::PhoneSession;

namespace {

std::string probe() { return kvtest::self_dir() + "probe\\kvpm_store_probe.exe"; }

std::string module_path(HMODULE module) {
    char buf[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    return std::string(buf, n);
}

class StoreE2E : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.file("prog");
        ASSERT_TRUE(kvtest::copy_program(root));
    }
    std::string settings() const { return kvpme2e::settings_file(root); }
    std::string calls_file() const { return root + "\\settings\\calls.xml"; }

    kvtest::TempDir dir;
    std::string root;
};

TEST_F(StoreE2E, AnAccountPassIsSavedEncryptedAndReadsBackInAFreshProcess) {
    const kvpme2e::Account account{"alice", "Pa55-word-e2e", "pbx.e2e.test"};
    std::string oid;
    {
        PhoneSession phone(root);
        ASSERT_TRUE(phone.bound());
        ASSERT_EQ(module_path(phone.module()), root + "\\kvpmlib.dll");
        ASSERT_EQ(KVPM_OK, phone.init(KVPM_CLIENT_POLL));
        const DWORD begin = GetTickCount();
        ASSERT_EQ(KVPM_OK, phone.start());
        EXPECT_LT(GetTickCount() - begin, 5000u) << "without dialogs start returns at once";

        const HMODULE controllers = GetModuleHandleA("kvpxlib.dll");
        ASSERT_NE(nullptr, controllers);
        EXPECT_EQ(root + "\\kvpxlib.dll", module_path(controllers));
        ASSERT_EQ(controllers, phone.bind_store()) << "one store, shared with the controller";

        oid = kvpme2e::add_account(account);
        ASSERT_EQ(0u, oid.find("voip.accounts.")) << oid;
        ASSERT_EQ(KVPM_OK, phone.stop());
        phone.exit();
    }

    const std::string saved = kvtest::read_file(settings());
    EXPECT_EQ(std::string::npos, saved.find(account.pass));
    EXPECT_EQ(std::string::npos, saved.find(account.host));
    EXPECT_NE(std::string::npos, saved.find("<login>alice</login>")) << "unmarked values stay plain";
    for (const char* name : {"pass", "host"}) {
        std::smatch m;
        const std::regex element("<" + std::string(name) + " oenc=\"1\">([^<]+)</" + name + ">");
        ASSERT_TRUE(std::regex_search(saved, m, element)) << name << "\n" << saved;
        EXPECT_GE(m[1].length(), 8) << name << " is cipher text";
    }

    struct Case {
        const char* name;
        std::string expected;
    } cases[] = {{"pass", account.pass}, {"host", account.host}, {"login", account.login}};
    for (const auto& c : cases) {
        const std::string out = dir.file(std::string("value_") + c.name + ".txt");
        ASSERT_EQ(0, kvtest::run_process(kvtest::quote(probe()) + " " + kvtest::quote(root) + " get " +
                                             oid + "." + c.name + " " + kvtest::quote(out),
                                         {}, dir.path(), 30000))
            << c.name;
        EXPECT_EQ(c.expected, kvtest::read_file(out)) << c.name;
    }
}

// Texts received by a polling client, collected until the wanted ones have all come.
class Inbox {
public:
    explicit Inbox(PhoneSession& phone) : phone_(phone) {}
    bool wait_for(const std::vector<std::string>& wanted, unsigned timeout_ms) {
        const DWORD begin = GetTickCount();
        for (;;) {
            if (std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return has(w); }))
                return true;
            if (GetTickCount() - begin > timeout_ms) return false;
            std::string text;
            if (phone_.get_msg(200, &text) == KVPM_OK) seen.push_back(text);
        }
    }
    bool has(const std::string& text) const {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }
    std::string all() const {
        std::string s;
        for (const auto& t : seen) s += t + "\n";
        return s;
    }
    std::vector<std::string> seen;

private:
    PhoneSession& phone_;
};

// Creates the object under the parent when it is missing; events stay on.
KVPXObj* ensure(const char* parent, const char* name, const char* type) {
    const std::string oid = parent ? std::string(parent) + "." + name : name;
    if (KVPXObj* obj = kvpx_get(NULL, oid.c_str())) return obj;
    KVPXObj* obj = kvpx_create(name, type);
    if (obj && kvpx_add(NULL, parent, obj) != 0) return NULL;
    return obj;
}

// One controller run: changes under calls.active and dialogs at t0 are announced and
// saved by nobody; a settings change 5 s later is announced and saved about 15 s after
// it (not after the first changes). Then a waiting kvpm_get_msg ends with the stop.
TEST_F(StoreE2E, ChangesAreAnnouncedAndOnlyThoseOutsideCallsActiveAndDialogsAreSaved) {
    PhoneSession phone(root);
    ASSERT_TRUE(phone.bound());
    ASSERT_EQ(KVPM_OK, phone.init(KVPM_CLIENT_POLL));
    ASSERT_EQ(KVPM_OK, phone.start());
    ASSERT_TRUE(phone.bind_store());
    Inbox inbox(phone);
    const std::string settings_before = kvtest::read_file(settings());
    const std::string calls_before = kvtest::read_file(calls_file());

    std::vector<std::string> unsaved;
    const DWORD t0 = GetTickCount();
    {
        KVPXLock lock;
        ASSERT_NE(nullptr, ensure("calls", "active", "array"));
        KVPXObj* call = kvpx_clone(kvpx_get(NULL, "otypes.call"), "0");
        ASSERT_NE(nullptr, call);
        ASSERT_EQ(0, kvpx_add(NULL, "calls.active", call));
        const std::string call_oid = kvpx_obj_oid(call, NULL);
        ASSERT_EQ(0, kvpx_set_val(call, "state", "1"));
        // The main dialog's object makes the array unless the skin has no dialogs.
        const bool had_dialogs = kvpx_get(NULL, "dialogs") != NULL;
        ASSERT_NE(nullptr, ensure(NULL, "dialogs", "array"));
        KVPXObj* dialog = kvpx_create("0", "dialog");
        ASSERT_EQ(0, kvpx_add(NULL, "dialogs", dialog));
        const std::string dialog_oid = kvpx_obj_oid(dialog, NULL);
        ASSERT_EQ(0, kvpx_set_val(dialog, NULL, "open"));
        unsaved = {"2113,calls.active,1", "2113," + call_oid + ",1", "2113," + call_oid + ".state,2",
                   "2113," + dialog_oid + ",1", "2113," + dialog_oid + ",2"};
        if (!had_dialogs) unsaved.push_back("2113,dialogs,1");
    }
    EXPECT_TRUE(inbox.wait_for(unsaved, 3000)) << inbox.all();

    Sleep(5000 - std::min<DWORD>(5000, GetTickCount() - t0));
    EXPECT_EQ(settings_before, kvtest::read_file(settings()));
    const DWORD t_zoom = GetTickCount();
    {
        KVPXLock lock;
        ASSERT_EQ(0, kvpx_set_val(NULL, "settings.gui.zoom", "120"));
    }
    EXPECT_TRUE(inbox.wait_for({"2113,settings.gui.zoom,2"}, 3000)) << inbox.all();

    // An arm by the first changes would have saved at t0 + 15 s.
    while (GetTickCount() - t0 < 16500) {
        ASSERT_EQ(settings_before, kvtest::read_file(settings()))
            << "saved " << GetTickCount() - t0 << " ms after a change under calls.active and dialogs";
        ASSERT_EQ(calls_before, kvtest::read_file(calls_file()));
        Sleep(250);
    }
    DWORD saved_after = 0;
    while (GetTickCount() - t_zoom < 20000) {
        if (kvtest::read_file(settings()).find("<zoom>120</zoom>") != std::string::npos) {
            saved_after = GetTickCount() - t_zoom;
            break;
        }
        Sleep(100);
    }
    ASSERT_NE(0u, saved_after) << "no auto-save within 20 s";
    EXPECT_GE(saved_after, 14000u);
    EXPECT_LE(saved_after, 17500u);
    // The same save writes the unannounced-to-the-timer changes too: they were dirty.
    EXPECT_NE(std::string::npos, kvtest::read_file(calls_file()).find("<active"));

    // A wait without a timeout ends with -6 when the controller stops.
    std::atomic<int> waited{1000};
    std::atomic<DWORD> stopped_at{0}, returned_at{0};
    std::thread waiter([&] {
        int r;
        std::string text;
        while ((r = phone.get_msg(0xFFFFFFFF, &text)) == KVPM_OK) {}
        returned_at = GetTickCount();
        waited = r;
    });
    Sleep(500);
    EXPECT_EQ(1000, waited.load()) << "still waiting";
    stopped_at = GetTickCount();
    EXPECT_EQ(KVPM_OK, phone.stop());
    waiter.join();
    EXPECT_EQ(KVPM_ERR_NOTRUNNING, waited.load());
    EXPECT_LT(returned_at - stopped_at, 3000u);
    phone.exit();
}

}  // namespace
