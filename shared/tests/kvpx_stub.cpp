// Test-only stand-in for kvpxlib: the 50 store exports, keeping no tree. Each call is
// appended to the file that KVPX_STUB_LOG names; KVPX_STUB_THROW names one export
// that throws instead. Its lock is a real re-entrant one, counted; it counts the event
// suppression, keeps the hooks, and offers kvpxstub_raise to send a store event to
// them (while events are on) and kvpxstub_on_save to run a test's code inside kvpx_save.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

struct KVPXObj;
typedef int(__stdcall* kvpx_hook)(int xev, KVPXObj* obj, int reserved, void* pdata);
typedef int(__stdcall* kvpx_encdec)(const char* in, int inlen, char* out, int outsize);

namespace {

typedef void(__stdcall* save_probe)(void);

// Ties the critical section to the module's lifetime: the constructor runs when the module is
// loaded, before an export can be called, and the destructor when it goes.
struct StoreLock {
    StoreLock() { InitializeCriticalSection(&cs); }
    ~StoreLock() { DeleteCriticalSection(&cs); }
    CRITICAL_SECTION cs;
} s_lock;
// Changed only by the thread that holds s_lock.
int s_lock_depth = 0;
// A count, not a flag: two suppressions need two enables before events flow again. It belongs to
// the whole store, not to one thread.
int s_events_off = 0;
// Holds a hook at most once, in the order of the latest registration.
std::vector<kvpx_hook> s_hooks;
save_probe s_save_probe = NULL;

// The C runtime's copy of the environment (tests set both): far cheaper to read
// under Wine than the process environment, and read at every call.
std::string env(const char* name) {
    // Unset and empty variables look the same to the callers, and no std::string is built from
    // NULL.
    const char* value = getenv(name);
    return value ? value : "";
}

// Opens and closes the file for each line, so a test can read the log while the program runs, and
// lines already written survive a killed process.
void record(const std::string& line) {
    const std::string path = env("KVPX_STUB_LOG");
    if (path.empty()) return;
    if (FILE* f = fopen(path.c_str(), "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

// Logs before it throws, so the failing call still shows in the log. The exports call this first,
// so a throw comes before they change any state: a throwing kvpx_lock has not taken the lock.
void call(const char* name, const std::string& detail = "") {
    record(detail.empty() ? name : std::string(name) + " " + detail);
    if (env("KVPX_STUB_THROW") == name) throw std::runtime_error(name);
}

std::string text(const char* s) { return s ? s : "(null)"; }
// A fixed word instead of the address keeps log lines the same from run to run.
std::string obj(const KVPXObj* o) { return o ? "obj" : "NULL"; }

}  // namespace

// Brackets the calls in the log with "load" and "unload", so a test can see when the module came
// and went; thread notifications are ignored.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) record("load");
    if (reason == DLL_PROCESS_DETACH) record("unload");
    return TRUE;
}

// C linkage keeps C++ name mangling out of the exports, which are looked up by their plain names.
#define STUB extern "C" __declspec(noinline)

STUB int __stdcall kvpx_init(void) { call("kvpx_init"); return 0; }
STUB int __stdcall kvpx_exit(void) { call("kvpx_exit"); return 0; }
STUB int __stdcall kvpx_set_encdec(kvpx_encdec enc, kvpx_encdec dec) {
    call("kvpx_set_encdec");
    return 0;
}
STUB int __stdcall kvpx_encrypt_oid(const char* oid, int enable) { call("kvpx_encrypt_oid", text(oid)); return 0; }
// Logs the switch as well, for example "kvpx_encrypt_name pass 1"; kvpx_encrypt_oid logs the oid
// alone.
STUB int __stdcall kvpx_encrypt_name(const char* name, int enable) {
    call("kvpx_encrypt_name", text(name) + " " + std::to_string(enable));
    return 0;
}
// The line is written before the wait, so it shows the attempt, not that the lock was obtained.
STUB int __stdcall kvpx_lock(void) {
    call("kvpx_lock");
    EnterCriticalSection(&s_lock.cs);
    ++s_lock_depth;
    return 0;
}
STUB int __stdcall kvpx_unlock(void) {
    call("kvpx_unlock");
    // Counted down before leaving, while the lock still protects the counter.
    --s_lock_depth;
    LeaveCriticalSection(&s_lock.cs);
    return 0;
}
// Fails for each file, after logging its name; kvpx_error reports the same -13.
STUB int __stdcall kvpx_load(const char* file) { call("kvpx_load", text(file)); return -13; }
STUB int __stdcall kvpx_save(KVPXObj* o) {
    call("kvpx_save", obj(o));
    // Runs on the saving thread, under whatever locks the caller holds, and before the caller gets
    // its result.
    if (s_save_probe) s_save_probe();
    return 0;
}
STUB int __stdcall kvpx_add_hook(kvpx_hook hook, kvpx_hook* out) {
    call("kvpx_add_hook");
    if (!out) return -7;
    *out = hook;
    // A NULL hook is refused, but by then the caller's out variable has already been set to NULL.
    if (!hook) return -7;
    // Adding a hook again moves it to the end instead of doubling it: with A and B registered,
    // adding A gives B, A, and A still gets one call per event.
    s_hooks.erase(std::remove(s_hooks.begin(), s_hooks.end(), hook), s_hooks.end());
    s_hooks.push_back(hook);
    return 0;
}
// Succeeds for an unknown hook too, so releasing twice does no harm.
STUB int __stdcall kvpx_release_hook(kvpx_hook hook) {
    call("kvpx_release_hook");
    s_hooks.erase(std::remove(s_hooks.begin(), s_hooks.end(), hook), s_hooks.end());
    return 0;
}
STUB int __stdcall kvpx_error(void) { call("kvpx_error"); return -13; }
STUB KVPXObj* __stdcall kvpx_get(KVPXObj* base, const char* oid) { call("kvpx_get", text(oid)); return NULL; }
STUB KVPXObj* __stdcall kvpx_find(KVPXObj* a, const char* s, const char* v, int f) { call("kvpx_find"); return NULL; }
STUB KVPXObj* __stdcall kvpx_get_ref(KVPXObj* base, const char* oid) { call("kvpx_get_ref"); return NULL; }
// Text getters give an empty string here, where the client without a bound store gives NULL; a
// test can tell the two apart.
STUB const char* __stdcall kvpx_get_path(KVPXObj* base, const char* oid) { call("kvpx_get_path"); return ""; }
STUB KVPXObj* __stdcall kvpx_get_idx(KVPXObj* o, int idx) { call("kvpx_get_idx"); return NULL; }
STUB int __stdcall kvpx_get_count(KVPXObj* base, const char* oid) { call("kvpx_get_count"); return 0; }
// The stand-in's objects are their own oid texts.
STUB const char* __stdcall kvpx_obj_oid(KVPXObj* base, const char* oid) {
    call("kvpx_obj_oid");
    // A test makes an object by casting a zero-terminated oid text to KVPXObj*; that text has to
    // outlive the use of the object.
    return base ? reinterpret_cast<const char*>(base) : "";
}
STUB const char* __stdcall kvpx_obj_name(KVPXObj* base, const char* oid) { call("kvpx_obj_name"); return ""; }
STUB const char* __stdcall kvpx_obj_type(KVPXObj* base, const char* oid) { call("kvpx_obj_type"); return ""; }
STUB const char* __stdcall kvpx_obj_file(KVPXObj* base, const char* oid) { call("kvpx_obj_file"); return ""; }
STUB int __stdcall kvpx_obj_oiid(KVPXObj* base, const char* oid) { call("kvpx_obj_oiid"); return 0; }
STUB const char* __stdcall kvpx_to_xml(KVPXObj* o, const char* filter, int depth) { call("kvpx_to_xml", obj(o)); return ""; }
STUB KVPXObj* __stdcall kvpx_to_obj(const char* xml) { call("kvpx_to_obj"); return NULL; }
STUB KVPXObj* __stdcall kvpx_obj_parent(KVPXObj* base, const char* oid) { call("kvpx_obj_parent"); return NULL; }
STUB const char* __stdcall kvpx_obj_val(KVPXObj* base, const char* oid) { call("kvpx_obj_val"); return ""; }
STUB int __stdcall kvpx_set_val(KVPXObj* base, const char* oid, const char* val) { call("kvpx_set_val"); return -1; }
STUB KVPXObj* __stdcall kvpx_create(const char* name, const char* type) { call("kvpx_create"); return NULL; }
STUB KVPXObj* __stdcall kvpx_clone(KVPXObj* o, const char* name) { call("kvpx_clone"); return NULL; }
STUB int __stdcall kvpx_add(KVPXObj* base, const char* oid, KVPXObj* child) { call("kvpx_add"); return -7; }
// Logs both arguments, so a deletion from the root reads "kvpx_del NULL" followed by the oid.
STUB int __stdcall kvpx_del(KVPXObj* base, const char* oid) { call("kvpx_del", obj(base) + " " + text(oid)); return -1; }
STUB int __stdcall kvpx_clear(KVPXObj* base, const char* oid) { call("kvpx_clear"); return -1; }
STUB int __stdcall kvpx_expand(KVPXObj* base, const char* oid) { call("kvpx_expand"); return -1; }
STUB int __stdcall kvpx_del_idx(KVPXObj* o, int idx) { call("kvpx_del_idx"); return -1; }
STUB int __stdcall kvpx_update_xml(const char* xml) { call("kvpx_update_xml"); return -12; }
STUB int __stdcall kvpx_merge_xml(const char* xml) { call("kvpx_merge_xml"); return -12; }
STUB int __stdcall kvpx_add_xml(const char* xml) { call("kvpx_add_xml"); return -12; }
// The four comparisons answer 1 whatever they are given, so code under test always takes the
// matching branch.
STUB int __stdcall kvpx_is_oid(KVPXObj* o, const char* s) { call("kvpx_is_oid"); return 1; }
STUB int __stdcall kvpx_is_name(KVPXObj* o, const char* s) { call("kvpx_is_name"); return 1; }
STUB int __stdcall kvpx_is_type(KVPXObj* o, const char* s) { call("kvpx_is_type"); return 1; }
STUB int __stdcall kvpx_is_val(KVPXObj* o, const char* s) { call("kvpx_is_val"); return 1; }
STUB int __stdcall kvpx_get_flags(KVPXObj* base, const char* oid) { call("kvpx_get_flags"); return 0; }
// The pair goes into the log only; kvpx_get_env still answers with an empty text.
STUB int __stdcall kvpx_set_env(const char* name, const char* val) {
    call("kvpx_set_env", text(name) + "=" + text(val));
    return 0;
}
STUB const char* __stdcall kvpx_get_env(const char* name) { call("kvpx_get_env"); return ""; }
STUB int __stdcall kvpx_clear_env(void) { call("kvpx_clear_env"); return 0; }
// Expansion is left out: a text comes back as it is.
STUB const char* __stdcall kvpx_expand_val(const char* t) { call("kvpx_expand_val", text(t)); return t ? t : ""; }
STUB int __stdcall kvpx_set_error(int code) { call("kvpx_set_error"); return 0; }
// Zero adds one suppression, any other value takes one away. A surplus enable at zero is ignored;
// a negative count would block events, since kvpxstub_raise sends them only at exactly 0.
STUB int __stdcall kvpx_enable_events(int enable) {
    call("kvpx_enable_events", std::to_string(enable));
    if (enable == 0)
        ++s_events_off;
    else if (s_events_off > 0)
        --s_events_off;
    return 0;
}
// The same id each time, so it is not unique, but unlike the unbound client's 0 it is non-zero.
STUB int __stdcall kvpx_gen_oiid(void) { call("kvpx_gen_oiid"); return 1; }

// Test controls.
// Raised as a writer does it: inside the store's lock, so never while another
// thread has events off for its own changes.
STUB void __stdcall kvpxstub_raise(int xev, KVPXObj* o) {
    EnterCriticalSection(&s_lock.cs);
    if (s_events_off == 0) {
        // Works on a copy, so a hook may add or release hooks while it runs; one released in the
        // middle is still called in this round.
        const std::vector<kvpx_hook> hooks = s_hooks;
        for (kvpx_hook h : hooks) h(xev, o, 0, NULL);
    }
    LeaveCriticalSection(&s_lock.cs);
}
STUB void __stdcall kvpxstub_state(int* lock_depth, int* events_off) {
    *lock_depth = s_lock_depth;
    *events_off = s_events_off;
}
// Not logged, as it is no store call. NULL removes the probe; one that is set has to stay callable
// until then.
STUB void __stdcall kvpxstub_on_save(save_probe probe) { s_save_probe = probe; }
