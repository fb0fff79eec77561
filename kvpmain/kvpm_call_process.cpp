// The phone core's call-state events: incoming calls, progress of outgoing ones,
// established calls and the filing of ended calls into the history.
#include "kvpm_call.h"

#include "kvphcore.h"
#include "kvpx_client.h"

bool KVPMCalls::processCallState(kvph_call_state&) { return true; }
void KVPMCalls::ringing_outgoing(const kvph_call_state&) {}
void KVPMCalls::ringing_incoming(const kvph_call_state&) {}
void KVPMCalls::established(const kvph_call_state&) {}
void KVPMCalls::disconnected(const kvph_call_state&) {}
void KVPMCalls::outgoing(const kvph_call_state&) {}
KVPXObj* KVPMCalls::find_account_by_addr(const std::string&) { return NULL; }
