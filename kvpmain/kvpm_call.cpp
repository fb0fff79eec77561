/*
 * Takes the current calls and the conference out of the store's tree at shut-down. The request
 * operations answer false and leave the tree alone, so a caller has to treat each request as not
 * carried out.
 */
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
    // Both deletes run under one hold of the store lock with store events off. The guards end in
    // reverse order, so quiet ends while the lock is still held.
    KVPXLock lock;
    KVPXEventsOff quiet;
    kvpx_del(NULL, "calls.active");
    kvpx_del(NULL, "conference");
    fe.exitln(__LINE__);
}

bool KVPMCalls::makeCall(const std::string&, const std::string&, const std::string&,
                         const std::string&, std::string*, int* text_id) {
    // The caller may pass NULL for text_id. A 0 beside the false result means that there is no
    // failure text to show; the oid result is not written.
    if (text_id) *text_id = 0;
    return false;
}
bool KVPMCalls::rejectCall(const std::string&) { return false; }
bool KVPMCalls::answerCall(const std::string&) { return false; }
bool KVPMCalls::hangupCall(const std::string&) { return false; }
bool KVPMCalls::holdCall(const std::string&) { return false; }
bool KVPMCalls::activateCall(const std::string&) { return false; }
bool KVPMCalls::sendDTMF(const std::string&, const std::string&) { return false; }
bool KVPMCalls::setCallAudio(const std::string&, int) { return false; }
bool KVPMCalls::setLocalAudio(int) { return false; }
bool KVPMCalls::setConfState(const std::string&, int) { return false; }
bool KVPMCalls::makeVRec(int, const std::string&, const std::string&) { return false; }
bool KVPMCalls::endVRec(int, const std::string&) { return false; }
