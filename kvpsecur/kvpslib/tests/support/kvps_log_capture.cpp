/*
 * Collects log messages in one mutex-guarded list that the query methods search. The callback is a
 * plain function with no object behind it, so the list and the saved callback are global: captures
 * alive at the same time share both, and a new one empties the list.
 */
#include "kvps_log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "kvpsdbg.h"

namespace {
std::mutex g_mutex;
std::vector<kvps_logged> g_lines;
kvps_log_callback g_previous = nullptr;

int capture(int level, const char* format, ...) {
    char text[kvps_log_buffer_size];
    va_list args;
    va_start(args, format);
    // A message longer than the buffer is cut but still zero-terminated, so lookups see only its
    // beginning.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.push_back({level, text});
    return 0;
}
}  // namespace

KvpsLogCapture::KvpsLogCapture() {
    clear();
    g_previous = kvps_get_log_callback();
    kvps_set_log_callback(capture);
}

KvpsLogCapture::~KvpsLogCapture() { kvps_set_log_callback(g_previous); }

std::vector<kvps_logged> KvpsLogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

bool KvpsLogCapture::has(int level, const std::string& text) const {
    for (const kvps_logged& l : lines())
        if (l.level == level && l.text == text) return true;
    return false;
}

bool KvpsLogCapture::contains(const std::string& part) const {
    for (const kvps_logged& l : lines())
        if (l.text.find(part) != std::string::npos) return true;
    return false;
}

void KvpsLogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}
