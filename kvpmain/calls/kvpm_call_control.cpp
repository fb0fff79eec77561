// The user's operations on existing calls and the selection of the active call.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_msg_codes.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvphcore.h"
#include "kvpx_client.h"

#include <cstring>

// Carries out the user's operations on existing calls and keeps the call tree in line with the
// phone core. Most operations go through on_live_call, which takes the store lock, turns events
// off and hands over the call object with its line. Selection meets in activate_call: it switches
// the core first and then walks calls.active, so that activating one call puts the earlier active
// call on hold or back among the conference members. Audio and encryption values are stored in the
// call and then posted to clients.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

// A call to this number shows its own encryption state as the peer's.
const char* const ECHO_NUMBER = "80";

std::string val(KVPXObj* obj, const char* key) { return obj ? text_of(kvpx_obj_val(obj, key)) : ""; }

int num(KVPXObj* obj, const char* key) { return str_to_int(val(obj, key)); }

std::string oid_of(KVPXObj* obj) { return obj ? text_of(kvpx_obj_oid(obj, NULL)) : ""; }

// Runs f under the store lock with events off; an exception gives false.
template <class F>
bool guarded(F f) {
    try {
        // Both guards live inside the try, so they are gone before the handler returns false. They
        // are destroyed in reverse order, quiet first, while the lock is still held.
        KVPXLock lock;
        KVPXEventsOff quiet;
        return f();
    } catch (...) {
        return false;
    }
}

// f(call, line) on the live call at oid; a dead call goes (live_line) and gives false.
template <class F>
bool on_live_call(KVPMCalls& calls, const std::string& oid, F f) {
    return guarded([&] {
        // live_line may delete the object, so the pointer is fetched only after it has accepted
        // the call.
        const int line = calls.live_line(oid);
        KVPXObj* call = line == -1 ? NULL : kvpx_get(NULL, oid.c_str());
        return call ? f(call, line) : false;
    });
}

}  // namespace

