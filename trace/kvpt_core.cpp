/*
 * Holds the one trace and log state of the process and turns the KVPT_TRACELEVEL text into an open
 * trace file. The first call of instance() builds the state: the constructor reads the variable,
 * set_trace_level splits it, looks up the level and opens the file, and a banner follows if that
 * worked. Later output goes through two shared buffers: format_msg expands the caller's text into
 * msg, then write_line builds the whole line in line and flushes it. Both need the lock held
 * across the pair, or another thread could overwrite msg in between.
 */
#include "kvpt_core.h"

#include "kvlock.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

const size_t LEVEL_TEXT_MAX = 32;
const size_t TRACE_PATH_MAX = 260;
const char* const DEFAULT_TRACE_FILE = "kvptlib.trc";
const char* const STARS = "***********************************************************";

struct LevelName {
    const char* name;
    long level;
};

const LevelName LEVEL_NAMES[] = {
    {"BASE", 1},   {"ERROR", 2},  {"ERR", 2},    {"WARN", 3},  {"WARNING", 3},
    {"INFO", 4},   {"NOTE", 5},   {"LOW", 7},    {"NORMAL", 8}, {"MEDIUM", 8},
    {"HIGH", 9},   {"FULL", 9},   {"ALL", 9},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_separator(char c) { return c == '>' || c == '^'; }

}  // namespace

void kvpt_local_time(char* out, size_t size) {
    time_t now = time(NULL);
    struct tm* lt = localtime(&now);
    if (!lt || strftime(out, size, "%m.%d.%y %H:%M:%S", lt) == 0) out[0] = '\0';
}

// Names match whole, ignoring case. Other text goes through atol, which reads leading digits: "5x"
// gives 5, "verbose" gives 0 and so -1. There is no upper limit, so "12" stays 12.
long parse_level(const char* text) {
    if (!text) return -1;
    for (const LevelName& n : LEVEL_NAMES) {
        if (_stricmp(text, n.name) == 0) return n.level;
    }
    long value = atol(text);
    return value > 0 ? value : -1;
}

// Both buffers need room for at least the terminator, and text must not be NULL. Characters that
// don't fit are dropped while the scan goes on, so an overlong level doesn't spill into the path.
// For example, 7 > "C:\a b.trc" gives the level 7 and the path C:\a b.trc, inner blank kept.
void split_trace_setting(const char* text, char* level_text, size_t level_size,
                         char* path, size_t path_size) {
    size_t nl = 0, np = 0;
    const char* p = text;
    // Level part: up to the first separator; quotes never count.
    for (; *p && !is_separator(*p); ++p) {
        if (*p == '"') continue;
        if (nl == 0 && is_blank(*p)) continue;  // leading blanks are not part of the level
        if (nl + 1 < level_size) level_text[nl++] = *p;
    }
    while (nl > 0 && is_blank(level_text[nl - 1])) --nl;
    level_text[nl] = '\0';
    // Path part: after blanks, quotes and further separators, to the end of the text.
    while (*p && (is_separator(*p) || is_blank(*p) || *p == '"')) ++p;
    for (; *p; ++p) {
        if (*p == '"') continue;
        if (np + 1 < path_size) path[np++] = *p;
    }
    path[np] = '\0';
}

// C:\app\x.exe gives C:\app\. A program name that starts with a dot or has no separator gives the
// current directory instead. NULL means bad arguments or no program name; an empty string means
// the current directory didn't fit or couldn't be read.
char* get_program_dir(size_t size, char* buffer) {
    if (!buffer || size < 1 || __argc < 1 || !__argv || !__argv[0]) return NULL;
    memset(buffer, 0, size);
    strncpy(buffer, __argv[0], size - 1);
    char* last = NULL;
    for (char* c = buffer; *c; ++c) {
        if (*c == '\\' || *c == '/' || *c == ':') last = c;
    }
    if (buffer[0] != '.' && last) {
        last[1] = '\0';
        return buffer;
    }
    if (size < 3) {
        buffer[0] = '\0';
        return buffer;
    }
    // Two bytes are held back for the backslash and terminator added below. When the buffer is too
    // small the call returns the size it needs, which the next test catches as n >= size - 2.
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size - 2), buffer);
    if (n == 0 || n >= size - 2) {
        buffer[0] = '\0';
        return buffer;
    }
    if (buffer[n - 1] != '\\') {
        buffer[n] = '\\';
        buffer[n + 1] = '\0';
    }
    return buffer;
}

