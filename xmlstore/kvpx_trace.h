// Result lines of the store's traced operations: "Ret=..." at level 7, then the Exit line.
#ifndef KVPX_TRACE_H
#define KVPX_TRACE_H

#include "kvptlib.h"

class KVPXObj;

inline int kvpx_ret_int(KVTraceFuncEntry& fe, long line, int rc) {
    fe.print(KVPT_LV_LOW, line, "Ret=%d", rc);
    fe.exitln(line);
    return rc;
}

template <typename P>
inline P* kvpx_ret_ptr(KVTraceFuncEntry& fe, long line, P* p) {
    fe.print(KVPT_LV_LOW, line, "Ret=%p", static_cast<const void*>(p));
    fe.exitln(line);
    return p;
}

inline const char* kvpx_ret_str(KVTraceFuncEntry& fe, long line, const char* s) {
    fe.print(KVPT_LV_LOW, line, "Ret=%s", s ? s : "(null)");
    fe.exitln(line);
    return s;
}

#endif
