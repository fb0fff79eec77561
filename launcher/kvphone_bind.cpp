#include "kvphone_bind.h"

#include "kvbind.h"

KVPhoneApi kvpm_api;

int bind_kvpm(HMODULE module) {
    if (!module) return -3;
    const bool bound = kv_bind_entry(module, "kvpm_init", kvpm_api.kvpm_init) &&
                       kv_bind_entry(module, "kvpm_exit", kvpm_api.kvpm_exit) &&
                       kv_bind_entry(module, "kvpm_start", kvpm_api.kvpm_start) &&
                       kv_bind_entry(module, "kvpm_stop", kvpm_api.kvpm_stop) &&
                       kv_bind_entry(module, "kvpm_ver", kvpm_api.kvpm_ver) &&
                       kv_bind_entry(module, "kvpm_add_hook", kvpm_api.kvpm_add_hook) &&
                       kv_bind_entry(module, "kvpm_release_hook", kvpm_api.kvpm_release_hook) &&
                       kv_bind_entry(module, "kvpm_send_msg", kvpm_api.kvpm_send_msg) &&
                       kv_bind_entry(module, "kvpm_get_msg", kvpm_api.kvpm_get_msg);
    return bound ? 0 : -1;
}
