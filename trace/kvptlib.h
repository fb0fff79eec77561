// kvptlib: the shared diagnostic trace and the user-facing log file.
//
// Each client source file owns one static KVTraceModule (KVPT_MODULE below),
// each client library one static KVTraceCompEntry, and each traced function a
// local KVTraceFuncEntry. The level comes from KVPT_TRACELEVEL, read once when
// the library's process-wide state is first used.
#ifndef KVPTLIB_H
#define KVPTLIB_H

#ifdef KVPTLIB_BUILD
#define KVPT_API __declspec(dllexport)
#else
#define KVPT_API __declspec(dllimport)
#endif

// Trace levels as KVPT_TRACELEVEL names them.
#define KVPT_LV_BASE   1
#define KVPT_LV_ERROR  2
#define KVPT_LV_WARN   3
#define KVPT_LV_INFO   4
#define KVPT_LV_NOTE   5
#define KVPT_LV_LOW    7
#define KVPT_LV_NORMAL 8
#define KVPT_LV_HIGH   9

// Log tags and the texts for printing booleans.
#define KVLT_TAG_INFO  "I"
#define KVLT_TAG_NOTE  "N"
#define KVLT_TAG_ERROR "E"
#define KVLT_TAG_WARN  "W"
#define KVLT_TAG_NONE  "U"
#define KVLT_TRUE      "TRUE"
#define KVLT_FALSE     "FALSE"

class KVPT_API KVTraceModule {
public:
    KVTraceModule(const char* component, const char* path, long line,
                  const char* date, const char* time, const char* modified);
    ~KVTraceModule();
    KVTraceModule& operator=(const KVTraceModule& other);

    const char* module() const;
    const char* component() const;
    long level() const;

private:
    const char* module_;
    const char* component_;
    long level_;
};

class KVPT_API KVTraceFuncEntry {
public:
    KVTraceFuncEntry(KVTraceModule* module, const char* func, long line);
    ~KVTraceFuncEntry();
    KVTraceFuncEntry& operator=(const KVTraceFuncEntry& other);

    void print(long lv, long line, const char* fmt, ...)
        __attribute__((format(gnu_printf, 4, 5)));
    void exitln(long line);

    long level() const;
    long thid() const;
    const char* func() const;
    const char* module() const;

private:
    const char* func_;
    const char* module_;
    long thid_;
    long level_;
    long exited_;
};

class KVPT_API KVTraceCompEntry {
public:
    KVTraceCompEntry(const char* component, const char* version, const char* build,
                     const char* path, long line);
    ~KVTraceCompEntry();
    KVTraceCompEntry& operator=(const KVTraceCompEntry& other);
};

class KVPT_API KVLTModule {
public:
    KVLTModule();
    ~KVLTModule();
    KVLTModule& operator=(const KVLTModule& other);

    bool start_log(const char* path, bool append);
    void stop_log();
    bool log_active();
    bool trace_active();
    void print(const char* tag, const char* fmt, ...)
        __attribute__((format(gnu_printf, 3, 4)));
};

extern KVPT_API KVLTModule __kvpt_module;

// One registration per source file: KVPT_MODULE(s_trace, "KVPXOBJ");
#define KVPT_MODULE(var, component) \
    static KVTraceModule var(component, __FILE__, __LINE__, __DATE__, __TIME__, __TIMESTAMP__)

#endif
