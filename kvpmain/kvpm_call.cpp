#include "kvpm_call.h"

#include "kvpm_trace.h"
#include "kvpx_client.h"

KVPT_MODULE(s_trace, "KVPMCALL");

KVPMCalls::KVPMCalls(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::KVPMCalls", __LINE__);
    fe.exitln(__LINE__);
}

KVPMCalls::~KVPMCalls() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::~KVPMCalls", __LINE__);
    fe.exitln(__LINE__);
}

void KVPMCalls::cleanup() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::cleanup", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    kvpx_del(NULL, "calls.active");
    kvpx_del(NULL, "conference");
    fe.exitln(__LINE__);
}
