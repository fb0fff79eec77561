// Where the tree meets the event code and the reference loader: both go
// through handlers in the module state, so the tree needs neither to work.
#include "kvpx_obj.h"
#include "kvpx_state.h"

void KVPXObj::raiseEv(int xev, KVPXObj* obj, int reserved, void* pdata) {
    KVPXState& s = kvpx_state();
    if (s.raiseHandler) s.raiseHandler(xev, obj, reserved, pdata);
}

bool KVPXObj::loadRef() {
    if (!hasFlag(XF_REF)) return true;
    if (m_refState != 0) return m_refState == 1;
    // Only objects in the tree load their files.
    if (!inTree()) return true;
    KVPXState& s = kvpx_state();
    return s.refLoader ? s.refLoader(this) : false;
}
