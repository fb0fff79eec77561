// What each kind of core event does. The call model, registrations, level meters,
// call encryption and core texts take these over as they come in; until then the
// handlers only trace what they were given.
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

void KVPMIax::iax_text_handler(const kvph_text* text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_text_handler", __LINE__);
    if (text)
        fe.print(KVPT_LV_LOW, __LINE__, "kind=%d ; callno=%d ; msg=%s", text->kind, text->callno,
                 text->message);
    fe.exitln(__LINE__);
}

void KVPMIax::iax_levels_handler(const kvph_levels* levels) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_levels_handler", __LINE__);
    if (levels)
        fe.print(KVPT_LV_LOW, __LINE__, "input=%g ; output=%g", levels->input, levels->output);
    fe.exitln(__LINE__);
}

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

void KVPMIax::iax_regreply_handler(const kvph_regreply* reply) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_regreply_handler", __LINE__);
    if (reply)
        fe.print(KVPT_LV_LOW, __LINE__, "id=%d ; reply=%d ; msgcount=%d ; address=%s", reply->id,
                 reply->reply, reply->msgcount, reply->address);
    fe.exitln(__LINE__);
}

void KVPMIax::iax_encstate_handler(const kvph_encstate* encstate) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_encstate_handler", __LINE__);
    if (encstate)
        fe.print(KVPT_LV_LOW, __LINE__, "callno=%d ; remote=%s ; local=%s", encstate->callno,
                 encstate->remote, encstate->local);
    fe.exitln(__LINE__);
}
