// Process-wide state of the trace library: trace level, trace and log files,
// the two line buffers and the one lock that serialises all writing.
#ifndef KVPT_CORE_H
#define KVPT_CORE_H

#include <windows.h>
#include <cstdarg>
#include <cstdio>

class KVLTCore {
public:
    static const size_t BUF_SIZE = 65536;

    FILE* log_file;
    FILE* trace_file;
    long level;
    bool log_active;
    char line[BUF_SIZE];
    char msg[BUF_SIZE];
    CRITICAL_SECTION lock;

    // The state, created on first use; thread-safe.
    static KVLTCore& instance();

    void set_trace_level(const char* text);

    // Formats the caller's text into msg (NULL fmt gives ""). Caller holds lock.
    void format_msg(const char* fmt, va_list ap);
    // Formats one whole line into line and writes and flushes it to f.
    // A line cut at the buffer's end still ends with "\n". Caller holds lock.
    void write_line(FILE* f, const char* fmt, ...) __attribute__((format(gnu_printf, 3, 4)));
    bool tracing() const { return level > 0 && trace_file != NULL; }

private:
    KVLTCore();
    ~KVLTCore();
    KVLTCore(const KVLTCore&) = delete;
    KVLTCore& operator=(const KVLTCore&) = delete;

    void write_banner(const char* raw);
};

// Level text (a name of the level table or a leading number) to a level; -1 = off.
long parse_level(const char* text);

// Folder of the program with its trailing separator, or NULL.
char* get_program_dir(size_t size, char* buffer);

// Splits a KVPT_TRACELEVEL text into its level text and its path (quotes removed).
void split_trace_setting(const char* text, char* level_text, size_t level_size,
                         char* path, size_t path_size);

// Local time as "%m.%d.%y %H:%M:%S".
void kvpt_local_time(char* out, size_t size);

// "[tid:..][lv:..](module, line)\t" prefix shared by every trace line.
#define KVPT_LINE_PREFIX "[tid:%ld][lv:%ld](%s, %ld)\t"

// File-name part of a source path; "undefined" for NULL or a path without separator.
const char* kvpt_file_part(const char* path);
// The text itself, or "undefined" for NULL.
inline const char* kvpt_or_undefined(const char* text) { return text ? text : "undefined"; }

#endif
