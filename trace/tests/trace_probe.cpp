// Client program for the trace tests: does one scenario with whatever level
// KVPT_TRACELEVEL gave the library at load time.
//   trace_probe calls     one traced call, one that throws, one without a module
//   trace_probe long      a text of 70000 characters, then a short one
//   trace_probe threads   8 threads, 200 traced lines each
#include "kvptlib.h"
#include "trace_probe_mod.h"

#include <windows.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

const int kThreads = 8;
const int kLinesPerThread = 200;

DWORD WINAPI thread_main(LPVOID arg) {
    int id = static_cast<int>(reinterpret_cast<INT_PTR>(arg));
    for (int i = 0; i < kLinesPerThread; ++i) {
        char text[64];
        snprintf(text, sizeof text, "thread %d line %d", id, i);
        probe_print(text);
    }
    return 0;
}

int run_threads() {
    HANDLE threads[kThreads];
    for (int t = 0; t < kThreads; ++t)
        threads[t] = CreateThread(NULL, 0, thread_main, reinterpret_cast<LPVOID>(INT_PTR(t)), 0, NULL);
    WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
    for (HANDLE h : threads) CloseHandle(h);
    return 0;
}

int run_calls() {
    probe_call(5);
    try {
        probe_throw();
    } catch (const std::runtime_error&) {
    }
    KVTraceFuncEntry orphan(NULL, "Probe::orphan", __LINE__);
    orphan.print(1, __LINE__, "orphan text");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* scenario = argc > 1 ? argv[1] : "calls";
    if (strcmp(scenario, "calls") == 0) return run_calls();
    if (strcmp(scenario, "long") == 0) {
        probe_print(std::string(70000, 'x').c_str());
        probe_print("after");
        return 0;
    }
    if (strcmp(scenario, "threads") == 0) return run_threads();
    return 2;
}
