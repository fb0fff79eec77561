// Client side of the dialog engine: the engine is loaded at run time from the
// module that the skin names and reached only through this table. Every entry
// but kvpd_sleep must be called on the thread that started the engine.
#ifndef KVPM_DLG_API_H
#define KVPM_DLG_API_H

#include <windows.h>

#include "kvpdfwin.h"

// One entry point per engine export, in the engine header's order; NULL while unbound.
struct KVPDApi {
#define KVPD_API_SLOT(name, params, args) int(__stdcall* name) params;
    KVPD_TABLE(KVPD_API_SLOT)
#undef KVPD_API_SLOT
};

// This module's table.
extern KVPDApi kvpd_api;

// Looks up all 40 names, each stored before the next: 0; -3 for a NULL module;
// -1 at the first missing name (entries looked up before it stay set).
int kvpd_bind_module(HMODULE module);
// Empties every entry, so that nothing calls into an engine about to be unloaded.
void kvpd_unbind_module();

// The entry's result, or KVPD_ERR_UNBOUND without a call when it is empty.
template <class Entry, class... Args>
int kvpd_call(Entry entry, Args... args) {
    return entry ? entry(args...) : KVPD_ERR_UNBOUND;
}

// Client functions under the export names: the bound entry's result, or KVPD_ERR_UNBOUND.
int __stdcall kvpd_close(int hDlg, int delay_ms);
int __stdcall kvpd_main(int hDlg, unsigned timeout_ms, unsigned max_msgs);
int __stdcall kvpd_msg_box(int hDlg, const char* text, const char* caption, unsigned type);
int __stdcall kvpd_open_file_dlg(int hDlg, const char* title, const char* initial_dir,
                                 const char* filter, unsigned flags, char* file, int max_file,
                                 char* file_title, int max_file_title);

#endif
