// The controller over the real store, both loaded by name from a copy of the program
// folder, and reached the way a hook client reaches them: kvpmlib through its nine
// exports, kvpxlib (the module the controller loaded) through its table.
#ifndef KVPM_STORE_E2E_SUPPORT_H
#define KVPM_STORE_E2E_SUPPORT_H

// SetDllDirectory: the copy is searched before the program folder on WINEPATH.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#include <windows.h>

#include "kvpm_client.h"
#include "kvpx_client.h"
#include "kvpx_test_account.h"
#include "kvtest_support.h"
#include "kvp_program_copy.h"

#include <string>

namespace kvpme2e {

inline std::string settings_file(const std::string& root) { return root + "\\settings\\kvph.xml"; }

// One controller in this process. Everything it loaded is unloaded again by the
// destructor, so the copy can be removed afterwards.
class PhoneSession {
public:
    explicit PhoneSession(const std::string& root) : root_(root) {
        SetDllDirectoryA(root.c_str());
        module_ = LoadLibraryA("kvpmlib");
        bound_ = kvpm_bind_api(module_, &api_) == 0;
    }
    ~PhoneSession() {
        if (bound_ && initialised_) api_.kvpm_exit(client_);
        release_store();
        if (module_) FreeLibrary(module_);
        SetDllDirectoryA(NULL);
    }
    PhoneSession(const PhoneSession&) = delete;
    PhoneSession& operator=(const PhoneSession&) = delete;

    bool bound() const { return bound_; }
    HMODULE module() const { return module_; }

    int init(int mode) {
        const int r = api_.kvpm_init(mode, &client_);
        initialised_ = (r == KVPM_OK);
        return r;
    }
    int start() {
        // No window of its own: these tests share the screen with the window tests.
        kvtest::without_engine(root_);
        kvtest::EngineLoopEnds loop_ends;
        return api_.kvpm_start(root_.c_str(), "$(rootDir)/settings/kvph.xml", "$(rootDir)/kvphone.log");
    }
    int stop() { return api_.kvpm_stop(); }
    int exit() {
        initialised_ = false;
        const int r = api_.kvpm_exit(client_);
        release_store();
        return r;
    }
    int get_msg(unsigned timeout_ms, std::string* text) {
        const char* t = nullptr;
        const int r = api_.kvpm_get_msg(client_, timeout_ms, &t);
        if (r == KVPM_OK && text) *text = t ? t : "";
        return r;
    }

    // Binds this module's store table to the kvpxlib that the controller loaded.
    // Returns that module, NULL when the controller has none or binding failed.
    HMODULE bind_store() {
        release_store();
        store_ = LoadLibraryA("kvpxlib");
        if (store_ && kvpx_bind_module(store_) != 0) release_store();
        return store_;
    }
    // Our own reference outlives kvpm_exit's unloading; drop it with the table.
    void release_store() {
        if (!store_) return;
        kvpx_unbind_module();
        FreeLibrary(store_);
        store_ = NULL;
    }

private:
    std::string root_;
    HMODULE module_ = NULL;
    HMODULE store_ = NULL;
    int client_ = 0;
    bool initialised_ = false;
    KVPMApi api_ = {};
    bool bound_ = false;
};

using kvtest::Account;
using kvtest::add_account;

}  // namespace kvpme2e

#endif
