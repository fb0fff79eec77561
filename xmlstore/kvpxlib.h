// kvpxlib: the XML object store's flat table of 50 stdcall functions, with its
// result codes, events, flags and callback types. Clients load the library by
// name and bind every name of KVPX_TABLE in its order.
#ifndef KVPXLIB_H
#define KVPXLIB_H

#include "kvpx_codes.h"

#ifndef NULL
// Only a fallback for a client that has included no standard header before this one. KVPX_TABLE
// names NULL as the unbound result of its pointer rows, and macros are expanded where they are
// used, so NULL has to be known at the place that expands the table and not just here. A plain 0
// serves for both pointer types of the table, since C++ converts a literal zero to a null KVPXObj*
// as well as to a null const char*.
#define NULL 0
#endif

// What a client's function returns for an entry point that is not bound.
#define XERR_UNBOUND (-2)

// The 50 store exports in binding order: X(result, name, parameters, arguments, unbound result).
// The one list of them: the DLL's .def and the stand-in store's are made from it.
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

#ifdef KVPXLIB_BUILD
// The library's own exports (clients reach them through their bound table).
extern "C" {
// Takes the result, name and parameter columns and drops the last two, which serve a forwarding
// call. The row of kvpx_get_idx becomes KVPXObj* __stdcall kvpx_get_idx(KVPXObj* obj, int idx);
// with the semicolon added here, because the table has no separators between its rows. Each
// parameter list carries its own parentheses, which keep its commas from splitting it into several
// macro arguments. With stdcall on 32-bit x86 the callee removes the arguments from the stack, so
// a client bound with a different parameter list would return with a wrong stack pointer.
#define KVPX_EXPORT_DECL(ret, name, params, args, unbound) ret __stdcall name params;
// Declares every row at once, with C linkage so that the names are not mangled as C++ names; for
// the same reason two rows can't share a name with different parameters. Moving a row changes the
// binding order clients rely on, and a changed parameter list needs the matching change in its
// argument column. The unbound column must fit the result: NULL for pointers, -2 for most int
// rows, but 0 for kvpx_obj_oiid and kvpx_gen_oiid, so a client can't test those two for a negative
// value.
KVPX_TABLE(KVPX_EXPORT_DECL)
#undef KVPX_EXPORT_DECL
}
#endif

#endif
