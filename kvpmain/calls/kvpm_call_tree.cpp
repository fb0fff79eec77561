// Lookups of the call model and the announcement of its silent changes.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

// Finds calls in the active list, decides which call an event belongs to, and reports changes to
// the rest of the program. Lookups give NULL or -1 when there is nothing to find, and the callers
// build on that. The methods take no lock of their own. live_line and event_owner are more than
// lookups: the first removes a dead call, the second may complete a listing.
KVPT_MODULE(s_trace, "KVPMCALL");

KVPXObj* KVPMCalls::find_call_by_line(int line) {
    KVPXObj* active = kvpx_get(NULL, KVPM_OID_CALLS_ACTIVE);
    return active ? kvpx_find(active, "line", int_to_str(line).c_str(), 0) : NULL;
}

KVPXObj* KVPMCalls::find_active_call() {
    KVPXObj* active = kvpx_get(NULL, KVPM_OID_CALLS_ACTIVE);
    // Goes by the stored field, so set_state without store does not change which call is active.
    return active ? kvpx_find(active, "state", "5", 0) : NULL;
}

KVPMCalls::EventOwner KVPMCalls::event_owner(KVPXObj* call, const KVPMEventMark& mark) {
    // Without a listed call or a sequence number there is nothing to compare, and the event is
    // accepted.
    if (!call || mark.seq == 0) return EVENT_OF_CALL;
    std::map<int, KVPMListing>::iterator it = listings.find(line_of(call));
    // A call listed without a mark owns whatever comes for its line.
    if (it == listings.end() || it->second.oid != text_of(kvpx_obj_oid(call, NULL))) return EVENT_OF_CALL;
    KVPMListing& listing = it->second;
    // A start of 0 means that a placed call still awaits its first event. With after at 7, a
    // call_start of 7 belongs to an earlier call, while 8 is accepted and becomes the start; 9
    // would then mean a later call.
    if (listing.start == 0) {
        if (mark.call_start <= listing.after) return EVENT_OF_EARLIER_CALL;
        listing.start = mark.call_start;  // the placed call's first event has come
        return EVENT_OF_CALL;
    }
    if (mark.call_start == listing.start) return EVENT_OF_CALL;
    return mark.call_start < listing.start ? EVENT_OF_EARLIER_CALL : EVENT_OF_LATER_CALL;
}

uint32_t KVPMCalls::queued_events() const {
    return core && core->iax ? core->iax->events_queued() : 0;
}

int KVPMCalls::line_of(KVPXObj* call) {
    const std::string line = call ? text_of(kvpx_obj_val(call, "line")) : "";
    // An empty field must not be read as a number, because -1 stands for no line.
    return line.empty() ? -1 : str_to_int(line);
}

KVPXObj* KVPMCalls::new_call() {
    KVPXObj* tmpl = kvpx_get(NULL, KVPM_TPL_CALL);
    // The clone is not in the tree yet, so the caller has to add it or dispose of it.
    return tmpl ? kvpx_clone(tmpl, "0") : NULL;
}

void KVPMCalls::set_user_info(KVPXObj* call) {
    KVPXObj* user = kvpx_get_ref(NULL, KVPM_OID_CORE_USER);
    kvpx_set_val(call, "user.oid", user ? text_of(kvpx_obj_oid(user, NULL)).c_str() : "");
    for (const char* key : {"fname", "lname", "number"}) {
        // Without a user the fields are blanked, so nothing from the template remains.
        const std::string value = user ? text_of(kvpx_obj_val(user, key)) : "";
        kvpx_set_val(call, (std::string("user.") + key).c_str(), value.c_str());
    }
}

bool KVPMCalls::in_conference(KVPXObj* call) {
    return call && str_to_int(text_of(kvpx_obj_val(call, "conference.state"))) != 0;
}

bool KVPMCalls::is_established(int state) {
    // Depends on the numeric order of the state constants; a new state between these two would
    // count as established.
    return state >= KVPM_CALLSTATE_ANSWERED && state <= KVPM_CALLSTATE_HOLD;
}

int KVPMCalls::live_line(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::live_line", __LINE__);
    KVPXObj* call = oid.empty() ? NULL : kvpx_get(NULL, oid.c_str());
    const int line = line_of(call);
    // A call without a line is dead: it is deleted and its end announced before -1 is returned.
    if (line == -1) drop_call(oid);
    return kvpt_ret(fe, __LINE__, line);
}

void KVPMCalls::drop_call(const std::string& oid) {
    if (!oid.empty() && kvpx_get(NULL, oid.c_str())) kvpx_del(NULL, oid.c_str());
    // Posted even if the object had already gone.
    announce_gone(oid);
}

bool KVPMCalls::announce(KVPXObj* obj, int kind) {
    const std::string oid = obj ? text_of(kvpx_obj_oid(obj, NULL)) : "";
    // False without a core or an oid, in which case nothing is raised.
    return core && !oid.empty() && core->raiseChangeObj(oid, kind);
}

bool KVPMCalls::announce_gone(const std::string& oid) {
    return post(KVPM_MSG_CALL_STATE, oid, int_to_str(KVPM_CALLSTATE_GONE), "", 2);
}
