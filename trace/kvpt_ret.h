// Result lines of traced operations, for every module that traces: "Ret=..." at level
// 7, then the entry's Exit line at the same line; each hands the result back.
#ifndef KVPT_RET_H
#define KVPT_RET_H

#include "kvptlib.h"

inline int kvpt_ret(KVTraceFuncEntry& fe, long line, int result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%d", result);
    fe.exitln(line);
    return result;
}

inline bool kvpt_ret(KVTraceFuncEntry& fe, long line, bool result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%d", result ? 1 : 0);
    fe.exitln(line);
    return result;
}

// A pointer shows as an address, also a text that may hold a secret.
template <class T>
T* kvpt_ret(KVTraceFuncEntry& fe, long line, T* result) {
    fe.print(KVPT_LV_LOW, line, "Ret=%p", static_cast<const void*>(result));
    fe.exitln(line);
    return result;
}

// A text shown as it is; NULL as "(null)".
inline const char* kvpt_ret_text(KVTraceFuncEntry& fe, long line, const char* text) {
    fe.print(KVPT_LV_LOW, line, "Ret=%s", text ? text : "(null)");
    fe.exitln(line);
    return text;
}

#endif
