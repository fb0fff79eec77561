// Recordings of calls and of the conference: the phone core records into files of the
// recordings folder, the tree keeps one record object per recording in calls.records.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_msg_codes.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvphcore.h"
#include "kvpx_client.h"

#include <string.h>
#include <strings.h>

// Starts and stops recordings in the phone core and keeps their record objects in step. start_vrec
// lets the core record, then open_record finds or creates the object. The link runs both ways:
// sound.record.oid on the call or conference names the record, and the record's owner names the
// call or conference. Closing keeps the link, so a later start for the same call continues the
// same object. Recorded time adds up in time.ufull over stretches that begin at time.urest, where
// 0 means that no stretch is open. vrec_request takes the tree lock; the other methods expect it
// to be held.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

const int NAME_SIZE = 260;

// A NULL object reads as empty text; record_time_pause relies on this, as it reads a field before
// its NULL check.
std::string val(KVPXObj* obj, const char* key) { return obj ? text_of(kvpx_obj_val(obj, key)) : ""; }

int num(KVPXObj* obj, const char* key) { return str_to_int(val(obj, key)); }

std::string oid_of(KVPXObj* obj) { return obj ? text_of(kvpx_obj_oid(obj, NULL)) : ""; }

// The call for kind 0, the conference object otherwise.
KVPXObj* link_of(int kind, KVPXObj* call) {
    if (kind == KVPM_VREC_CALL) return call;
    return kvpx_get(NULL, KVPM_OID_CONFERENCE);
}

KVPXObj* linked_record(int kind, KVPXObj* call) {
    const std::string oid = val(link_of(kind, call), "sound.record.oid");
    return oid.empty() ? NULL : kvpx_get(NULL, oid.c_str());
}

// "dd.mm.yyyy" out of a "dd/mm/yyyy, hh:mm:ss" stamp.
std::string date_of(const std::string& stamp) {
    // A shorter stamp gives an empty date, because substr throws when it starts beyond the end.
    if (stamp.size() < 10) return "";
    return stamp.substr(0, 2) + "." + stamp.substr(3, 2) + "." + stamp.substr(6, 4);
}

std::string call_display(KVPXObj* call) { return join_words(val(call, "source.fname"), val(call, "source.lname")); }

std::string call_number(KVPXObj* call) {
    const std::string number = val(call, "source.number");
    return number.empty() ? val(call, "account.ip") : number;
}

// With prefix "To", display "Ann" and number "100" give "To Ann [100]". A display equal to the
// number gives "To 100", and with both empty only "To" is left.
std::string call_file_name(const std::string& prefix, const std::string& display, const std::string& number) {
    if (display.empty() && number.empty()) return prefix;
    if (display.empty() || strcasecmp(display.c_str(), number.c_str()) == 0) return prefix + " " + number;
    return prefix + " " + display + (number.empty() ? "" : " [" + number + "]");
}

// Besides what a file name cannot hold, "<", ">", "*", "$" and control characters go:
// a caller's name must neither make the recording fail nor put an expansion into a path.
// No ".." either, since the core's answer with one is refused.
std::string safe_file_name(const std::string& name) {
    // Replacing instead of deleting keeps the length. "a..b" becomes "a._b", and "..." becomes
    // "._." because the third dot then follows an underscore. Bytes from 0x80 up, except control
    // characters, stay as they are.
    std::string out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        char& c = out[i];
        const bool bad = static_cast<unsigned char>(c) < 0x20 || c == 0x7f || strchr("\"'\\,`:?/|<>*$", c);
        if (bad || (c == '.' && i > 0 && out[i - 1] == '.')) c = '_';
    }
    return out;
}

// The core's answer must stay a plain file of the recordings folder.
bool plain_file_name(const char* name) {
    // open_record stores the name behind the recordings folder variable, so a separator, ".." or
    // "$(" in it could make the path lead elsewhere.
    return !strpbrk(name, "\\/") && !strstr(name, "..") && !strstr(name, "$(");
}

bool trace_fail(KVTraceFuncEntry& fe, int lv, const char* text) {
    fe.print(lv, __LINE__, "%s", text);
    return false;
}

}  // namespace

// The call clock's now, as u-time and local stamp, through the call times themselves.
void KVPMCalls::record_name(int kind, KVPXObj* call, std::string* file, std::string* display,
                            std::string* number) {
    int u = 0;
    std::string stamp;
    record_clock(&u, &stamp);
    // Only type 0 is named "From". An outgoing call to Ann at 100 gives "To Ann [100]
    // (dd.mm.yyyy)", which safe_file_name then filters as a whole.
    if (kind == KVPM_VREC_CALL) {
        *display = call_display(call);
        *number = call_number(call);
        *file = call_file_name(num(call, "type") != 0 ? "To" : "From", *display, *number);
    } else {
        *display = "Conference";
        number->clear();
        *file = "Conf";
    }
    *file = safe_file_name(*file + " (" + date_of(stamp) + ")");
}

