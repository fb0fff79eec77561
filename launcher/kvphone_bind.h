// The launcher's table of the phone controller's nine exports.
#ifndef KVPHONE_BIND_H
#define KVPHONE_BIND_H

#include "kvpmlib.h"

#include <windows.h>

struct KVPhoneApi {
    kvpm_init_fn kvpm_init;
    kvpm_exit_fn kvpm_exit;
    kvpm_start_fn kvpm_start;
    kvpm_stop_fn kvpm_stop;
    kvpm_ver_fn kvpm_ver;
    kvpm_add_hook_fn kvpm_add_hook;
    kvpm_release_hook_fn kvpm_release_hook;
    kvpm_send_msg_fn kvpm_send_msg;
    kvpm_get_msg_fn kvpm_get_msg;
};

extern KVPhoneApi kvpm_api;

// 0 when all nine names were found; -3 for a NULL module; -1 at the first missing name.
int bind_kvpm(HMODULE module);

#endif
