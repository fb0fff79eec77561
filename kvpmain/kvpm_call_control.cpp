// The user's operations on existing calls and the selection of the active call.
#include "kvpm_call.h"

#include "kvphcore.h"
#include "kvpx_client.h"

// The operations in this group ignore their arguments and answer false, which tells the caller
// that nothing was done to the call.
bool KVPMCalls::rejectCall(const std::string&) { return false; }
bool KVPMCalls::answerCall(const std::string&) { return false; }
bool KVPMCalls::hangupCall(const std::string&) { return false; }
bool KVPMCalls::holdCall(const std::string&) { return false; }
bool KVPMCalls::activateCall(const std::string&) { return false; }
bool KVPMCalls::sendDTMF(const std::string&, const std::string&) { return false; }
bool KVPMCalls::setCallAudio(const std::string&, int) { return false; }
bool KVPMCalls::setLocalAudio(int) { return false; }
void KVPMCalls::setCallEncState(int, const std::string&, const std::string&) {}
bool KVPMCalls::activate_call(KVPXObj*, bool) { return false; }
bool KVPMCalls::set_call_audio(KVPXObj*, int, int) { return false; }
bool KVPMCalls::set_enc_state(KVPXObj*, const std::string&, const std::string&) { return false; }
// -1 stands for no active call, since lines count from 0. KVPMIax::notify_call compares with this
// value when it picks the end sound.
int KVPMCalls::active_line() { return -1; }
// Reached from notify_call with a non-zero action; the call's sound stays unchanged.
void KVPMCalls::set_sound_by_oid(const std::string&, int) {}