// NULL unless the linked record has state 1, so callers can treat no link, a vanished record and a
// stopped one alike.
KVPXObj* KVPMCalls::running_record(int kind, KVPXObj* call) {
    if (kind != KVPM_VREC_CALL && kind != KVPM_VREC_CONF) return NULL;
    if (kind == KVPM_VREC_CALL && !call) return NULL;
    KVPXObj* rec = linked_record(kind, call);
    return rec && num(rec, "state") == 1 ? rec : NULL;
}

void KVPMCalls::record_time_start(int kind, KVPXObj* call, bool is_new) {
    KVPXObj* rec = running_record(kind, call);
    // open_record must have set state 1 before, or nothing is found here. An open stretch is not
    // restarted, since that would lose its seconds.
    if (!rec || (num(rec, "time.urest") != 0 && !is_new)) return;
    int now = 0;
    std::string stamp;
    record_clock(&now, &stamp);
    if (is_new) {
        kvpx_set_val(rec, "time.stamp", stamp.c_str());
        kvpx_set_val(rec, "time.ufull", "0");
        kvpx_set_val(rec, "time.ustart", int_to_str(now).c_str());
    }
    kvpx_set_val(rec, "time.urest", int_to_str(now).c_str());
}

// Closes the open stretch: with time.ufull 30, time.urest 100 and the clock at 145 the new total
// is 75. A clock set back adds 0. A second pause changes nothing, because time.urest is 0 by then.
void KVPMCalls::record_time_pause(KVPXObj* rec) {
    const int rest = num(rec, "time.urest");
    if (!rec || rest == 0) return;
    int now = 0;
    std::string stamp;
    record_clock(&now, &stamp);
    const int full = num(rec, "time.ufull") + (now > rest ? now - rest : 0);
    kvpx_set_val(rec, "time.ufull", int_to_str(full).c_str());
    kvpx_set_val(rec, "time.full", format_hms(full).c_str());
    kvpx_set_val(rec, "time.urest", "0");
}

bool KVPMCalls::auto_record(const char* key) {
    // Without the settings object nothing is recorded automatically.
    KVPXObj* settings = kvpx_get(NULL, KVPM_OID_CORE_RECORDS);
    return settings && num(settings, key) != 0;
}

void KVPMCalls::pause_record(int kind, KVPXObj* call) { record_time_pause(running_record(kind, call)); }

KVPXObj* KVPMCalls::create_record(int kind, KVPXObj* call, const std::string& file,
                                  const std::string& display, const std::string& number) {
    KVPXObj* tmpl = kvpx_get(NULL, KVPM_TPL_VREC);
    KVPXObj* records = kvpx_get(NULL, KVPM_OID_CALLS_RECORDS);
    KVPXObj* rec = tmpl && records ? kvpx_clone(tmpl, "0") : NULL;
    if (!rec) return NULL;
    kvpx_set_val(rec, "type", int_to_str(kind).c_str());
    kvpx_set_val(rec, "file", ("$(" KVPM_OID_ENV_RECORDS_DIR ")/" + file).c_str());
    kvpx_set_val(rec, "name.value", display.c_str());
    kvpx_set_val(rec, "number", number.c_str());
    // Until it is added the clone belongs to this function, so a failed add has to delete it.
    if (kvpx_add(records, NULL, rec) != 0) {
        kvpx_del(rec, NULL);
        return NULL;
    }
    const bool is_call = kind == KVPM_VREC_CALL;
    // Both directions are written only once the record is in the tree, so a failed add leaves no
    // link behind.
    kvpx_set_val(link_of(kind, call), "sound.record.oid", oid_of(rec).c_str());
    kvpx_set_val(rec, "owner", is_call ? oid_of(call).c_str() : KVPM_OID_CONFERENCE);
    return rec;
}

KVPXObj* KVPMCalls::open_record(int kind, KVPXObj* call, const std::string& file,
                                const std::string& display, const std::string& number) {
    if (file.empty() || (kind == KVPM_VREC_CALL && !call)) return NULL;
    // A record from an earlier start is reused with its file, name and number; the passed values
    // serve only a new one.
    KVPXObj* rec = linked_record(kind, call);
    const bool created = !rec;
    if (created) rec = create_record(kind, call, file, display, number);
    if (!rec) return NULL;
    kvpx_set_val(link_of(kind, call), "sound.record.state", "1");
    // Must precede record_time_start, which counts time only for a record in state 1.
    kvpx_set_val(rec, "state", "1");
    record_time_start(kind, call, created);
    // A held call's recording counts no time until the call is active again.
    if (kind == KVPM_VREC_CALL && num(call, "state") == KVPM_CALLSTATE_HOLD) record_time_pause(rec);
    announce(rec, created ? 1 : 2);
    return rec;
}

