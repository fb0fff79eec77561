/*
 * Keeps the one table that the client functions call through. Until kvpx_bind_module has set a
 * slot, its function returns the unbound result; kvpx_unbind_module must run before free_module,
 * or calls would enter unloaded code.
 */
#include "kvpx_client.h"

#include "kvbind.h"

#include <cstring>

KVPXApi kvpx_api;

int kvpx_bind_module(HMODULE module) {
    if (!module) return -3;
#define KVPX_BIND(ret, name, params, args, unbound) \
    if (!kv_bind_entry(module, #name, kvpx_api.name)) return -1;
    KVPX_TABLE(KVPX_BIND)
#undef KVPX_BIND
    return 0;
}

void kvpx_unbind_module() { memset(&kvpx_api, 0, sizeof kvpx_api); }

void free_module(HMODULE* module) {
    if (!module || !*module) return;
    FreeLibrary(*module);
    *module = NULL;
}

#define KVPX_CLIENT_DEF(ret, name, params, args, unbound) \
    ret name params { return kvpx_api.name ? kvpx_api.name args : (unbound); }
KVPX_TABLE(KVPX_CLIENT_DEF)
#undef KVPX_CLIENT_DEF
