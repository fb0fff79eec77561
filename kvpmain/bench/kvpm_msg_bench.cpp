// Message throughput of kvpmlib over the stand-in store, driven through its exports:
// a polling client sends requests that are accepted and ignored, a callback client
// receives broadcasts (store changes, message 2113). Prints messages per second and
// the process memory after each round, so that a growth that stays is visible.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#include <windows.h>

#include <psapi.h>

#include "kvpm_client.h"

#include <cstdio>
#include <string>

namespace {

const int COUNT = 100000;
const int ROUNDS = 3;

struct KVPXObj;
typedef void(__stdcall* raise_fn)(int xev, KVPXObj* obj);

std::string exe_dir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

PROCESS_MEMORY_COUNTERS memory() {
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof pmc;
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc;
}

void report(const char* what, int round, DWORD ms) {
    const PROCESS_MEMORY_COUNTERS m = memory();
    printf("%-22s round %d: %6lu ms, %9.0f msg/s, working set %6lu KB, private %6lu KB\n", what,
           round, ms, ms ? COUNT * 1000.0 / ms : 0.0, static_cast<unsigned long>(m.WorkingSetSize / 1024),
           static_cast<unsigned long>(m.PagefileUsage / 1024));
}

volatile long g_received = 0;
void __stdcall count_hook(const char*) { InterlockedIncrement(&g_received); }

// Requests are accepted into the queue; the worker drains them meanwhile.
void polling_sends(const KVPMApi& api, const std::string& dir) {
    int client = 0;
    api.kvpm_init(KVPM_CLIENT_POLL, &client);
    api.kvpm_start(dir.c_str(), "none.xml", NULL);
    for (int round = 1; round <= ROUNDS; ++round) {
        const DWORD begin = GetTickCount();
        for (int i = 0; i < COUNT; ++i) api.kvpm_send_msg(client, "192,bench");
        const DWORD ms = GetTickCount() - begin;
        Sleep(600);  // the worker's batch is done well before its idle wake-up
        report("polling client sends", round, ms);
    }
    api.kvpm_exit(client);
}

void callback_receives(const KVPMApi& api, const std::string& dir) {
    int client = 0;
    api.kvpm_init(KVPM_CLIENT_CALLBACK, &client);
    api.kvpm_add_hook(client, count_hook, NULL);
    api.kvpm_start(dir.c_str(), "none.xml", NULL);
    raise_fn raise = NULL;
    kv_bind_entry(GetModuleHandleA("kvpxlib.dll"), "kvpxstub_raise", raise);
    char oid[] = "calls.active.1.state";  // changes here do not arm the auto-save
    for (int round = 1; round <= ROUNDS; ++round) {
        g_received = 0;
        const DWORD begin = GetTickCount();
        for (int i = 0; i < COUNT; ++i) raise(7, reinterpret_cast<KVPXObj*>(oid));
        const DWORD ms = GetTickCount() - begin;
        report("callback client gets", round, ms);
        if (g_received != COUNT) printf("  received %ld of %d\n", g_received, COUNT);
    }
    api.kvpm_exit(client);
}

}  // namespace

int main() {
    const std::string dir = exe_dir();
    SetDllDirectoryA((dir + "store_full").c_str());
    HMODULE module = LoadLibraryA("kvpmlib");
    if (!module) {
        printf("kvpmlib not found\n");
        return 1;
    }
    KVPMApi api = {};
    if (kvpm_bind_api(module, &api) != 0) {
        printf("kvpmlib lacks an export\n");
        return 1;
    }
    report("loaded", 0, 0);
    polling_sends(api, dir);
    callback_receives(api, dir);
    printf("peak working set %lu KB\n", static_cast<unsigned long>(memory().PeakWorkingSetSize / 1024));
    FreeLibrary(module);
    return 0;
}
