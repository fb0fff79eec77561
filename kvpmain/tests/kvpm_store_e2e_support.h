// The controller over the real store, both loaded by name from a copy of the program
// folder, and reached the way a hook client reaches them: kvpmlib through its nine
// exports, kvpxlib (the module the controller loaded) through its table.
#ifndef KVPM_STORE_E2E_SUPPORT_H
#define KVPM_STORE_E2E_SUPPORT_H

// SetDllDirectory: the copy is searched before the program folder on WINEPATH.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#include <windows.h>

#include "kvpm_engine_support.h"
#include "kvpmlib.h"
#include "kvpx_client.h"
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
        if (!module_) return;
        bind(init_, "kvpm_init");
        bind(exit_, "kvpm_exit");
        bind(start_, "kvpm_start");
        bind(stop_, "kvpm_stop");
        bind(get_msg_, "kvpm_get_msg");
    }
    ~PhoneSession() {
        if (exit_ && initialised_) exit_(client_);
        release_store();
        if (module_) FreeLibrary(module_);
        SetDllDirectoryA(NULL);
    }
    PhoneSession(const PhoneSession&) = delete;
    PhoneSession& operator=(const PhoneSession&) = delete;

    bool bound() const { return init_ && exit_ && start_ && stop_ && get_msg_; }
    HMODULE module() const { return module_; }

    int init(int mode) {
        const int r = init_(mode, &client_);
        initialised_ = (r == KVPM_OK);
        return r;
    }
    int start() {
        kvpmtest::EngineLoopEnds loop_ends;
        return start_(root_.c_str(), "$(rootDir)/settings/kvph.xml", "$(rootDir)/kvphone.log");
    }
    int stop() { return stop_(); }
    int exit() {
        initialised_ = false;
        const int r = exit_(client_);
        release_store();
        return r;
    }
    int get_msg(unsigned timeout_ms, std::string* text) {
        const char* t = nullptr;
        const int r = get_msg_(client_, timeout_ms, &t);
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
    template <class F>
    void bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

    std::string root_;
    HMODULE module_ = NULL;
    HMODULE store_ = NULL;
    int client_ = 0;
    bool initialised_ = false;
    kvpm_init_fn init_ = nullptr;
    kvpm_exit_fn exit_ = nullptr;
    kvpm_start_fn start_ = nullptr;
    kvpm_stop_fn stop_ = nullptr;
    kvpm_get_msg_fn get_msg_ = nullptr;
};

struct Account {
    std::string login, pass, host;
};

// Adds an account to voip.accounts as the account wizard would: a clone of the
// template under "0", so that the array gives it an instance id. Events stay on.
// Returns the new account's oid, "" on failure. Needs a bound store.
inline std::string add_account(const Account& a) {
    KVPXLock lock;
    KVPXObj* tmpl = kvpx_get(NULL, "otypes.vacc");
    if (!tmpl) return "";
    KVPXObj* acc = kvpx_clone(tmpl, "0");
    if (!acc) return "";
    if (kvpx_add(NULL, "voip.accounts", acc) != 0) return "";
    if (kvpx_set_val(acc, "name", "End to end") != 0 || kvpx_set_val(acc, "login", a.login.c_str()) != 0 ||
        kvpx_set_val(acc, "pass", a.pass.c_str()) != 0 || kvpx_set_val(acc, "host", a.host.c_str()) != 0)
        return "";
    return kvpx_obj_oid(acc, NULL);
}

}  // namespace kvpme2e

#endif
