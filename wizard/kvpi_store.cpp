/*
 * Finds the module this code is linked into and reads single values from the object store, turning
 * missing ones into empty text.
 */
#include "kvpi_store.h"

HINSTANCE kvpi_module() {
    HMODULE self = NULL;
    // The reference count stays unchanged, so callers must not free the handle.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&kvpi_module), &self);
    return self;
}

std::string kvpi_value(KVPXObj* base, const char* key) {
    KVPXObj* obj = kvpx_get(base, key);
    const char* val = obj ? kvpx_obj_val(obj, NULL) : NULL;
    return val ? val : "";
}

bool kvpi_has(KVPXObj* base, const char* key) { return kvpx_get(base, key) != NULL; }
