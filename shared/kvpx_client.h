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

// A detached store object that belongs to its holder: deleted with the holder unless
// it was attached or given up before.
class KVPXDetached {
public:
    explicit KVPXDetached(KVPXObj* obj = NULL) : obj_(obj) {}
    ~KVPXDetached() { reset(); }
    KVPXObj* get() const { return obj_; }
    explicit operator bool() const { return obj_ != NULL; }
    // Deletes the object held and holds this one.
    void reset(KVPXObj* obj = NULL) {
        if (obj_) kvpx_del(obj_, NULL);
        obj_ = obj;
    }
    // Gives the object up, once it belongs to the tree.
    KVPXObj* release() {
        KVPXObj* obj = obj_;
        obj_ = NULL;
        return obj;
    }
    // Attaches the object under parent; on failure it stays held.
    bool attachTo(KVPXObj* parent) {
        if (!obj_ || kvpx_add(parent, NULL, obj_) != 0) return false;
        obj_ = NULL;
        return true;
    }
    KVPXDetached(const KVPXDetached&) = delete;
    KVPXDetached& operator=(const KVPXDetached&) = delete;

private:
    KVPXObj* obj_;
};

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
