// Test fixture: kvpmlib.dll loaded by name and bound through its nine exports, over
// the stand-in store (which the controller finds as "kvpxlib").
#ifndef KVPM_CLIENT_FIXTURE_H
#define KVPM_CLIENT_FIXTURE_H

// SetDllDirectory: the stand-in store's folder is searched before the program folder.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#include <windows.h>

#include "kvp_program_copy.h"
#include "kvpm_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using kvtest::grep;
using kvtest::read_lines;

struct KVPXObj;
typedef void(__stdcall* raise_fn)(int xev, KVPXObj* obj);
typedef void(__stdcall* state_fn)(int* lock_depth, int* events_off);

// Both copies of the environment: the trace library reads the C runtime's.
inline void set_env(const char* name, const std::string& value) {
    SetEnvironmentVariableA(name, value.empty() ? NULL : value.c_str());
    _putenv((std::string(name) + "=" + value).c_str());
}

// Index of the first line at or after `from` that contains `text`; -1 when none.
inline int find_line(const std::vector<std::string>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        SetDllDirectoryA((kvtest::self_dir() + "store_full").c_str());
        set_env("KVPX_STUB_LOG", store_log());
        load("");
    }
    void TearDown() override {
        if (api.kvpm_exit) api.kvpm_exit(0);
        unload();
        set_env("KVPX_STUB_LOG", "");
        set_env("KVPX_STUB_THROW", "");
        set_env("KVPT_TRACELEVEL", "");
        SetDllDirectoryA(NULL);
    }

    // Loads kvpmlib by name, with the trace library reading this setting.
    void load(const std::string& trace_setting) {
        set_env("KVPT_TRACELEVEL", trace_setting);
        module = LoadLibraryA("kvpmlib");
        ASSERT_NE(nullptr, module);
        ASSERT_EQ(0, kvpm_bind_api(module, &api));
    }
    void unload() {
        if (module) FreeLibrary(module);
        module = NULL;
        api = KVPMApi();
    }
    void reload_with_trace(const std::string& level) {
        unload();
        EXPECT_EQ(nullptr, GetModuleHandleA("kvpmlib.dll"));
        EXPECT_EQ(nullptr, GetModuleHandleA("kvptlib.dll"));
        load(level + ">" + trace_file());
    }
    // A polling client of the controller started over the data set copied into dir.
    void start_over_data() {
        ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
        running = true;
        // No window of its own: these tests share the screen with the window tests.
        kvtest::without_engine(dir.path());
        kvtest::EngineLoopEnds loop_ends;
        ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "$(rootDir)/settings/kvph.xml",
                                          "$(rootDir)/kvphone.log"));
    }
    // Stops and unloads the controller, so that its trace, log and settings are written.
    void finish() {
        if (!running) return;
        running = false;
        api.kvpm_stop();
        api.kvpm_exit(client);
        api.kvpm_exit = nullptr;
        unload();
    }
    int init_and_start(int mode) {
        EXPECT_EQ(KVPM_OK, api.kvpm_init(mode, &client));
        EXPECT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), dir.file("settings.xml").c_str(),
                                     dir.file("kvphone.log").c_str()));
        return client;
    }
    // Sends a store change event through the stand-in store to the controller's hook.
    void raise(int xev, const char* oid) {
        auto fn = stub<raise_fn>("kvpxstub_raise");
        ASSERT_NE(nullptr, fn);
        fn(xev, reinterpret_cast<KVPXObj*>(const_cast<char*>(oid)));
    }
    // A test control of the stand-in store.
    template <class F>
    static F stub(const char* name) {
        return reinterpret_cast<F>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kvpxlib.dll"), name)));
    }

    std::string store_log() const { return dir.file("store.log"); }
    std::string trace_file() const { return dir.file("kvpm.trc"); }
    std::vector<std::string> store_calls() const { return read_lines(store_log()); }

    KVPMApi api = {};
    HMODULE module = NULL;
    kvtest::TempDir dir;
    int client = 0;
    bool running = false;
};

#endif
