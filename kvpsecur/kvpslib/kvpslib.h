// kvpslib: the IAX2 encryption proxy's public surface: the host's callback types,
// the log levels and the six entry points that every encryption-method plug-in
// exports under these names.
#ifndef KVPSLIB_H
#define KVPSLIB_H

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
