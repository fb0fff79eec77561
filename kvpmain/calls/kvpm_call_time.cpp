// Time fields of calls: u-times since KVPM_TIME_BASE, the start stamp and durations.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_text.h"
#include "kvpx_client.h"

#include <windows.h>

#include <cstdio>

namespace {

time_t system_clock() { return time(NULL); }

// Replaceable at run time through kvpm_set_call_clock; the time fields of calls and recordings are
// taken from it.
volatile kvpm_call_clock_fn s_clock = system_clock;

int now_u() { return static_cast<int>(s_clock() - KVPM_TIME_BASE); }

int u_of(KVPXObj* call, const char* key) {
    const char* value = kvpx_obj_val(call, key);
    return value ? str_to_int(value) : 0;
}

void set_u(KVPXObj* call, const char* key, int u) { kvpx_set_val(call, key, int_to_str(u).c_str()); }

std::string local_stamp(time_t t) {
    struct tm parts = {};
    const struct tm* lt = localtime(&t);
    // localtime hands out a shared buffer, so its result is copied at once. If it fails, the
    // zeroed parts give "00/01/1900, 00:00:00".
    if (lt) parts = *lt;
    char text[64];
    snprintf(text, sizeof text, "%02d/%02d/%4d, %02d:%02d:%02d", parts.tm_mday, parts.tm_mon + 1,
             parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

}  // namespace

// Swaps the clock in one atomic step and returns the previous one, so a caller can put it back.
// NULL restores the system clock.
kvpm_call_clock_fn kvpm_set_call_clock(kvpm_call_clock_fn fn) {
    return reinterpret_cast<kvpm_call_clock_fn>(InterlockedExchangePointer(
        reinterpret_cast<void* volatile*>(&s_clock),
        reinterpret_cast<void*>(fn ? fn : system_clock)));
}

void KVPMCalls::record_clock(int* u, std::string* stamp) {
    const time_t now = s_clock();
    *u = static_cast<int>(now - KVPM_TIME_BASE);
    *stamp = local_stamp(now);
}

void KVPMCalls::start_call_times(KVPXObj* call) {
    // One reading serves both fields, so the u-time and the stamp cannot differ by a second.
    const time_t now = s_clock();
    set_u(call, "time.ustart", static_cast<int>(now - KVPM_TIME_BASE));
    kvpx_set_val(call, "time.stamp", local_stamp(now).c_str());
    // A time.ubill of 0 means not answered yet, and stop_call_times then gives no talk time.
    for (const char* key : {"time.ustop", "time.ubill", "time.full", "time.talk"})
        kvpx_set_val(call, key, "0");
}

void KVPMCalls::bill_call_times(KVPXObj* call) { set_u(call, "time.ubill", now_u()); }

void KVPMCalls::stop_call_times(KVPXObj* call) {
    const int stop = now_u();
    set_u(call, "time.ustop", stop);
    const int start = u_of(call, "time.ustart");
    const int bill = u_of(call, "time.ubill");
    // With start 100, billing 110 and stop 170, full is 70 and talk is 60. Without a start, or
    // with a clock set back before it, both are 0.
    const int full = start != 0 && stop > start ? stop - start : 0;
    // A call answered in its first second still counts from its billing moment.
    const int talk = start != 0 && bill != 0 && bill >= start && stop > bill ? stop - bill : 0;
    kvpx_set_val(call, "time.full", format_hms(full).c_str());
    kvpx_set_val(call, "time.talk", format_hms(talk).c_str());
}