KVPXObj* KVPMCalls::close_record(int kind, KVPXObj* call) {
    // Fetched before any state is cleared: afterwards running_record would give NULL and the open
    // stretch would not be added to the total.
    KVPXObj* rec = running_record(kind, call);
    if (rec) record_time_pause(rec);
    // The flag on the call or conference is cleared even when no record was running.
    if (kind != KVPM_VREC_CALL) kvpx_set_val(link_of(kind, call), "sound.record.state", "0");
    else if (call) kvpx_set_val(call, "sound.record.state", "0");
    if (rec) {
        kvpx_set_val(rec, "state", "0");
        announce(rec, 2);
    }
    // Handed back so that end_call can pass the recording on to the history entry.
    return rec;
}

void KVPMCalls::check_record() {
    KVPXObj* rec = linked_record(KVPM_VREC_CONF, NULL);
    // The tree still shows a running recording while the core's state is no longer 2, so the
    // record is closed here.
    if (rec && num(rec, "state") == 1 && kvph_conf_rec_state() != 2) stop_vrec(KVPM_VREC_CONF, NULL, 0);
}

bool KVPMCalls::start_vrec(int kind, KVPXObj* call, int line, const std::string& name) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::start_vrec", __LINE__);
    char buffer[NAME_SIZE] = "";
    std::string file, display, number;
    const bool is_call = kind == KVPM_VREC_CALL;
    // A record object left over from the ended conference is closed before the request fails.
    if (!is_call && kvph_conf_exists() == 0) {
        close_record(KVPM_VREC_CONF, NULL);
        return kvpt_ret(fe, __LINE__, trace_fail(fe, 3, "Could not start record for unexistent conference."));
    }
    // A name is proposed only when the core is not recording yet. Otherwise the buffer goes in
    // empty and the core's answer supplies the name; if it stays empty, open_record gives no
    // record.
    if ((is_call ? kvph_call_rec_state(line) : kvph_conf_rec_state()) <= 0) {
        record_name(is_call ? KVPM_VREC_CALL : KVPM_VREC_CONF, call, &file, &display, &number);
        // A given name replaces only the display name; the file name is already built.
        if (!name.empty()) display = name;
        // Cuts the name to 259 characters and always ends the text.
        lstrcpynA(buffer, file.c_str(), NAME_SIZE);
    }
    const int started = is_call ? kvph_start_call_rec(line, buffer, NAME_SIZE)
                                : kvph_start_conf_rec(buffer, NAME_SIZE);
    if (started == -1)
        return kvpt_ret(fe, __LINE__, trace_fail(fe, 3, is_call ? "Could not start call record."
                                                                 : "Could not start conference record."));
    // The core may have written to the buffer, so its end is secured before the name is searched.
    buffer[NAME_SIZE - 1] = '\0';
    KVPXObj* rec = NULL;
    if (!plain_file_name(buffer))
        fe.print(KVPT_LV_ERROR, __LINE__, "Refused record file name : %s", buffer);
    else
        rec = open_record(is_call ? KVPM_VREC_CALL : KVPM_VREC_CONF, call, buffer, display, number);
    if (!rec) {
        // Nothing in the tree stands for it, so the core must not go on recording.
        if (is_call)
            kvph_stop_call_rec(line);
        else
            kvph_stop_conf_rec();
        return kvpt_ret(fe, __LINE__, trace_fail(fe, 2, "Unexpected error : Invalid record object"));
    }
    return kvpt_ret(fe, __LINE__, post(KVPM_MSG_VREC_STATE, int_to_str(kind), oid_of(call), "1", 4, oid_of(rec)));
}

bool KVPMCalls::stop_vrec(int kind, KVPXObj* call, int line) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::stop_vrec", __LINE__);
    KVPXObj* rec = NULL;
    if (kind == KVPM_VREC_CALL) {
        // The core stops first, then the tree follows. The message is posted even if no record was
        // running, with an empty record oid.
        kvph_stop_call_rec(line);
        rec = close_record(KVPM_VREC_CALL, call);
    } else {
        kvph_stop_conf_rec();
        rec = close_record(KVPM_VREC_CONF, NULL);
    }
    return kvpt_ret(fe, __LINE__, post(KVPM_MSG_VREC_STATE, int_to_str(kind), oid_of(call), "0", 4, oid_of(rec)));
}

// kind 0 takes the live call at oid (a dead one goes); other kinds have no call.
bool KVPMCalls::vrec_request(int kind, const std::string& oid, const std::string* name) {
    try {
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* call = NULL;
        int line = 0;
        if (kind == KVPM_VREC_CALL) {
            // live_line also removes and announces a call that has no line, so a failed request
            // can still change the tree.
            line = live_line(oid);
            if (line == -1) return false;
            call = kvpx_get(NULL, oid.c_str());
        }
        // The pointer picks the action: a name, even an empty one, starts the recording, and NULL
        // stops it.
        return name ? start_vrec(kind, call, line, *name) : stop_vrec(kind, call, line);
    } catch (...) {
        return false;
    }
}
