/*
 * Holds the owner pointer and traces its calls. Start answers false, which means that the phone
 * core is not running, and apply_options only traces its flag and passes nothing on.
 */
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

KVPMIax::KVPMIax(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::KVPMIax", __LINE__);
    fe.exitln(__LINE__);
}

KVPMIax::~KVPMIax() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::~KVPMIax", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMIax::Start() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::Start", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}

void KVPMIax::apply_options(bool force) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::apply_options", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "force=%d", force ? 1 : 0);
    fe.exitln(__LINE__);
}
