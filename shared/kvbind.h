// Looks up one export of a module loaded at run time into a typed entry point.
#ifndef KVBIND_H
#define KVBIND_H

#include <windows.h>

// Stores the address (NULL when the name is missing) and tells whether it was found.
template <class F>
bool kv_bind_entry(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != NULL;
}

#endif
