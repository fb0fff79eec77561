// Client side of the XML object store: the store is loaded at run time by module
// name and reached only through this table. The controller and the account wizard
// compile the same code; each keeps its own table.
#ifndef KVPX_CLIENT_H
#define KVPX_CLIENT_H

#include <windows.h>

#include "kvpxlib.h"

// One entry point per store export, NULL while unbound.
struct KVPXApi {
#define KVPX_SLOT(ret, name, params, args, unbound) ret(__stdcall* name) params;
    KVPX_TABLE(KVPX_SLOT)
#undef KVPX_SLOT
};

// This module's table.
extern KVPXApi kvpx_api;

// Looks up all 50 names in slot order: 0; -3 for a NULL module; -1 at the first
// missing name (the slots before it stay set, those after it untouched).
int kvpx_bind_module(HMODULE module);
// Clears every slot, so that nothing calls into a store that has been unloaded.
void kvpx_unbind_module();
// Unloads the module when there is one and clears the handle.
void free_module(HMODULE* module);

// Client functions under the export names: the bound entry, or the unbound result.
#define KVPX_CLIENT_DECL(ret, name, params, args, unbound) ret name params;
KVPX_TABLE(KVPX_CLIENT_DECL)
#undef KVPX_CLIENT_DECL

// The store's process-wide lock for the scope.
class KVPXLock {
public:
    KVPXLock() { kvpx_lock(); }
    ~KVPXLock() { kvpx_unlock(); }
    KVPXLock(const KVPXLock&) = delete;
    KVPXLock& operator=(const KVPXLock&) = delete;
};

// Store events suppressed for the scope; open it inside a KVPXLock.
class KVPXEventsOff {
public:
    KVPXEventsOff() { kvpx_enable_events(0); }
    ~KVPXEventsOff() { kvpx_enable_events(1); }
    KVPXEventsOff(const KVPXEventsOff&) = delete;
    KVPXEventsOff& operator=(const KVPXEventsOff&) = delete;
};

#endif
