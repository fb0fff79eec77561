// Client side of the phone controller: kvpmlib loaded at run time by module name and
// reached through a table of its nine exports.
#ifndef KVPM_CLIENT_H
#define KVPM_CLIENT_H

#include <windows.h>

#include "kvbind.h"
#include "kvpmlib.h"

// Looks up the nine names in table order: 0; -3 for a NULL module; -1 at the first
// missing name (the slots before it stay set, those after it untouched).
inline int kvpm_bind_api(HMODULE module, KVPMApi* api) {
    if (!module) return -3;
    bool bound = true;
#define KVPM_BIND(ret, name, params) bound = bound && kv_bind_entry(module, #name, api->name);
    KVPM_TABLE(KVPM_BIND)
#undef KVPM_BIND
    return bound ? 0 : -1;
}

#endif
