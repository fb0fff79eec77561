// kvpmlib: the phone controller's flat table. Clients load the module by name and
// look up the nine exports; results are the KVPM_ codes below.
#ifndef KVPMLIB_H
#define KVPMLIB_H

// Results of the exports.
#define KVPM_OK              0
#define KVPM_ALREADY         1
#define KVPM_NOMSG           2
#define KVPM_ERR_FAIL        (-1)
#define KVPM_ERR_NOCLIENT    (-3)
#define KVPM_ERR_MODE        (-5)
#define KVPM_ERR_NOTRUNNING  (-6)
#define KVPM_ERR_BADMSG      (-7)
#define KVPM_ERR_NULLPTR     (-9)

// Hook client modes of kvpm_init.
#define KVPM_CLIENT_POLL     0
#define KVPM_CLIENT_CALLBACK 1

// Interface version that kvpm_ver reports.
#define KVPM_INTERFACE_VERSION 2

// Callback of a client in callback mode: one message text, valid during the call.
typedef void(__stdcall* kvpm_hook)(const char* text);

// The nine exports in binding order, the one list of them: X(result, name, parameters).
// The DLL's .def and the launcher's stand-ins are made from it.
#define KVPM_TABLE(X)                                                                 \
    X(int, kvpm_init, (int mode, int* client))                                        \
    X(int, kvpm_exit, (int client))                                                   \
    X(int, kvpm_start, (const char* root_dir, const char* config_file, const char* log_file)) \
    X(int, kvpm_stop, (void))                                                         \
    X(int, kvpm_ver, (int* interface_version, const char** build_text))               \
    X(int, kvpm_add_hook, (int client, kvpm_hook callback, kvpm_hook* out))           \
    X(int, kvpm_release_hook, (int client, kvpm_hook callback))                       \
    X(int, kvpm_send_msg, (int client, const char* text))                             \
    X(int, kvpm_get_msg, (int client, unsigned timeout_ms, const char** text))

#ifdef __cplusplus
extern "C" {
#endif

#define KVPM_EXPORT_DECL(ret, name, params) ret __stdcall name params;
KVPM_TABLE(KVPM_EXPORT_DECL)
#undef KVPM_EXPORT_DECL

#ifdef __cplusplus
}
#endif

// Entry point types for clients that bind the exports by name: kvpm_init_fn and so on.
#define KVPM_FN_TYPEDEF(ret, name, params) typedef ret(__stdcall* name##_fn) params;
KVPM_TABLE(KVPM_FN_TYPEDEF)
#undef KVPM_FN_TYPEDEF

// One entry point per export, NULL while unbound; each slot has its export's name.
struct KVPMApi {
#define KVPM_SLOT(ret, name, params) name##_fn name;
    KVPM_TABLE(KVPM_SLOT)
#undef KVPM_SLOT
};

#endif
