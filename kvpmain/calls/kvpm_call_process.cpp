// The phone core's call-state events: incoming calls, progress of outgoing ones,
// established calls and the filing of ended calls into the history.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvphcore.h"
#include "kvpx_client.h"

#include <memory>
#include <string.h>

// Turns call-state events of the phone core into changes of the call objects in the KVPX tree.
// processCallState bounds the event's texts, takes the tree lock, checks through the event mark
// whose event it is, and hands it to one handler picked by the state bits. The handlers look their
// call up by line number, write its fields and use set_state for sound and message. An ended call
// goes through end_call, which closes its recording, files a copy into a history list and deletes
// the live object. Handlers take no lock themselves, so they must run under the caller's.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

const int ENC_SLOT_IN = 1;
const int DEFAULT_HISTORY_SIZE = 200;
const unsigned HISTORY_SAVE_MS = 15000;

// obj must be a real object here: with NULL the key is read as a path from the root, as
// history_size does.
std::string val(KVPXObj* obj, const char* key) { return text_of(kvpx_obj_val(obj, key)); }

int num(KVPXObj* obj, const char* key) { return str_to_int(val(obj, key)); }

std::string oid_of(KVPXObj* obj) { return obj ? text_of(kvpx_obj_oid(obj, NULL)) : ""; }

void set(KVPXObj* obj, const char* key, const std::string& value) {
    kvpx_set_val(obj, key, value.c_str());
}

// All of bits must be set, but others may be set as well, so the order of the tests in
// processCallState matters.
bool has_bits(const kvph_call_state& event, int bits) { return (event.state & bits) == bits; }

int bit(const kvph_call_state& event, int b) { return (event.state & b) ? 1 : 0; }

void clear_unknown(char* text) {
    if (_stricmp(text, "unknown") == 0) text[0] = '\0';
}

// A setting that is not a positive number gives 200. The cap is therefore at least 1, and the loop
// in make_room ends at the latest with an empty list.
int history_size() {
    const int size = str_to_int(text_of(kvpx_obj_val(NULL, KVPM_OID_CORE_HISTORY_SIZE)));
    return size > 0 ? size : DEFAULT_HISTORY_SIZE;
}

// The list an ended call is filed into, NULL when it is filed nowhere.
KVPXObj* history_list(KVPXObj* call, int state) {
    // Type 1 goes to the dialed list whatever the state. Type 0 needs the state from before the
    // hang-up: an established one means received, a ringing one means missed.
    const std::string type = val(call, "type");
    if (type == "1") return kvpx_get(NULL, KVPM_OID_CALLS_DIALED);
    if (type != "0") return NULL;
    return kvpx_get(NULL, KVPMCalls::is_established(state) ? KVPM_OID_CALLS_RECEIVED
                                                           : KVPM_OID_CALLS_MISSED);
}

// The oldest entries go until one more fits under the cap.
bool make_room(KVPXObj* list, int cap) {
    // Stops one below the cap: with a cap of 200 and 200 entries one is deleted and 199 stay. A
    // lowered setting deletes several at once. A failed delete must leave the loop, as the count
    // would not fall.
    while (kvpx_get_count(list, NULL) >= cap)
        if (kvpx_del_idx(list, 0) != 0) return false;
    return true;
}

KVPXObj* account_where(KVPXObj* accounts, const char* key, const std::string& addr) {
    for (int i = 0; i < kvpx_get_count(accounts, NULL); ++i) {
        KVPXObj* acc = kvpx_get_idx(accounts, i);
        if (_stricmp(val(acc, key).c_str(), addr.c_str()) == 0) return acc;
    }
    return NULL;
}

}  // namespace

