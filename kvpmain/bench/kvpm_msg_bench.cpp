// Message throughput of kvpmlib over the stand-in store, driven through its exports:
// a polling client sends requests that are accepted and ignored, a callback client
// receives broadcasts (store changes, message 2113). Prints messages per second and
// the process memory after each round, so that a growth that stays is visible. The
// reference, measured in the same run, is the same number of texts put through a bare
// locked queue: each path's best round is given as a ratio of it.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#include <windows.h>

#include <psapi.h>

#include "kvpm_client.h"
#include "kvtest_support.h"

#include <cstdio>
#include <deque>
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

// Milliseconds for COUNT texts copied into a queue under a lock, best of the rounds.
double bare_queue_ms() {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    double best = 0;
    for (int round = 1; round <= ROUNDS; ++round) {
        std::deque<std::string> queue;
        const double begin = kvtest::seconds_now();
        for (int i = 0; i < COUNT; ++i) {
            EnterCriticalSection(&cs);
            queue.push_back("192,bench");
            LeaveCriticalSection(&cs);
        }
        const double ms = (kvtest::seconds_now() - begin) * 1e3;
        if (round == 1 || ms < best) best = ms;
    }
    DeleteCriticalSection(&cs);
    return best;
}

void report_ratio(const char* what, DWORD best_ms, double reference_ms) {
    printf("ratio: %s %.3f of a bare locked queue's throughput\n", what,
           best_ms ? reference_ms / best_ms : 0.0);
}

volatile long g_received = 0;
void __stdcall count_hook(const char*) { InterlockedIncrement(&g_received); }

// Requests are accepted into the queue; the worker drains them meanwhile.
DWORD polling_sends(const KVPMApi& api, const std::string& dir) {
    DWORD best = 0;
    int client = 0;
    api.kvpm_init(KVPM_CLIENT_POLL, &client);
    api.kvpm_start(dir.c_str(), "none.xml", NULL);
    for (int round = 1; round <= ROUNDS; ++round) {
        const DWORD begin = GetTickCount();
        for (int i = 0; i < COUNT; ++i) api.kvpm_send_msg(client, "192,bench");
        const DWORD ms = GetTickCount() - begin;
        Sleep(600);  // the worker's batch is done well before its idle wake-up
        report("polling client sends", round, ms);
        if (round == 1 || ms < best) best = ms;
    }
    api.kvpm_exit(client);
    return best;
}

DWORD callback_receives(const KVPMApi& api, const std::string& dir) {
    DWORD best = 0;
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
        if (round == 1 || ms < best) best = ms;
    }
    api.kvpm_exit(client);
    return best;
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
    const double reference = bare_queue_ms();
    printf("%-22s %.1f ms for %d texts\n", "bare locked queue", reference, COUNT);
    report_ratio("polling client sends", polling_sends(api, dir), reference);
    report_ratio("callback client gets", callback_receives(api, dir), reference);
    printf("peak working set %lu KB\n", static_cast<unsigned long>(memory().PeakWorkingSetSize / 1024));
    FreeLibrary(module);
    return 0;
}
