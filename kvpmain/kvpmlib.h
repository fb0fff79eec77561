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

#ifdef __cplusplus
extern "C" {
#endif

int __stdcall kvpm_init(int mode, int* client);
int __stdcall kvpm_exit(int client);
int __stdcall kvpm_start(const char* root_dir, const char* config_file, const char* log_file);
int __stdcall kvpm_stop(void);
int __stdcall kvpm_ver(int* interface_version, const char** build_text);
int __stdcall kvpm_add_hook(int client, kvpm_hook callback, kvpm_hook* out);
int __stdcall kvpm_release_hook(int client, kvpm_hook callback);
int __stdcall kvpm_send_msg(int client, const char* text);
int __stdcall kvpm_get_msg(int client, unsigned timeout_ms, const char** text);

#ifdef __cplusplus
}
#endif

// Entry point types for clients that bind the exports by name.
typedef int(__stdcall* kvpm_init_fn)(int mode, int* client);
typedef int(__stdcall* kvpm_exit_fn)(int client);
typedef int(__stdcall* kvpm_start_fn)(const char* root_dir, const char* config_file,
                                      const char* log_file);
typedef int(__stdcall* kvpm_stop_fn)(void);
typedef int(__stdcall* kvpm_ver_fn)(int* interface_version, const char** build_text);
typedef int(__stdcall* kvpm_add_hook_fn)(int client, kvpm_hook callback, kvpm_hook* out);
typedef int(__stdcall* kvpm_release_hook_fn)(int client, kvpm_hook callback);
typedef int(__stdcall* kvpm_send_msg_fn)(int client, const char* text);
typedef int(__stdcall* kvpm_get_msg_fn)(int client, unsigned timeout_ms, const char** text);

#endif
