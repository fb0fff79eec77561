// Call-state events of the core: traced, then handed to the call model.
#include "kvpm_iaxc.h"

#include "kvpm_call.h"
#include "kvpm_core.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

// The call model changes its copy in place, so the queued record stays as it came.
void KVPMIax::iax_state_handler(const kvph_call_state* state, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_state_handler", __LINE__);
    if (state) {
        fe.print(KVPT_LV_LOW, __LINE__,
                 "callno=%d ; state=0x%X ; remote=%s ; remote_name=%s ; remote_addr=%s ; local=%s ; "
                 "local_context=%s",
                 state->callno, static_cast<unsigned>(state->state), state->remote, state->remote_name,
                 state->remote_addr, state->local, state->local_context);
        if (owner && owner->calls) {
            kvph_call_state copy = *state;
            owner->calls->processCallState(copy, mark);
        }
    }
    fe.exitln(__LINE__);
}