const char* kvpt_file_part(const char* path) {
    if (!path) return "undefined";
    const char* last = NULL;
    for (const char* c = path; *c; ++c) {
        if (*c == '\\' || *c == '/') last = c;
    }
    return last ? last + 1 : "undefined";
}

KVLTCore& KVLTCore::instance() {
    // A function-local static is built exactly once even when two threads race to it.
    static KVLTCore state;
    return state;
}

// The critical section must be initialised before set_trace_level, which enters it. An unset
// variable leaves the level at -1, so no banner is written.
KVLTCore::KVLTCore() : log_file(NULL), trace_file(NULL), level(-1), log_active(false) {
    memset(line, 0, sizeof line);
    memset(msg, 0, sizeof msg);
    InitializeCriticalSection(&lock);
    const char* raw = getenv("KVPT_TRACELEVEL");
    set_trace_level(raw);
    if (level > 0) write_banner(raw);
}

KVLTCore::~KVLTCore() {
    {
        KVLock guard(&lock);
        if (log_file) fclose(log_file);
        log_file = NULL;
        log_active = false;
    }
    {
        KVLock guard(&lock);
        if (trace_file) fclose(trace_file);
        trace_file = NULL;
        level = -1;
    }
    DeleteCriticalSection(&lock);
}

// NULL changes nothing; any other text first closes the current trace. On return from such a call,
// either the level is positive and the file is open, or the level is -1 and there is no file.
void KVLTCore::set_trace_level(const char* text) {
    if (!text) return;
    KVLock guard(&lock);
    level = -1;
    if (trace_file) fclose(trace_file);
    trace_file = NULL;

    char level_text[LEVEL_TEXT_MAX + 1];
    char path[MAX_PATH + TRACE_PATH_MAX + 1];
    split_trace_setting(text, level_text, sizeof level_text, path, TRACE_PATH_MAX + 1);
    if (level_text[0]) level = parse_level(level_text);
    if (level <= 0) {
        level = -1;
        return;
    }
    if (!path[0]) {
        char dir[MAX_PATH + 1];
        // An empty directory string still counts as success here, and the default name is then
        // relative to the current directory.
        if (get_program_dir(sizeof dir, dir))
            snprintf(path, sizeof path, "%s%s", dir, DEFAULT_TRACE_FILE);
        else
            snprintf(path, sizeof path, "%s", DEFAULT_TRACE_FILE);
    }
    trace_file = fopen(path, "w");
    if (!trace_file) level = -1;
}

void KVLTCore::write_banner(const char* raw) {
    char now[32];
    kvpt_local_time(now, sizeof now);
    KVLock guard(&lock);
    write_line(trace_file, "%s\n", STARS);
    write_line(trace_file, "KV_TIME=%s\n", now);
    write_line(trace_file, "KVPT_TRACELEVEL=%s\n", raw ? raw : "");
    write_line(trace_file, "%s\n", STARS);
}

void KVLTCore::format_msg(const char* fmt, va_list ap) {
    if (!fmt) {
        msg[0] = '\0';
        return;
    }
    if (vsnprintf(msg, BUF_SIZE, fmt, ap) < 0) msg[0] = '\0';
    msg[BUF_SIZE - 1] = '\0';
}

// The arguments may point into msg, which is why the line is built in a buffer of its own. A NULL
// file is accepted and writes nothing, so callers can pass NULL when tracing is off.
void KVLTCore::write_line(FILE* f, const char* fmt, ...) {
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, BUF_SIZE, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    line[BUF_SIZE - 1] = '\0';
    // vsnprintf returns the length the full text would have had. From 65535 on, the last character
    // kept, at index 65534, becomes the newline, so the next line starts on its own.
    if (static_cast<size_t>(n) >= BUF_SIZE - 1) line[BUF_SIZE - 2] = '\n';
    fprintf(f, "%s", line);
    // Flushing after each line hands it to the system at once, so lines already written aren't
    // lost in the stream's buffer if the process crashes.
    fflush(f);
}

