// What each kind of core event does. The call model, registrations, level meters,
// call encryption and core texts take these over as they come in; until then the
// handlers only trace what they were given.
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

// Goes unchanged to the call model's call state processing once that is in.
void KVPMIax::iax_state_handler(const kvph_call_state* state) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_state_handler", __LINE__);
    if (state)
        fe.print(KVPT_LV_LOW, __LINE__,
                 "callno=%d ; state=0x%X ; remote=%s ; remote_name=%s ; remote_addr=%s ; local=%s ; "
                 "local_context=%s",
                 state->callno, static_cast<unsigned>(state->state), state->remote, state->remote_name,
                 state->remote_addr, state->local, state->local_context);
    fe.exitln(__LINE__);
}
