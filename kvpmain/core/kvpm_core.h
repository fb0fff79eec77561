// The controller's single core object: start-up, shut-down, input of messages and
// the store's change events.
#ifndef KVPM_CORE_H
#define KVPM_CORE_H

#include "kvpm_call.h"
#include "kvpm_iaxc.h"
#include "kvpm_lang.h"
#include "kvpm_plugin.h"
#include "kvpm_proc.h"
#include "kvpm_sound.h"
#include "kvpm_thread.h"
#include "kvpmlib.h"
#include "kvpx_client.h"

#include <memory>
#include <string>

class KVPMDialogs;

// Refresh bits of a settings change.
#define KVPM_REFRESH_LANGUAGE 0x1
#define KVPM_REFRESH_SCHEMA   0x2
#define KVPM_REFRESH_OPTIONS  0x4
#define KVPM_REFRESH_FORCE    0x8
#define KVPM_REFRESH_TRAYBAR  0x10

class KVPMCore {
public:
    // Behind the exports; each works on the module's one core.
    static int coreInit(int mode, int* client);
    static int coreExit();
    static int Start(const char* root_dir, const char* config_file, const char* log_file);
    static int Stop();
    static int getMsg(int client, unsigned timeout_ms, const char** text);
    static int addHook(int client, kvpm_hook fn, kvpm_hook* out);
    static int releaseHook(int client, kvpm_hook fn);
    // 0 queued; -6 no running core; -3 an unknown hook client; -7 no message; -1 refused.
    static int inMsg(int from_type, int from_handle, const char* text);
    // The store hook.
    static int __stdcall on_kvpx_msg(int xev, KVPXObj* obj, int reserved, void* pdata);

    // Sends message 2113 {oid, kind} to everybody.
    bool raiseChangeObj(const std::string& oid, int kind);
    bool armAutoSave(unsigned ms);

    volatile bool running = false;
    bool log_opened = false;
    std::unique_ptr<KVPMSaveTimer> save_timer;
    KVPMDialogs* dialogs = nullptr;  // owned by KVPMDialogs itself
    std::unique_ptr<KVPMPlugins> plugins;
    std::unique_ptr<KVPMCalls> calls;
    std::unique_ptr<KVPMIax> iax;
    std::unique_ptr<KVPMProc> proc;
    std::unique_ptr<KVPMLang> lang;
    std::unique_ptr<KVPMSounds> sounds;

private:
    KVPMCore();
    ~KVPMCore();
    KVPMCore(const KVPMCore&) = delete;
    KVPMCore& operator=(const KVPMCore&) = delete;

    int core_start(const char* root_dir, const char* config_file, const char* log_file);
    int core_stop();
    void load_skin(KVPXObj* skin);
    void on_obj_changed(KVPXObj* obj, int kind);
    void apply_refresh(int bits);
};

#endif
