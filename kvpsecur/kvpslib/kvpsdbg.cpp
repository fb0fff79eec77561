/*
 * Formats messages and hands them to one process-wide callback, held in an atomic so that one
 * thread may log while another swaps it.
 */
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
    // One load serves both the check and the call, so a callback cleared in between cannot turn
    // into a null call.
    kvps_log_callback cb = g_log_callback.load();
    if (!cb) return;
    char text[kvps_log_buffer_size];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // The finished text goes out as an argument, so a percent sign in it is not read as a format
    // again.
    cb(level, "%s", text);
}

void kvps_assert_failed(const char* expression, const char* file, int line) {
    kvps_log(KVPS_LOG_TRACE, "assert:\n\texpression: %s\n\tfile: %s\n\tline: %d\n\n", expression,
             file, line);
}

std::string kvps_error_text(DWORD error) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, error, 0, reinterpret_cast<LPSTR>(&text), 0, NULL);
    std::string out = n && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}
