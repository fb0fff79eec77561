// Client side of the XML object store: the store is loaded at run time by module
// name and reached only through this table. The controller and the account wizard
// compile the same code; each keeps its own table.
#ifndef KVPX_CLIENT_H
#define KVPX_CLIENT_H

#include <windows.h>

#include "kvpx_codes.h"

// What a client function returns for an entry point that is not bound.
#define XERR_UNBOUND (-2)

// The 50 store exports in binding order: X(result, name, parameters, arguments, unbound result).
#define KVPX_TABLE(X)                                                                       \
    X(int, kvpx_init, (void), (), XERR_UNBOUND)                                             \
    X(int, kvpx_exit, (void), (), XERR_UNBOUND)                                             \
    X(int, kvpx_set_encdec, (kvpx_encdec enc, kvpx_encdec dec), (enc, dec), XERR_UNBOUND)   \
    X(int, kvpx_encrypt_oid, (const char* oid, int enable), (oid, enable), XERR_UNBOUND)    \
    X(int, kvpx_encrypt_name, (const char* name, int enable), (name, enable), XERR_UNBOUND) \
    X(int, kvpx_lock, (void), (), XERR_UNBOUND)                                             \
    X(int, kvpx_unlock, (void), (), XERR_UNBOUND)                                           \
    X(int, kvpx_load, (const char* file), (file), XERR_UNBOUND)                             \
    X(int, kvpx_save, (KVPXObj* obj), (obj), XERR_UNBOUND)                                  \
    X(int, kvpx_add_hook, (kvpx_hook hook, kvpx_hook* out), (hook, out), XERR_UNBOUND)      \
    X(int, kvpx_release_hook, (kvpx_hook hook), (hook), XERR_UNBOUND)                       \
    X(int, kvpx_error, (void), (), XERR_UNBOUND)                                            \
    X(KVPXObj*, kvpx_get, (KVPXObj* base, const char* oid), (base, oid), NULL)              \
    X(KVPXObj*, kvpx_find, (KVPXObj* array, const char* suboid, const char* val, int flags), \
      (array, suboid, val, flags), NULL)                                                    \
    X(KVPXObj*, kvpx_get_ref, (KVPXObj* base, const char* oid), (base, oid), NULL)          \
    X(const char*, kvpx_get_path, (KVPXObj* base, const char* oid), (base, oid), NULL)      \
    X(KVPXObj*, kvpx_get_idx, (KVPXObj* obj, int idx), (obj, idx), NULL)                    \
    X(int, kvpx_get_count, (KVPXObj* base, const char* oid), (base, oid), XERR_UNBOUND)     \
    X(const char*, kvpx_obj_oid, (KVPXObj* base, const char* oid), (base, oid), NULL)       \
    X(const char*, kvpx_obj_name, (KVPXObj* base, const char* oid), (base, oid), NULL)      \
    X(const char*, kvpx_obj_type, (KVPXObj* base, const char* oid), (base, oid), NULL)      \
    X(const char*, kvpx_obj_file, (KVPXObj* base, const char* oid), (base, oid), NULL)      \
    X(int, kvpx_obj_oiid, (KVPXObj* base, const char* oid), (base, oid), 0)                 \
    X(const char*, kvpx_to_xml, (KVPXObj* obj, const char* filter, int depth),              \
      (obj, filter, depth), NULL)                                                           \
    X(KVPXObj*, kvpx_to_obj, (const char* xml), (xml), NULL)                                \
    X(KVPXObj*, kvpx_obj_parent, (KVPXObj* base, const char* oid), (base, oid), NULL)       \
    X(const char*, kvpx_obj_val, (KVPXObj* base, const char* oid), (base, oid), NULL)       \
    X(int, kvpx_set_val, (KVPXObj* base, const char* oid, const char* val), (base, oid, val), \
      XERR_UNBOUND)                                                                         \
    X(KVPXObj*, kvpx_create, (const char* name, const char* type), (name, type), NULL)      \
    X(KVPXObj*, kvpx_clone, (KVPXObj* obj, const char* new_name), (obj, new_name), NULL)    \
    X(int, kvpx_add, (KVPXObj* base, const char* oid, KVPXObj* child), (base, oid, child),  \
      XERR_UNBOUND)                                                                         \
    X(int, kvpx_del, (KVPXObj* base, const char* oid), (base, oid), XERR_UNBOUND)           \
    X(int, kvpx_clear, (KVPXObj* base, const char* oid), (base, oid), XERR_UNBOUND)         \
    X(int, kvpx_expand, (KVPXObj* base, const char* oid), (base, oid), XERR_UNBOUND)        \
    X(int, kvpx_del_idx, (KVPXObj* obj, int idx), (obj, idx), XERR_UNBOUND)                 \
    X(int, kvpx_update_xml, (const char* xml), (xml), XERR_UNBOUND)                         \
    X(int, kvpx_merge_xml, (const char* xml), (xml), XERR_UNBOUND)                          \
    X(int, kvpx_add_xml, (const char* xml), (xml), XERR_UNBOUND)                            \
    X(int, kvpx_is_oid, (KVPXObj* obj, const char* s), (obj, s), XERR_UNBOUND)              \
    X(int, kvpx_is_name, (KVPXObj* obj, const char* s), (obj, s), XERR_UNBOUND)             \
    X(int, kvpx_is_type, (KVPXObj* obj, const char* s), (obj, s), XERR_UNBOUND)             \
    X(int, kvpx_is_val, (KVPXObj* obj, const char* s), (obj, s), XERR_UNBOUND)              \
    X(int, kvpx_get_flags, (KVPXObj* base, const char* oid), (base, oid), XERR_UNBOUND)     \
    X(int, kvpx_set_env, (const char* name, const char* val), (name, val), XERR_UNBOUND)    \
    X(const char*, kvpx_get_env, (const char* name), (name), NULL)                          \
    X(int, kvpx_clear_env, (void), (), XERR_UNBOUND)                                        \
    X(const char*, kvpx_expand_val, (const char* text), (text), NULL)                       \
    X(int, kvpx_set_error, (int code), (code), XERR_UNBOUND)                                \
    X(int, kvpx_enable_events, (int enable), (enable), XERR_UNBOUND)                        \
    X(int, kvpx_gen_oiid, (void), (), 0)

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