bool KVPMCalls::processCallState(kvph_call_state& event, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::processCallState", __LINE__);
    // The texts end inside their fields, whatever the far side sent.
    for (char* text : {event.remote, event.remote_name, event.remote_addr, event.local,
                       event.local_context})
        text[KVPH_TEXT_MAX - 1] = '\0';
    // Only a whole "unknown", in any letter case, is blanked, so that ringing_incoming does not
    // store the word as the caller's name or number.
    clear_unknown(event.remote);
    clear_unknown(event.remote_name);
    fe.print(KVPT_LV_INFO, __LINE__, "Call_Remote ( remote: %s ; remote_name: %s ; remote_addr: %s )",
             event.remote, event.remote_name, event.remote_addr);
    fe.print(KVPT_LV_INFO, __LINE__, "Call_Local  ( callno: %d ; local: %s ; local_context: %s )",
             event.callno, event.local, event.local_context);
    fe.print(KVPT_LV_INFO, __LINE__, "Call_Info (  active: %d ; outgoing: %d ; ringing: %d ;",
             bit(event, KVPH_CALL_STATE_ACTIVE), bit(event, KVPH_CALL_STATE_OUTGOING),
             bit(event, KVPH_CALL_STATE_RINGING));
    fe.print(KVPT_LV_INFO, __LINE__, "       complete: %d ; selected: %d ; free: %d )",
             bit(event, KVPH_CALL_STATE_COMPLETE), bit(event, KVPH_CALL_STATE_SELECTED),
             event.state == KVPH_CALL_STATE_FREE ? 1 : 0);
    try {
        KVPXLock lock;
        // The handlers write silently while this lives and report what matters through announce.
        KVPXEventsOff quiet;
        KVPXObj* listed = find_call_by_line(event.callno);
        // Has to run before the handlers, and once per event: it can also fix the start mark of a
        // newly placed call.
        const EventOwner owner = event_owner(listed, mark);
        if (owner == EVENT_OF_LATER_CALL) {
            // The line has carried a new call since: the listed one has ended in the core.
            fe.print(KVPT_LV_LOW, __LINE__, "Call ended before : callno=%d", event.callno);
            // This frees the line in the tree before the handler looks it up. Otherwise a new
            // incoming offer could be taken for a repeat of the old ringing call.
            end_call(listed);
        }
        // The narrower patterns come first. ACTIVE, OUTGOING and RINGING together also satisfy the
        // incoming test and the plain outgoing one, and an answered outgoing call also satisfies
        // the latter, so established is tested before outgoing.
        const int ringing = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING;
        if (owner == EVENT_OF_EARLIER_CALL)
            fe.print(KVPT_LV_LOW, __LINE__, "Event of an earlier call : callno=%d ; seq=%u", event.callno,
                     static_cast<unsigned>(mark.seq));
        else if (has_bits(event, ringing | KVPH_CALL_STATE_OUTGOING))
            ringing_outgoing(event);
        else if (has_bits(event, ringing))
            ringing_incoming(event, mark);
        else if (has_bits(event, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_COMPLETE))
            established(event);
        else if (event.state == KVPH_CALL_STATE_FREE)
            disconnected(event);
        else if (has_bits(event, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_OUTGOING))
            outgoing(event);
        else
            fe.print(KVPT_LV_LOW, __LINE__, "Operation ( No operations )");
        // Runs for an event of an earlier call too, and therefore asks the core for its present
        // selection.
        follow_selection(event);
    } catch (...) {
        // The worker goes on with the next event.
        fe.print(KVPT_LV_ERROR, __LINE__, "Call state not processed : callno=%d", event.callno);
    }
    // True even when a handler threw; the failure shows only in the trace.
    return kvpt_ret(fe, __LINE__, true);
}

void KVPMCalls::ringing_outgoing(const kvph_call_state& event) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::ringing_outgoing", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Operation ( RINGING-OUTGOING )");
    KVPXObj* call = find_call_by_line(event.callno);
    // Outgoing calls are not created here: the call must already be listed under its line.
    if (!call) {
        fe.print(KVPT_LV_LOW, __LINE__, "Unknown outgoing call : %d", event.callno);
        fe.exitln(__LINE__);
        return;
    }
    set(call, "account.ip", event.remote_addr);
    set_state(call, KVPM_CALLSTATE_RINGING, true);
    fe.exitln(__LINE__);
}

