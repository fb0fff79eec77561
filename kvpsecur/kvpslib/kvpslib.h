// kvpslib: the IAX2 encryption proxy's public surface: the host's callback types,
// the log levels, the five exports and the six entry points that every encryption-method plug-in
// exports under these names.
#ifndef KVPSLIB_H
#define KVPSLIB_H

#include <winsock2.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVPS_CALL __stdcall

// Levels of the log callback.
#define KVPS_LOG_TRACE 0
#define KVPS_LOG_WARNING 2
#define KVPS_LOG_ERROR 3

typedef struct kvps_iax2_encrypt_server kvps_iax2_encrypt_server;

// Asks the host for a setting: returns the bytes the value needs with its NUL; with a
// buffer, writes the value and its NUL into at most size bytes.
typedef int(KVPS_CALL* kvps_config_callback)(kvps_iax2_encrypt_server* server, int reserved,
                                             const char* key, char* buf, int size, int reserved2);
// Receives every message of the proxy as (level, "%s", text).
typedef int (*kvps_log_callback)(int level, const char* format, ...);
// One encryption method; a non-zero answer stops the enumeration.
typedef int(KVPS_CALL* kvps_enum_callback)(const char* name, const char* title, void* user);

// The hooks that replace the host's sendto and recvfrom.
typedef int(KVPS_CALL* kvps_sendto_hook)(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                                         int tolen);
typedef int(KVPS_CALL* kvps_recvfrom_hook)(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                                           int* fromlen);

// Results of the exports.
#define KVPS_OK 0
#define KVPS_FAIL (-1)

// The exports of kvpslib.dll. One server per process: a second creation gives the first.
int KVPS_CALL kvps_create_iax2_encrypt_server(int reserved, kvps_config_callback cfg, kvps_log_callback log,
                                              kvps_iax2_encrypt_server** server);
int KVPS_CALL kvps_destroy_iax2_encrypt_server(kvps_iax2_encrypt_server* server);
// 0 for a wrong server, -1 without a callback, else the answer that stopped the listing or 0.
int KVPS_CALL kvps_enum_encryption_methods(kvps_iax2_encrypt_server* server, kvps_enum_callback cb, void* user);
kvps_sendto_hook KVPS_CALL kvps_get_sendto_hook(kvps_iax2_encrypt_server* server);
kvps_recvfrom_hook KVPS_CALL kvps_get_recvfrom_hook(kvps_iax2_encrypt_server* server);

// The plug-in entry points.
typedef int(KVPS_CALL* kvps_enum_methods_fn)(kvps_enum_callback cb, void* user);
typedef int(KVPS_CALL* kvps_create_encryption_method_fn)(const char* name, const unsigned char* key,
                                                         int keylen, void** method);
typedef int(KVPS_CALL* kvps_create_random_encryption_method_fn)(const char* name, unsigned char* key,
                                                                int* keylen, void** method);
typedef int(KVPS_CALL* kvps_destroy_encryption_method_fn)(void* method);
typedef int(KVPS_CALL* kvps_encrypt_fn)(void* method, unsigned char* dst, int dstlen,
                                        const unsigned char* src, int srclen);
typedef int(KVPS_CALL* kvps_decrypt_fn)(void* method, unsigned char* dst, int dstlen,
                                        const unsigned char* src, int srclen);

#ifdef __cplusplus
}
#endif

#endif
