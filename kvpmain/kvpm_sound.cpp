/*
 * Both loads return false at once without reading anything or touching the core, whose pointer the
 * constructor merely keeps, so a caller has to manage without sounds.
 */
#include "kvpm_sound.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMSOUND");

KVPMSounds::KVPMSounds(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::KVPMSounds", __LINE__);
    fe.exitln(__LINE__);
}

KVPMSounds::~KVPMSounds() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::~KVPMSounds", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMSounds::RefreshSchemas() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::RefreshSchemas", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}

bool KVPMSounds::LoadSchema() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::LoadSchema", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}