void KVPMCalls::ringing_incoming(const kvph_call_state& event, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::ringing_incoming", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Operation ( RINGING-INCOMING )");
    // The core may repeat the offer; the call already rings.
    KVPXObj* listed = find_call_by_line(event.callno);
    if (listed && num(listed, "state") == KVPM_CALLSTATE_RINGING) {
        fe.print(KVPT_LV_LOW, __LINE__, "Call rings already : %d", event.callno);
        fe.exitln(__LINE__);
        return;
    }
    // The new object stays with KVPXDetached until add_active has succeeded, so a failed add needs
    // no cleanup, and release must not come earlier.
    KVPXDetached call(new_call());
    if (!call) {
        fe.exitln(__LINE__);
        return;
    }
    KVPXObj* c = call.get();
    set_user_info(c);
    set(c, "line", int_to_str(event.callno));
    set(c, "state", int_to_str(KVPM_CALLSTATE_RINGING));
    set(c, "type", "0");
    set(c, "source.fname", event.remote_name);
    set(c, "source.lname", "");
    set(c, "source.number", event.remote);
    set(c, "account.ip", event.remote_addr);
    set(c, "encryption.mode", int_to_str(kvph_enc_get_mode(ENC_SLOT_IN)));
    // Without a matching account the remote address itself becomes the account host.
    KVPXObj* acc = find_account_by_addr(event.remote_addr);
    if (acc)
        copy_account(c, acc);
    else
        set(c, "account.host", event.remote_addr);
    start_call_times(c);
    if (!add_active(c, "incoming_call", mark)) {
        fe.exitln(__LINE__);
        return;
    }
    call.release();
    // The field already holds RINGING; this is for the announcement, the sound and the message.
    set_state(c, KVPM_CALLSTATE_RINGING, true);
    fe.exitln(__LINE__);
}

void KVPMCalls::established(const kvph_call_state& event) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::established", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Operation ( ESTABLISHED )");
    KVPXObj* call = find_call_by_line(event.callno);
    // A repeated event must not move the billing moment or start the recording again.
    if (!call || is_established(num(call, "state"))) {
        fe.exitln(__LINE__);
        return;
    }
    bill_call_times(call);
    // ANSWERED is not stored, it only drives the sound and the message. The field gets CONFERENCE
    // or HOLD before activate_call runs.
    set_state(call, KVPM_CALLSTATE_ANSWERED, false);
    set(call, "state",
        int_to_str(in_conference(call) ? KVPM_CALLSTATE_CONFERENCE : KVPM_CALLSTATE_HOLD));
    activate_call(call, true);
    const bool out = (event.state & KVPH_CALL_STATE_OUTGOING) != 0;
    // Looked up afresh after activate_call instead of reusing the old pointer; without a call
    // there is nothing to record.
    call = find_call_by_line(event.callno);
    if (call && auto_record(out ? "recout" : "recin"))
        start_vrec(KVPM_VREC_CALL, call, event.callno, "");
    fe.exitln(__LINE__);
}

void KVPMCalls::disconnected(const kvph_call_state& event) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::disconnected", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Operation ( DISCONNECTED )");
    KVPXObj* call = find_call_by_line(event.callno);
    if (call) end_call(call);
    // The core's selection is brought in line with the tree: the active call's line, or -1 when no
    // call is active.
    const int line = line_of(find_active_call());
    const int selected = kvph_selected_call();
    // A call being placed that the core has selected keeps its audio while none is active.
    KVPXObj* chosen = line == -1 ? find_call_by_line(selected) : NULL;
    const bool setting_up = chosen && !is_established(num(chosen, "state"));
    if (selected != line && !setting_up) kvph_select_call(line);
    fe.exitln(__LINE__);
}

void KVPMCalls::end_call(KVPXObj* call) {
    // With the conference gone its recording is closed first, because check_record finds the
    // record through the very oid that is cleared next.
    if (kvph_conf_exists() == 0) {
        check_record();
        kvpx_set_val(NULL, KVPM_OID_CONFERENCE ".sound.record.oid", "");
    }
    // Closed before file_history clones the call, so the history copy does not show a running
    // recording. NULL when none was running.
    KVPXObj* rec = close_record(KVPM_VREC_CALL, call);
    set_conf_state(call, 0, false);
    // Read once and handed on to file_history, which chooses the list by it and keeps it as
    // hangup.state.
    const int st = num(call, "state");
    // Not stored, so the field keeps the old state; a call already rejected or ended gets no
    // second ENDED message.
    if (st != KVPM_CALLSTATE_REJECTED && st != KVPM_CALLSTATE_ENDED) set_state(call, KVPM_CALLSTATE_ENDED, false);
    file_history(call, st, rec);
    // Must come before the delete, since set_state reads the oid and the current sound from the
    // call.
    set_state(call, KVPM_CALLSTATE_GONE, false);
    kvpx_del(call, NULL);
}

