/*
 * Gives the trace library a client to record: each function opens a KVTraceFuncEntry on the shared
 * s_trace, and the prints go through that entry.
 */
#include "trace_probe_mod.h"

#include "kvptlib.h"

#include <stdexcept>

KVPT_MODULE(s_trace, "PROBEMOD");
static KVTraceCompEntry s_component("PROBEMOD", "1.0", "PROBEMOD_DEV", __FILE__, __LINE__);

int probe_call(int value) {
    KVTraceFuncEntry fe(&s_trace, "Probe::call", __LINE__);
    for (long lv = 1; lv <= 12; ++lv) fe.print(lv, __LINE__, "probe lv=%ld", lv);
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%d", value);
    fe.exitln(PROBE_EXIT_LINE);
    return value;
}

void probe_throw(void) {
    KVTraceFuncEntry fe(&s_trace, "Probe::fail", __LINE__);
    // No exitln here: the unwinding destroys fe, and that closes the entry.
    throw std::runtime_error("probe");
}

void probe_print(const char* text) {
    KVTraceFuncEntry fe(&s_trace, "Probe::print", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "%s", text);
    fe.exitln(__LINE__);
}
