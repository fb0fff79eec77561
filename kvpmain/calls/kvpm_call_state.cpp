// State changes of calls with their sounds and message 2177.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_paths.h"
#include "kvpm_sound.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

// Carries out a call's state change: set_state optionally stores and announces the state, then has
// KVPMSounds choose a sound action and posts the state message. The action now playing is kept on
// the call under sndacttmp, which lets set_sound tell a change from a repeat. With store off the
// call keeps its old state field, and only sound and message follow the new one.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

const char* const SOUND_KEY = "sndacttmp";

std::string action_oid(int action) { return KVPM_OID_SOUND_ACTION_PREFIX + int_to_str(action); }

bool is_outgoing(KVPXObj* call) { return str_to_int(text_of(kvpx_obj_val(call, "type"))) == 1; }

// Stores the action in sndacttmp, creating the key when the call has none.
void keep_action(KVPXObj* call, int action) {
    if (!kvpx_get(call, SOUND_KEY)) {
        KVPXObj* key = kvpx_create(SOUND_KEY, "");
        if (key && kvpx_add(call, NULL, key) != 0) kvpx_del(key, NULL);
    }
    kvpx_set_val(call, SOUND_KEY, int_to_str(action).c_str());
}

void drop_action(KVPXObj* call) {
    if (kvpx_get(call, SOUND_KEY)) kvpx_del(call, SOUND_KEY);
}

}  // namespace

bool KVPMCalls::set_state(KVPXObj* call, int state, bool store) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::set_state", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "state=%d ; store=%d", state, store ? 1 : 0);
    if (!call) return kvpt_ret(fe, __LINE__, false);
    if (store) {
        kvpx_set_val(call, "state", int_to_str(state).c_str());
        announce(call, KVPM_CHANGE_VALUE);
    }
    // Read after the store, so the call itself can be the active one found here.
    const bool other_active = line_of(find_active_call()) != -1;
    state_sound(call, state, other_active);
    const std::string oid = text_of(kvpx_obj_oid(call, NULL));
    return kvpt_ret(fe, __LINE__, post(KVPM_MSG_CALL_STATE, oid, int_to_str(state), "", 2));
}

void KVPMCalls::state_sound(KVPXObj* call, int event, bool other_active) {
    if (!call) return;
    set_sound(call, KVPMSounds::callSoundAction(event, is_outgoing(call), other_active));
}

void KVPMCalls::set_sound(KVPXObj* call, int action) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::set_sound", __LINE__);
    const int current = str_to_int(text_of(kvpx_obj_val(call, SOUND_KEY)));
    fe.print(KVPT_LV_LOW, __LINE__, "current=%d ; new=%d", current, action);
    // The same action again is left alone, so a repeated state does not restart a ringing tone.
    if (!call || action == current) {
        fe.exitln(__LINE__);
        return;
    }
    KVPMSounds* sounds = core ? core->sounds.get() : NULL;
    // Only a repeating sound is stopped; one that plays once may run out.
    if (current && KVPMSounds::repeatCount(current) > 1 && sounds) sounds->stop(action_oid(current));
    const int count = action ? KVPMSounds::repeatCount(action) : 0;
    // The action is kept only if it really started, so a failed play can be tried again at the
    // next change.
    if (count >= 1 && sounds && sounds->play(action_oid(action), count, 0))
        keep_action(call, action);
    else
        drop_action(call);
    fe.exitln(__LINE__);
}

void KVPMCalls::stop_sound(KVPXObj* call) {
    // sndacttmp stays as it is, so set_sound with the same action does not start the silenced tone
    // again.
    const int current = call ? str_to_int(text_of(kvpx_obj_val(call, SOUND_KEY))) : 0;
    if (current && core && core->sounds) core->sounds->stop(action_oid(current));
}
