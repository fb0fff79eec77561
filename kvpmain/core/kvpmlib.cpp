// The nine exports: thin forwarders to the core that never let an exception out.
#include "kvpmlib.h"

#include "kvpm_core.h"
#include "kvpm_proc.h"
#include "kvpm_trace.h"
#include "kvpm_ver.h"
#include "kvpt_guard.h"

#include <windows.h>

KVPT_MODULE(s_trace, "KVPMLIB");
static KVTraceCompEntry s_component("KVPMLIB", "1.0", "KVPMLIB_DEV", __FILE__, __LINE__);

namespace {

template <class Call>
int forward(const char* name, long line, Call call) {
    KVTraceFuncEntry fe(&s_trace, name, line);
    int result = KVPM_ERR_FAIL;
    kvpt_guard(fe, line, "Unexpected exception", [&] { result = call(); });
    return kvpt_ret(fe, line, result);
}

}  // namespace

// TRUE on process attach lets the load succeed. This function does no work of its own while the
// loader lock is held.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) { return TRUE; }

int __stdcall kvpm_init(int mode, int* client) {
    // Capturing the parameters by reference is valid because forward runs the lambda before it
    // returns; it must not be kept for later.
    return forward("kvpm_init", __LINE__, [&] { return KVPMCore::coreInit(mode, client); });
}

int __stdcall kvpm_exit(int client) {
    return forward("kvpm_exit", __LINE__, [] { return KVPMCore::coreExit(); });
}

int __stdcall kvpm_start(const char* root_dir, const char* config_file, const char* log_file) {
    return forward("kvpm_start", __LINE__,
                   [&] { return KVPMCore::Start(root_dir, config_file, log_file); });
}

int __stdcall kvpm_stop(void) {
    return forward("kvpm_stop", __LINE__, [] { return KVPMCore::Stop(); });
}

int __stdcall kvpm_ver(int* interface_version, const char** build_text) {
    return forward("kvpm_ver", __LINE__, [&] {
        // Both outputs are optional: a null pointer is skipped and the result is still KVPM_OK.
        // The build text points into a static buffer, so the caller must not free it.
        if (interface_version) *interface_version = KVPM_INTERFACE_VERSION;
        if (build_text) *build_text = KVPM_BuildText();
        return KVPM_OK;
    });
}

int __stdcall kvpm_add_hook(int client, kvpm_hook callback, kvpm_hook* out) {
    return forward("kvpm_add_hook", __LINE__,
                   [&] { return KVPMCore::addHook(client, callback, out); });
}

int __stdcall kvpm_release_hook(int client, kvpm_hook callback) {
    return forward("kvpm_release_hook", __LINE__,
                   [&] { return KVPMCore::releaseHook(client, callback); });
}

int __stdcall kvpm_send_msg(int client, const char* text) {
    // The type is fixed to KVPM_MT_HOOK, so a caller of this export cannot choose another.
    return forward("kvpm_send_msg", __LINE__,
                   [&] { return KVPMCore::inMsg(KVPM_MT_HOOK, client, text); });
}

int __stdcall kvpm_get_msg(int client, unsigned timeout_ms, const char** text) {
    return forward("kvpm_get_msg", __LINE__,
                   [&] { return KVPMCore::getMsg(client, timeout_ms, text); });
}
