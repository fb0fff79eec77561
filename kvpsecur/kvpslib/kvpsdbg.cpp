#include "kvpsdbg.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<kvps_log_callback> g_log_callback{nullptr};
}

void kvps_set_log_callback(kvps_log_callback cb) { g_log_callback.store(cb); }

kvps_log_callback kvps_get_log_callback() { return g_log_callback.load(); }

void kvps_log(int level, const char* format, ...) {
    kvps_log_callback cb = g_log_callback.load();
    if (!cb) return;
    char text[kvps_log_buffer_size];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    cb(level, "%s", text);
}

void kvps_assert_failed(const char* expression, const char* file, int line) {
    kvps_log(KVPS_LOG_TRACE, "assert:\n\texpression: %s\n\tfile: %s\n\tline: %d\n\n", expression,
             file, line);
}
