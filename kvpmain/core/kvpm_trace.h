// Result tracing shared by the controller's traced operations.
#ifndef KVPM_TRACE_H
#define KVPM_TRACE_H

#include "kvptlib.h"

// Traces "Ret=..." at level 7, closes the entry at this line and hands the result back.
inline int kvpm_ret(KVTraceFuncEntry& fe, long line, int result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%d", result);
    fe.exitln(line);
    return result;
}

inline bool kvpm_ret(KVTraceFuncEntry& fe, long line, bool result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%d", result ? 1 : 0);
    fe.exitln(line);
    return result;
}

template <class T>
T* kvpm_ret(KVTraceFuncEntry& fe, long line, T* result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%p", static_cast<void*>(result));
    fe.exitln(line);
    return result;
}

// Traces a line at `lv` and writes it to the log with `tag` as well.
#define KVPM_TRACE_LOG(fe, lv, tag, ...)          \
    do {                                          \
        (fe).print((lv), __LINE__, __VA_ARGS__);  \
        __kvpt_module.print((tag), __VA_ARGS__);  \
    } while (0)

#endif
