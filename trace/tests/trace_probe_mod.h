// A traced client DLL for the trace library's tests.
#ifndef TRACE_PROBE_MOD_H
#define TRACE_PROBE_MOD_H

#ifdef __cplusplus
extern "C" {
#endif

// Line given to exitln by probe_call, so that tests can find it.
#define PROBE_EXIT_LINE 4242

// One traced call: Entry, a print at each level 1..12 ("probe lv=N"), "Ret=%d", Exit.
__declspec(dllexport) int probe_call(int value);
// A traced call that throws std::runtime_error("probe") through its entry.
__declspec(dllexport) void probe_throw(void);
// Prints one text of any length at level 7.
__declspec(dllexport) void probe_print(const char* text);

#ifdef __cplusplus
}
#endif

#endif
