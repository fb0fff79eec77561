// The conference: membership of calls, its active member and its recording.
#include "kvpm_call.h"

#include "kvphcore.h"
#include "kvpx_client.h"

bool KVPMCalls::setConfState(const std::string&, int) { return false; }
bool KVPMCalls::set_conf_state(KVPXObj*, int, bool) { return false; }
void KVPMCalls::activate_conf() {}