bool KVPMCalls::answerCall(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::answerCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    const bool ok = on_live_call(*this, oid, [&](KVPXObj*, int line) {
        // Both core calls run before either result is tested, and -1 from either one ends the
        // call. hangupCall then takes the store lock again on the same thread, so the lock must
        // allow nesting.
        const int answered = kvph_answer_call(line);
        const int selected = kvph_select_call(line);
        if (answered != -1 && selected != -1) return true;
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not answer call: oid=%s ", oid.c_str());
        hangupCall(oid);
        return false;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::rejectCall(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::rejectCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    const bool ok = on_live_call(*this, oid, [&](KVPXObj* call, int line) {
        // When the core declines, the call is dropped from the tree and never gets the rejected
        // state; on success it gets that state and is not dropped here.
        if (kvph_reject_call_number(line) == -1) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Could not reject call: oid=%s ", oid.c_str());
            drop_call(oid);
            return false;
        }
        set_state(call, KVPM_CALLSTATE_REJECTED, true);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::hangupCall(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::hangupCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    const bool ok = on_live_call(*this, oid, [&](KVPXObj* call, int line) {
        // The state is set before the core drops the line, so the object already reads as ended
        // while the core works.
        set_state(call, KVPM_CALLSTATE_ENDED, false);
        if (kvph_dump_one_call(line) != -1) return true;
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not hangup call: oid=%s ", oid.c_str());
        // Clients are told the call has gone, so the tree must not keep it.
        drop_call(oid);
        return false;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::holdCall(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::holdCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    const bool ok = on_live_call(*this, oid, [&](KVPXObj* call, int line) {
        // A conference member is quelched on its line, and activate_call then gives it the
        // conference state instead of hold.
        if (in_conference(call)) kvph_quelch(line, 1);
        activate_call(call, false);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::activateCall(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::activateCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    const bool ok = on_live_call(*this, oid, [&](KVPXObj* call, int) {
        const int state = num(call, "state");
        // Only a waiting call can be taken up. A ringing call, and also one that is already
        // active, gives false.
        if (state != KVPM_CALLSTATE_CONFERENCE && state != KVPM_CALLSTATE_HOLD) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Could not activate unhold call: oid=%s ", oid.c_str());
            return false;
        }
        activate_call(call, true);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::activate_call(KVPXObj* call, bool activate) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::activate_call", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "activate=%d", activate ? 1 : 0);
    if (!call || !is_established(num(call, "state"))) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Can not change status of uncompleted call");
        return kvpt_ret(fe, __LINE__, false);
    }
    const int line = line_of(call);
    const int selected = kvph_selected_call();
    // The core is asked before the tree changes, so a refusal leaves each call's state as it was.
    // A line that is already selected is not selected again.
    if (activate && selected != line && kvph_select_call(line) == -1) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not activate call: %d", line);
        return kvpt_ret(fe, __LINE__, false);
    }
    // Line -1 clears the selection. This happens only if this call holds it, so putting a waiting
    // call on hold does not take the sound from the one that talks.
    if (!activate && selected == line) kvph_select_call(-1);
    KVPXObj* active = kvpx_get(NULL, KVPM_OID_CALLS_ACTIVE);
    if (!active) return kvpt_ret(fe, __LINE__, false);
    const int target = activate ? KVPM_CALLSTATE_ACTIVE
                                : in_conference(call) ? KVPM_CALLSTATE_CONFERENCE : KVPM_CALLSTATE_HOLD;
    // With A active and B on hold, activating B pauses A's record and sets A to hold, then sets B
    // active and starts its record time, in list order. Putting a call on hold leaves the other
    // established calls untouched, and no other call takes over.
    for (int i = 0; i < kvpx_get_count(active, NULL); ++i) {
        KVPXObj* item = kvpx_get_idx(active, i);
        const int st = num(item, "state");
        if (!is_established(st)) {
            // A ringing or dialing call takes the sound for a second call while one talks.
            state_sound(item, st, activate);
        } else if (item == call) {
            // A call already in the target state is passed over, so its state is not sent again
            // and its record is neither paused nor restarted.
            if (st == target) continue;
            set_state(item, target, true);
            if (target == KVPM_CALLSTATE_HOLD) pause_record(KVPM_VREC_CALL, item);
            if (target == KVPM_CALLSTATE_ACTIVE) record_time_start(KVPM_VREC_CALL, item, false);
        } else if (target == KVPM_CALLSTATE_ACTIVE && st == KVPM_CALLSTATE_ACTIVE) {
            // A member that loses the selection stays in the conference, and its own record is not
            // paused here.
            if (in_conference(item)) {
                set_state(item, KVPM_CALLSTATE_CONFERENCE, true);
            } else {
                pause_record(KVPM_VREC_CALL, item);
                set_state(item, KVPM_CALLSTATE_HOLD, true);
            }
        }
    }
    return kvpt_ret(fe, __LINE__, true);
}

// The digit goes to the call at oid, or to the selected call when there is no oid.
bool KVPMCalls::sendDTMF(const std::string& oid, const std::string& digits) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::sendDTMF", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; digits=%s", oid.c_str(), digits.c_str());
    const bool ok = guarded([&] {
        if (digits.empty()) return false;  // no digit, no tone
        int line = kvph_selected_call();
        if (!oid.empty()) {
            // An oid that gives no line ends the request; it does not fall back to the selected
            // call.
            line = line_of(kvpx_get(NULL, oid.c_str()));
            if (line == -1) return false;
        }
        // One request sends one tone: "12" sends only '1'.
        kvph_send_dtmf(line, digits[0]);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

bool KVPMCalls::setCallAudio(const std::string& oid, int mode) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::setCallAudio", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; mode=%d", oid.c_str(), mode);
    const bool ok = on_live_call(*this, oid, [&](KVPXObj* call, int line) {
        set_call_audio(call, line, mode);
        // set_call_audio stores and posts the mode but does not announce the changed object, so
        // that is done here.
        announce(call, KVPM_CHANGE_VALUE);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

// The core decides the mode; the call keeps what it reports.
bool KVPMCalls::set_call_audio(KVPXObj* call, int line, int mode) {
    if (!call) return false;
    kvph_set_audio_mode(line, mode);
    // The mode is read back because the core may settle on another one than was asked for; the
    // tree and the message both carry this value.
    const std::string now = int_to_str(kvph_get_audio_mode(line));
    kvpx_set_val(call, "sound.amode", now.c_str());
    post(KVPM_MSG_CALL_AUDIO, oid_of(call), now, "", 2);
    return true;
}

// The default mode for new calls; the settings change only when the core's mode did.
bool KVPMCalls::setLocalAudio(int mode) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::setLocalAudio", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "mode=%d", mode);
    const bool ok = guarded([&] {
        KVPXObj* settings = kvpx_get(NULL, KVPM_OID_CORE);
        // Without the settings object nothing is changed, not even in the core.
        if (!settings) return false;
        const int before = kvph_get_audio_mode(-1);
        kvph_set_audio_mode(-1, mode);
        const int after = kvph_get_audio_mode(-1);
        if (after != before) {
            kvpx_set_val(NULL, KVPM_OID_CORE_SOUND_AMODE, int_to_str(after).c_str());
            announce(settings, KVPM_CHANGE_VALUE);
        }
        // The message carries the mode in force, also when nothing changed. If the mode was 0 and
        // the core keeps 0 after a request for 1, nothing is stored and clients are told 0.
        post(KVPM_MSG_LOCAL_AUDIO, int_to_str(after), "", "", 1);
        return true;
    });
    return kvpt_ret(fe, __LINE__, ok);
}

void KVPMCalls::setCallEncState(int line, const std::string& local, const std::string& remote,
                                const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::setCallEncState", __LINE__);
    guarded([&] {
        KVPXObj* call = find_call_by_line(line);
        // Lines are used again by later calls, so a late event may belong to an earlier call on
        // the same line. The mark decides this, and an event that is not this call's is ignored.
        if (!call || event_owner(call, mark) != EVENT_OF_CALL) return false;
        fe.print(KVPT_LV_INFO, __LINE__, "Encryption state: line=%d,local=%s,remote=%s", line, local.c_str(),
                 remote.c_str());
        return set_enc_state(call, local, remote);
    });
    fe.exitln(__LINE__);
}

bool KVPMCalls::set_enc_state(KVPXObj* call, const std::string& local, const std::string& remote) {
    if (!call || !kvpx_get(call, "encryption")) return false;
    kvpx_set_val(call, "encryption.local", local.c_str());
    kvpx_set_val(call, "encryption.remote", remote.c_str());
    // Only the message is altered for the echo number. With local "1" and remote "0" the tree
    // keeps both as reported, while clients receive "1" twice.
    const bool echo = _stricmp(val(call, "source.number").c_str(), ECHO_NUMBER) == 0;
    announce(call, KVPM_CHANGE_VALUE);
    return post(KVPM_MSG_CALL_ENCRYPTION, oid_of(call), local, echo ? local : remote, 3);
}

int KVPMCalls::active_line() {
    // This only reads, so it takes the lock but leaves events on. An exception gives -1, the same
    // value that stands for no line.
    try {
        KVPXLock lock;
        return line_of(find_active_call());
    } catch (...) {
        return -1;
    }
}

// Only objects under calls.active carry a call's sound.
void KVPMCalls::set_sound_by_oid(const std::string& oid, int action) {
    // The test needs no lock and also turns away an oid shorter than the prefix.
    if (oid.compare(0, strlen(KVPM_OID_CALLS_ACTIVE), KVPM_OID_CALLS_ACTIVE) != 0) return;
    guarded([&] {
        KVPXObj* call = kvpx_get(NULL, oid.c_str());
        if (call) set_sound(call, action);
        return true;
    });
}
