/*
 * Prepares and clears the call model's objects in the store tree and gives the other call code two
 * small services. The constructor builds the conference from its template, and cleanup removes it
 * again with the current calls and the line listings. In between, a line and an event's mark lead
 * to a call's oid, and messages go out to all clients through the core.
 */
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_paths.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

bool has_number(KVPXObj* obj, const char* key) {
    const char* value = kvpx_obj_val(obj, key);
    return value && str_to_int(value) != 0;
}

}  // namespace

KVPMCalls::KVPMCalls(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::KVPMCalls", __LINE__);
    make_conference();
    fe.exitln(__LINE__);
}

KVPMCalls::~KVPMCalls() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::~KVPMCalls", __LINE__);
    fe.exitln(__LINE__);
}

// The conference starts afresh from its template at every start.
void KVPMCalls::make_conference() {
    KVPXLock lock;
    KVPXEventsOff quiet;
    // An old conference has to go first, since the clone takes the same oid. Without a template
    // there is no conference.
    if (kvpx_get(NULL, KVPM_OID_CONFERENCE)) kvpx_del(NULL, KVPM_OID_CONFERENCE);
    KVPXObj* tmpl = kvpx_get(NULL, KVPM_TPL_CONF);
    KVPXObj* conf = tmpl ? kvpx_clone(tmpl, KVPM_OID_CONFERENCE) : NULL;
    // Until the add succeeds the clone is not in the tree, so a failed add deletes it here.
    if (conf && kvpx_add(NULL, NULL, conf) != 0) kvpx_del(conf, NULL);
}

void KVPMCalls::cleanup() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::cleanup", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* records = kvpx_get(NULL, KVPM_OID_CALLS_RECORDS);
    for (int i = 0; records && i < kvpx_get_count(records, NULL); ++i) {
        KVPXObj* rec = kvpx_get_idx(records, i);
        // Records whose state is missing or 0 are left alone; the others have their time paused
        // before the state is cleared.
        if (!has_number(rec, "state")) continue;
        record_time_pause(rec);
        kvpx_set_val(rec, "state", "0");
    }
    kvpx_del(NULL, KVPM_OID_CALLS_ACTIVE);
    kvpx_del(NULL, KVPM_OID_CONFERENCE);
    listings.clear();
    fe.exitln(__LINE__);
}

std::string KVPMCalls::oid_by_line(int line, const KVPMEventMark& mark) {
    KVPXLock lock;
    KVPXObj* call = find_call_by_line(line);
    // An event queued for an earlier or later call on the line gives an empty oid, even though a
    // call is listed there.
    if (event_owner(call, mark) != EVENT_OF_CALL) call = NULL;
    const char* oid = call ? kvpx_obj_oid(call, NULL) : NULL;
    return oid ? oid : "";
}

bool KVPMCalls::post(unsigned code, const std::string& a, const std::string& b,
                     const std::string& c, int count, const std::string& d) {
    if (!core || !core->proc) return false;
    KVPMMessage msg;
    msg.type = KVPM_MT_ALL;
    msg.code = code;
    const std::string* params[] = {&a, &b, &c, &d};
    // The count decides what is sent, not whether a text is empty: with 2, a and b go out even
    // when b is "".
    for (int i = 0; i < count && i < 4; ++i) msg.params.push_back(*params[i]);
    return core->proc->postMsg(&msg);
}

bool KVPMCalls::makeVRec(int kind, const std::string& oid, const std::string& name) {
    return vrec_request(kind, oid, &name);
}

bool KVPMCalls::endVRec(int kind, const std::string& oid) { return vrec_request(kind, oid, NULL); }