void KVPMCalls::file_history(KVPXObj* call, int state, KVPXObj* rec) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::file_history", __LINE__);
    KVPXObj* list = history_list(call, state);
    KVPXDetached copy(list ? kvpx_clone(call, "0") : NULL);
    // An empty copy also covers a call that belongs to no list. Room is made before adding, so the
    // list does not pass the cap.
    if (!copy || !make_room(list, history_size())) {
        fe.print(KVPT_LV_LOW, __LINE__, "Call not filed : oid=%s", oid_of(call).c_str());
        fe.exitln(__LINE__);
        return;
    }
    // The stop time and durations go into the copy; the live call is deleted soon after and keeps
    // its own fields.
    stop_call_times(copy.get());
    set(copy.get(), "state", int_to_str(KVPM_CALLSTATE_HISTORY));
    set(copy.get(), "hangup.state", int_to_str(state));
    if (kvpx_add(list, NULL, copy.get()) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Call not filed : oid=%s", oid_of(call).c_str());
        fe.exitln(__LINE__);
        return;
    }
    // Released only after the add succeeded; on the earlier returns KVPXDetached still holds the
    // copy.
    KVPXObj* entry = copy.release();
    // The recording now belongs to the history entry.
    if (rec) set(rec, "owner", oid_of(entry));
    announce(entry, KVPM_CHANGE_ADDED);
    set_state(entry, KVPM_CALLSTATE_HISTORY, false);
    if (core) core->armAutoSave(HISTORY_SAVE_MS);
    fe.exitln(__LINE__);
}

void KVPMCalls::outgoing(const kvph_call_state& event) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::outgoing", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "Operation ( OUT )");
    KVPXObj* call = find_call_by_line(event.callno);
    if (!call) {
        fe.exitln(__LINE__);
        return;
    }
    // Repeated progress events skip this, so the state message and the sound are not triggered
    // again.
    if (num(call, "state") != KVPM_CALLSTATE_OUTGOING) {
        set(call, "account.ip", event.remote_addr);
        set_state(call, KVPM_CALLSTATE_OUTGOING, true);
    }
    if (event.state & KVPH_CALL_STATE_VOICE) {
        fe.print(KVPT_LV_NORMAL, __LINE__, "Voice in the uncompleted call.");
        KVPXObj* active = find_active_call();
        // Voice before the answer matters to another active call only when the core has selected
        // this line.
        if ((event.state & KVPH_CALL_STATE_SELECTED) && active && active != call)
            activate_call(active, false);
        call = find_call_by_line(event.callno);
        // The far side's audio takes the place of the local tone. stop_sound accepts NULL, so the
        // fresh lookup needs no check.
        stop_sound(call);
    }
    fe.exitln(__LINE__);
}

void KVPMCalls::follow_selection(const kvph_call_state& event) {
    if (!(event.state & KVPH_CALL_STATE_SELECTED)) return;
    KVPXObj* active = find_active_call();
    // An event that has waited in the queue may show a selection the core has changed since.
    if (!active || line_of(active) == event.callno || kvph_selected_call() != event.callno) return;
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::follow_selection", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "selected=%d ; active=%s", event.callno, oid_of(active).c_str());
    activate_call(active, false);
    fe.exitln(__LINE__);
}

KVPXObj* KVPMCalls::find_account_by_addr(const std::string& addr) {
    // An empty address would match the first account whose session.ip is empty, so it is turned
    // away here.
    KVPXObj* accounts = addr.empty() ? NULL : kvpx_get(NULL, KVPM_OID_VOIP_ACCOUNTS);
    if (!accounts) return NULL;
    // All accounts are tried by session.ip before any is tried by host, so a session match wins
    // even if it stands later in the list.
    KVPXObj* acc = account_where(accounts, "session.ip", addr);
    return acc ? acc : account_where(accounts, "host", addr);
}
