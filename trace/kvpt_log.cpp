// The user-facing log file, kept in the trace library's process-wide state.
#include "kvptlib.h"

#include "kvpt_core.h"
#include "kvlock.h"

KVLTModule __kvpt_module;

KVLTModule::KVLTModule() {}
KVLTModule::~KVLTModule() {}
KVLTModule& KVLTModule::operator=(const KVLTModule&) { return *this; }

// False comes back only when a log is already active, and that log's file stays in use. With a
// NULL path the log counts as active but has no file, and write_line discards its lines.
bool KVLTModule::start_log(const char* path, bool append) {
    KVLTCore& s = KVLTCore::instance();
    KVLock guard(&s.lock);
    if (s.log_active) return false;
    if (path) s.log_file = fopen(path, append ? "a" : "w");
    s.log_active = true;
    return true;
}

void KVLTModule::stop_log() {
    KVLTCore& s = KVLTCore::instance();
    KVLock guard(&s.lock);
    s.log_active = false;
    if (s.log_file) fclose(s.log_file);
    s.log_file = NULL;
}

bool KVLTModule::log_active() { return KVLTCore::instance().log_active; }

bool KVLTModule::trace_active() { return KVLTCore::instance().level > 0; }

void KVLTModule::print(const char* tag, const char* fmt, ...) {
    KVLTCore& s = KVLTCore::instance();
    if (!s.log_active) return;
    // Held until the line is written, because msg is shared with the trace output.
    KVLock guard(&s.lock);
    va_list ap;
    va_start(ap, fmt);
    s.format_msg(fmt, ap);
    va_end(ap);
    char now[32];
    kvpt_local_time(now, sizeof now);
    // Tested again under the lock, since stop_log may have closed the file after the first test. A
    // NULL tag is shown as "U".
    if (s.log_active) s.write_line(s.log_file, "%s [%s] %s\n", now, tag ? tag : "U", s.msg);
}
