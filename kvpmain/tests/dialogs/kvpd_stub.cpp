// A stand-in dialog engine: the 40 exports (less the one a variant leaves out),
// each noting its call in the journal file "kvpdstub.jnl" of the working folder,
// as do the module's loading and unloading. kvpd_init answers
// KVPDSTUB_INIT_RESULT and kvpd_create KVPDSTUB_CREATE_RESULT; kvpd_main returns
// at once; every other export answers 0.
#define KVPDFWIN_BUILD
#include "kvpdfwin.h"

#include <cstdio>
#include <cstring>

#ifndef KVPDSTUB_INIT_RESULT
#define KVPDSTUB_INIT_RESULT KVPD_OK
#endif
#ifndef KVPDSTUB_CREATE_RESULT
#define KVPDSTUB_CREATE_RESULT KVPD_OK
#endif

namespace {

void note(const char* what) {
    if (FILE* f = fopen("kvpdstub.jnl", "a")) {
        fprintf(f, "%s\n", what);
        fclose(f);
    }
}

// The body of every export, called with the export's arguments.
struct Answer {
    const char* name;

    // kvpd_init and the other exports of one int.
    int operator()(int value) const {
        if (strcmp(name, "kvpd_init") != 0) return plain();
        char line[64];
        snprintf(line, sizeof line, "%s %d", name, value);
        note(line);
        return KVPDSTUB_INIT_RESULT;
    }
    // kvpd_add_hook
    int operator()(kvpd_hook hook, kvpd_hook* out) const {
        if (out) *out = hook;
        return plain();
    }
    // kvpd_create
    int operator()(int, int, const char*, const char*, const char*, const char*, int*) const {
        plain();
        return KVPDSTUB_CREATE_RESULT;
    }
    template <class... Args>
    int operator()(Args...) const {
        return plain();
    }
    int plain() const {
        note(name);
        return KVPD_OK;
    }
};

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) note("loaded");
    if (reason == DLL_PROCESS_DETACH) note("unloaded");
    return TRUE;
}

extern "C" {
#define KVPDSTUB_EXPORT(name, params, args) \
    int __stdcall name params { return Answer{#name} args; }
KVPD_TABLE(KVPDSTUB_EXPORT)
#undef KVPDSTUB_EXPORT
}
