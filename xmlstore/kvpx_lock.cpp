// The store's one lock: a re-entrant critical section that clients take around
// every access to the tree; a hook runs inside the changing thread's lock.
#include <windows.h>

#include "kvpx_obj.h"
#include "kvpx_state.h"

namespace {

// The critical section exists from the library's load on, before any client locks.
KVPXState& s_state = kvpx_state();

bool owned_by_caller(const CRITICAL_SECTION& cs) {
    return cs.OwningThread == reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(GetCurrentThreadId()));
}

}  // namespace

int KVPXObj::lock() {
    EnterCriticalSection(&s_state.lock);
    return XERR_OK;
}

// An unlock without a lock of the calling thread would break the section for all.
int KVPXObj::unlock() {
    if (!owned_by_caller(s_state.lock)) return XERR_FAIL;
    LeaveCriticalSection(&s_state.lock);
    return XERR_OK;
}
