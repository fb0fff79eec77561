/*
 * Fills and empties the table of engine entry points and wraps four of them under their export
 * names. kvpd_bind_module walks LOOKUP_ORDER and runs one generated lookup for each place. While
 * an entry is empty, before binding or after kvpd_unbind_module, its wrapper returns
 * KVPD_ERR_UNBOUND instead of calling.
 */
#include "kvpm_dlg_api.h"

#include <cstring>

#include "kvbind.h"

KVPDApi kvpd_api;

namespace {

typedef bool (*Binder)(HMODULE module);

// One lookup per entry, in table order.
#define KVPD_BINDER(name, params, args) \
    [](HMODULE module) { return kv_bind_entry(module, #name, kvpd_api.name); },
const Binder BINDERS[] = {KVPD_TABLE(KVPD_BINDER)};
#undef KVPD_BINDER

// The division counts entries only because the struct holds nothing but pointers of one size;
// another kind of member would spoil it.
const int ENTRIES = sizeof(KVPDApi) / sizeof(void*);
static_assert(sizeof BINDERS / sizeof *BINDERS == ENTRIES, "one lookup per entry");
static_assert(ENTRIES == 40, "the engine has 40 exports");

// Places in the table (from 0), in the order the names are looked up: entries 1 to
// 22, then kvpd_main, kvpd_init and kvpd_exit, then entries 23 to 31 and 35 to 40.
const int LOOKUP_ORDER[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                            14, 15, 16, 17, 18, 19, 20, 21, 32, 33, 31, 22, 23, 24,
                            25, 26, 27, 28, 29, 30, 34, 35, 36, 37, 38, 39};
// The assert compares lengths only, so an edit must itself keep each place from 0 to 39 in the
// list once.
static_assert(sizeof LOOKUP_ORDER / sizeof *LOOKUP_ORDER == ENTRIES, "every entry once");

}  // namespace

int kvpd_bind_module(HMODULE module) {
    if (!module) return -3;
    // A missing name leaves the table partly filled, and the earlier entries stay callable until
    // kvpd_unbind_module clears them.
    for (int place : LOOKUP_ORDER)
        if (!BINDERS[place](module)) return -1;
    return 0;
}

void kvpd_unbind_module() { memset(&kvpd_api, 0, sizeof kvpd_api); }

int __stdcall kvpd_close(int hDlg, int delay_ms) {
    return kvpd_call(kvpd_api.kvpd_close, hDlg, delay_ms);
}

int __stdcall kvpd_main(int hDlg, unsigned timeout_ms, unsigned max_msgs) {
    return kvpd_call(kvpd_api.kvpd_main, hDlg, timeout_ms, max_msgs);
}

int __stdcall kvpd_msg_box(int hDlg, const char* text, const char* caption, unsigned type) {
    return kvpd_call(kvpd_api.kvpd_msg_box, hDlg, text, caption, type);
}

int __stdcall kvpd_open_file_dlg(int hDlg, const char* title, const char* initial_dir,
                                 const char* filter, unsigned flags, char* file, int max_file,
                                 char* file_title, int max_file_title) {
    return kvpd_call(kvpd_api.kvpd_open_file_dlg, hDlg, title, initial_dir, filter, flags, file,
                     max_file, file_title, max_file_title);
}
