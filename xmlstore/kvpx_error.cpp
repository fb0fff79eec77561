// The store's error code: the first error of an operation wins. Only an
// operation's entry resets it, so that nothing an operation does on the way
// (a hook that calls the store, a guard that switches events) wipes its code.
#include "kvpx_obj.h"
#include "kvpx_state.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

int KVPXObj::setError(int code) {
    int& cur = kvpx_state().error;
    if (cur < 0 || code == cur) return cur;
    if (cur > 0 && code >= 0) return cur;
    cur = code;
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::setError", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Code=%d", code);
    fe.exitln(__LINE__);
    return cur;
}

void KVPXObj::resetError() { kvpx_state().error = XERR_OK; }

int KVPXObj::error() { return kvpx_state().error; }

int KVPXObj::takeError() {
    int& cur = kvpx_state().error;
    int code = cur;
    cur = XERR_OK;
    return code;
}
