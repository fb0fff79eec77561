// The conference: membership of calls, its active member and its recording.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_msg_codes.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvphcore.h"
#include "kvpx_client.h"

// Moves calls into and out of the phone core's conference and keeps the call objects in step with
// it. setConfState works under the store lock with events off: the core's membership changes
// first, then the flag on the call, then the call's state, and last the conference's recording is
// started or checked. When the active call is the one that leaves, set_conf_state passes the
// active role to another member through activate_conf.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

const char* const CONF_KEY = "conference.state";

int num(KVPXObj* obj, const char* key) { return obj ? str_to_int(text_of(kvpx_obj_val(obj, key))) : 0; }

// A call's own recording stops before the call joins.
void join_conf(KVPMCalls& calls, KVPXObj* call, int line) {
    if (kvph_call_rec_state(line) == 2) calls.stop_vrec(KVPM_VREC_CALL, call, line);
    kvph_add_to_conf(line);
}

void leave_conf(KVPMCalls& calls, KVPXObj* call, int line) {
    // The audio mode goes back to 0 after the line has left. A call already at 0 is skipped, so
    // clients get no audio message for it.
    kvph_remove_from_conf(line);
    if (kvph_get_audio_mode(line) != 0) calls.set_call_audio(call, line, 0);
}

// A member that is not selected is 6, a call that left is held; the active call stays 5.
void member_state(KVPMCalls& calls, KVPXObj* call, bool join) {
    const int st = num(call, "state");
    if (st != KVPM_CALLSTATE_ANSWERED && st != KVPM_CALLSTATE_CONFERENCE && st != KVPM_CALLSTATE_HOLD) return;
    const int target = join ? KVPM_CALLSTATE_CONFERENCE : KVPM_CALLSTATE_HOLD;
    if (st != target) calls.set_state(call, target, true);
}

}  // namespace

bool KVPMCalls::setConfState(const std::string& oid, int state) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::setConfState", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; state=%d", oid.c_str(), state);
    bool ok = false;
    try {
        KVPXLock lock;
        KVPXEventsOff quiet;
        // live_line comes before the lookup because it removes a dead call; a pointer fetched
        // earlier could point to a deleted object.
        const int line = live_line(oid);
        KVPXObj* call = line == -1 ? NULL : kvpx_get(NULL, oid.c_str());
        if (call) {
            const bool existed = kvph_conf_exists() != 0;
            const int join = state != 0 ? 1 : 0;
            // join is brought to 0 or 1 to match the core's answer, so a state of 5 joins just as
            // 1 does. If the core already agrees, only the object is updated.
            if (join != kvph_is_conf_call(line)) {
                if (join)
                    join_conf(*this, call, line);
                else
                    leave_conf(*this, call, line);
            }
            set_conf_state(call, join, true);
            member_state(*this, call, join != 0);
            const bool exists = kvph_conf_exists() != 0;
            // A new conference is recorded when the settings ask for it; an ended one
            // stops its record.
            if (!existed && exists && auto_record("recconf") && kvph_conf_rec_state() != 2)
                start_vrec(KVPM_VREC_CONF, NULL, 0, "");
            else if (existed && !exists)
                check_record();
            ok = true;
        }
    } catch (...) {
        ok = false;
    }
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::set_conf_state(KVPXObj* call, int state, bool send) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::set_conf_state", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "state=%d ; send=%d", state, send ? 1 : 0);
    if (!call) return kvpt_ret(fe, __LINE__, false);
    if (num(call, CONF_KEY) != state) {
        kvpx_set_val(call, CONF_KEY, int_to_str(state).c_str());
        // The active call left: another member takes over.
        if (state == 0 && num(call, "state") == KVPM_CALLSTATE_ACTIVE) activate_conf();
        announce(call, KVPM_CHANGE_VALUE);
    }
    // The message goes out even when the flag was already right, so a repeated request still gets
    // its answer.
    if (send) post(KVPM_MSG_CONF_STATE, text_of(kvpx_obj_oid(call, NULL)), int_to_str(state), "", 2);
    return kvpt_ret(fe, __LINE__, true);
}

void KVPMCalls::activate_conf() {
    KVPXObj* active = kvpx_get(NULL, KVPM_OID_CALLS_ACTIVE);
    // The leaving call's flag must already be 0 here, or the search could return that same call.
    KVPXObj* member = active ? kvpx_find(active, CONF_KEY, "1", 0) : NULL;
    if (member && num(member, "state") != KVPM_CALLSTATE_ACTIVE) activate_call(member, true);
}
