// Placing calls: the call object from a contact, a call or a text, the account it
// uses, the dial text for the phone core and the entry into calls.active.
#include "kvpm_call.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_lang.h"
#include "kvpm_mask.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvphcore.h"
#include "kvpx_client.h"

#include <cstring>

// Places a call and lists it under calls.active. makeCall builds a detached call object from a
// stored object or, failing that, from the number text; dial_call settles the account and hands
// the dial string to the phone core; add_active then puts the object into the tree and tells
// clients. The line the core returns ties these steps together, since dialing comes before listing
// and a call that cannot be listed is hung up again. Until it is listed the object belongs to
// makeCall.
KVPT_MODULE(s_trace, "KVPMCALL");

namespace {

// These codes are negative so that makeCall can tell them from a line, which is 0 or more. They
// must also stay distinct, because failure_text treats a refusal by the core differently from the
// others.
const int DIAL_NO_ACCOUNT = -128;
const int DIAL_REFUSED = -1;
const int DIAL_NO_OBJECT = -2;
const int ENC_SLOT_OUT = 2;

std::string val(KVPXObj* obj, const char* key) { return text_of(kvpx_obj_val(obj, key)); }

void set(KVPXObj* obj, const char* key, const std::string& value) {
    kvpx_set_val(obj, key, value.c_str());
}

bool is_type(KVPXObj* obj, const char* type) {
    // An object without a type matches nothing; case is ignored.
    const char* t = kvpx_obj_type(obj, NULL);
    return t && _stricmp(t, type) == 0;
}

void fill_from_contact(KVPXObj* call, KVPXObj* contact) {
    for (const char* key : {"fname", "lname", "number"})
        set(call, (std::string("source.") + key).c_str(), val(contact, key));
    set(call, "source.oid", text_of(kvpx_obj_oid(contact, NULL)));
}

// The text before a final "(...)" and the text inside it, both trimmed.
void split_text(const std::string& text, std::string* outer, std::string* inner) {
    // "Desk (123)" gives outer "Desk" and inner "123". Without an opening bracket, "123)" gives
    // only inner "123". A text of blanks leaves both empty.
    std::string::size_type end = text.find_last_not_of(' ');
    outer->clear();
    inner->clear();
    if (end == std::string::npos) return;
    if (text[end] == ')') {
        // For a lone ")" end is 0, and end - 1 would wrap around to the largest position, so the
        // search is skipped.
        const std::string::size_type open = end ? text.rfind('(', end - 1) : std::string::npos;
        const std::string::size_type from = open == std::string::npos ? 0 : open + 1;
        *inner = trim_blanks(text.substr(from, end - from));
        if (open != std::string::npos) *outer = trim_blanks(text.substr(0, open));
    } else {
        *outer = trim_blanks(text.substr(0, end + 1));
    }
    // trim_blanks leaves an all-blank text as it is.
    if (outer->find_first_not_of(' ') == std::string::npos) outer->clear();
    if (inner->find_first_not_of(' ') == std::string::npos) inner->clear();
}

// A number part with a server or path in it could pick where the login goes.
bool names_a_server(const std::string& number) {
    return number.find_first_of("@/") != std::string::npos;
}

}  // namespace

bool KVPMCalls::makeCall(const std::string& reason, const std::string& oid,
                         const std::string& number, const std::string& account,
                         std::string* oid_out, int* text_id) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::makeCall", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "reason=%s ; oid=%s ; num=%s ; account=%s", reason.c_str(),
             oid.c_str(), kvpm_mask_dial(number).c_str(), account.c_str());
    if (text_id) *text_id = 0;
    if (oid.empty() && number.empty()) {
        fe.print(KVPT_LV_LOW, __LINE__, "Call arguments are empty");
        return kvpt_ret(fe, __LINE__, false);
    }
    KVPXLock lock;
    KVPXEventsOff quiet;
    // Holds the call while it is outside the tree, so each early way out still disposes of it.
    KVPXDetached call;
    KVPXObj* obj = oid.empty() ? NULL : kvpx_get(NULL, oid.c_str());
    if (obj) call.reset(call_from_object(obj));
    // The number text is also the fallback when the oid names nothing or an object that cannot be
    // called.
    if (!call.get()) {
        KVPXObj* made = NULL;
        if (make_from_text(number, account, &made))
            call.reset(made);
        else
            fe.print(KVPT_LV_ERROR, __LINE__, "Could not make call from number : num=%s",
                     kvpm_mask_dial(number).c_str());
    }
    // Set for each new call, so a call cloned from an earlier one takes the current mode and not
    // the old one.
    if (call.get()) set(call.get(), "encryption.mode", int_to_str(kvph_enc_get_mode(ENC_SLOT_OUT)));
    KVPMEventMark listed;
    const int line = dial_call(call.get(), &listed);
    if (line >= 0 && add_active(call.get(), reason, listed)) {
        // The tree owns the object from here on; the holder must let go or it would be deleted
        // twice.
        call.release();
        KVPXObj* placed = find_call_by_line(line);
        if (oid_out) *oid_out = text_of(kvpx_obj_oid(placed, NULL));
        set_state(placed, KVPM_CALLSTATE_DIALING, true);
        return kvpt_ret(fe, __LINE__, true);
    }
    // Nobody could see or hang up a call that is not listed.
    if (line >= 0) kvph_dump_one_call(line);
    if (text_id) *text_id = failure_text(call.get(), line);
    return kvpt_ret(fe, __LINE__, false);
}

int KVPMCalls::failure_text(KVPXObj* call, int line) {
    // A refusal by the core gives 0, no text. Otherwise a call with neither an account reference
    // nor a host lacks an account, one with a reference but no host gives 0, and one with a host
    // could not be placed.
    if (line == DIAL_REFUSED) return 0;
    if (!call) return KVPM_TXT_CALL_NOT_PLACED;
    const bool no_host = val(call, "account.host").empty();
    if (!kvpx_get_ref(call, "account.oid") && no_host) return KVPM_TXT_CALL_NO_ACCOUNT;
    return no_host ? 0 : KVPM_TXT_CALL_NOT_PLACED;
}

void KVPMCalls::copy_account(KVPXObj* call, KVPXObj* account) {
    set(call, "account.oid", text_of(kvpx_obj_oid(account, NULL)));
    // The values are copied into the call, so dialing reads them from the call itself and a later
    // clone carries its server along.
    for (const char* key : {"login", "pass", "host", "proto"})
        set(call, (std::string("account.") + key).c_str(), val(account, key));
}

KVPXObj* KVPMCalls::call_from_object(KVPXObj* obj) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::call_from_object", __LINE__);
    KVPXObj* call = NULL;
    if (is_type(obj, "addr")) {
        call = new_call();
        if (call) fill_from_contact(call, obj);
    } else if (is_type(obj, "call")) {
        // The clone brings the earlier call's account fields with it, which prepare_to_dial can
        // use when there is no other account. Its source then points to the call it was made from.
        call = kvpx_clone(obj, "0");
        if (call) set(call, "source.oid", text_of(kvpx_obj_oid(obj, NULL)));
    } else {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not make call from object : type=%s",
                 text_of(kvpx_obj_type(obj, NULL)).c_str());
    }
    return kvpt_ret(fe, __LINE__, call);
}

bool KVPMCalls::make_from_text(const std::string& text, const std::string& account,
                               KVPXObj** out) {
    *out = NULL;
    std::string outer, inner;
    split_text(text, &outer, &inner);
    if (outer.empty() && inner.empty()) return false;
    KVPXObj* contact = NULL;
    // Both parts are tried as numbers before either is tried as a name, so a matching number wins
    // over a matching name. Within each round the text outside the brackets comes first.
    if (!outer.empty()) contact = find_contact_by_number(outer);
    if (!contact && !inner.empty()) contact = find_contact_by_number(inner);
    if (!contact && !outer.empty()) contact = find_contact_by_name(outer);
    if (!contact && !inner.empty()) contact = find_contact_by_name(inner);
    KVPXObj* call = new_call();
    if (call && contact) fill_from_contact(call, contact);
    // A dial text that names its server carries the account's password: it goes
    // straight into the account, so the tree (and its traces) never hold it as a number.
    KVPMDialParts parts;
    // A contact found above wins, and the text is then not parsed for a server. A text with a dot
    // and no slash, such as "pbx.local", also counts as naming one.
    const bool own_server = !contact && parse_number(trim_blanks(text), &parts) && !parts.host.empty();
    if (call && own_server) {
        set_account_from(call, parts);
        set(call, "source.number", parts.number);
    } else if (call && !contact) {
        set(call, "source.number", trim_blanks(text));
    }
    // Only the reference is stored; prepare_to_dial copies the account's values later. A server
    // named in the text takes precedence over the account passed in.
    if (call && !account.empty() && !own_server) set(call, "account.oid", account);
    *out = call;
    // True means the text was usable. The call may still be NULL if no object could be created,
    // and dial_call answers that with DIAL_NO_OBJECT.
    return true;
}

KVPXObj* KVPMCalls::find_contact_by_number(const std::string& number) {
    KVPXObj* book = kvpx_get(NULL, KVPM_OID_ADDRESS_BOOK);
    // A missing address book ends the loop at once. The first match in book order is taken.
    for (int i = 0; book && i < kvpx_get_count(book, NULL); ++i) {
        KVPXObj* item = kvpx_get_idx(book, i);
        if (compare_numbers(number, val(item, "number"))) return item;
    }
    return NULL;
}

KVPXObj* KVPMCalls::find_contact_by_name(const std::string& name) {
    KVPXObj* book = kvpx_get(NULL, KVPM_OID_ADDRESS_BOOK);
    for (int i = 0; book && i < kvpx_get_count(book, NULL); ++i) {
        KVPXObj* item = kvpx_get_idx(book, i);
        // The whole name must match, first name before last name, without regard to case.
        if (_stricmp(join_words(val(item, "fname"), val(item, "lname")).c_str(), name.c_str()) == 0)
            return item;
    }
    return NULL;
}

bool KVPMCalls::compare_numbers(const std::string& a, const std::string& b) {
    const std::string x = strip_number(a), y = strip_number(b);
    // Numbers with nothing left after stripping never match; otherwise a contact without a number
    // would match any text that strips to nothing.
    return !x.empty() && !y.empty() && _stricmp(x.c_str(), y.c_str()) == 0;
}

int KVPMCalls::dial_call(KVPXObj* call, KVPMEventMark* listed) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::dial_call", __LINE__);
    if (!call) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Undefined XML object");
        return kvpt_ret(fe, __LINE__, DIAL_NO_OBJECT);
    }
    std::string dial;
    const int made = make_dial_command(call, &dial);
    if (made != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not make dialing command");
        return kvpt_ret(fe, __LINE__, made);
    }
    fe.print(KVPT_LV_LOW, __LINE__, "dial=%s", kvpm_mask_dial(dial).c_str());
    // Events queued until now belong to the line's earlier calls.
    if (listed) *listed = KVPMEventMark{queued_events(), 0};
    // The mark must be taken before this call. Taken afterwards, it could count the new call's
    // first events as those of an earlier call.
    const int line = kvph_call(dial.c_str());
    if (line < 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not make call");
        return kvpt_ret(fe, __LINE__, DIAL_REFUSED);
    }
    // The line, state and start times are written only once the core has accepted the call, so a
    // refused one never carries a line.
    set_user_info(call);
    set(call, "line", int_to_str(line));
    set(call, "state", int_to_str(KVPM_CALLSTATE_DIALING));
    set(call, "type", "1");
    start_call_times(call);
    return kvpt_ret(fe, __LINE__, line);
}

int KVPMCalls::make_dial_command(KVPXObj* call, std::string* dial) {
    // This has to run first: it fills the account fields and reduces the number to its bare part,
    // and both are read below.
    if (!prepare_to_dial(call)) return DIAL_NO_ACCOUNT;
    KVPMDialParts parts;
    parts.login = val(call, "account.login");
    parts.pass = val(call, "account.pass");
    parts.host = val(call, "account.host");
    parts.number = val(call, "source.number");
    *dial = make_dial_string(parts);
    return 0;
}

bool KVPMCalls::prepare_to_dial(KVPXObj* call) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::prepare_to_dial", __LINE__);
    if (!is_type(call, "call")) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Invalid object type");
        return kvpt_ret(fe, __LINE__, false);
    }
    KVPMDialParts p;
    const bool ok = parse_number(val(call, "source.number"), &p);
    KVPXObj* acc = kvpx_get_ref(call, "account.oid");
    // The first source that applies wins: a server named in the number, then the referenced
    // account, then a host already in the call, then the default account. The default needs a
    // number that parses, while a referenced account also serves a call without a number.
    if (ok && !p.host.empty()) {
        set_account_from(call, p);
    } else if (acc) {
        copy_account(call, acc);
    } else if (!val(call, "account.host").empty()) {
        // A call cloned from an earlier one keeps its server.
    } else if (ok) {
        acc = kvpx_get_ref(NULL, KVPM_OID_CORE_ACCOUNT);
        if (!acc) return kvpt_ret(fe, __LINE__, false);
        copy_account(call, acc);
    } else {
        fe.print(KVPT_LV_ERROR, __LINE__, "Account information does not exist");
        return kvpt_ret(fe, __LINE__, false);
    }
    set(call, "source.number", p.number);
    // A '/' always ends the number part, but an '@' can remain: "55@srv" has no slash and no dot,
    // so all of it stays in the number. Joined behind the account's login and host it could change
    // the target, so it is refused.
    if (names_a_server(p.number)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Number names a server : num=%s", p.number.c_str());
        return kvpt_ret(fe, __LINE__, false);
    }
    return kvpt_ret(fe, __LINE__, true);
}

// The reference is cleared along with the new values, so the call does not name a stored account
// beside a server that came from the text.
void KVPMCalls::set_account_from(KVPXObj* call, const KVPMDialParts& parts) {
    set(call, "account.oid", "");
    set(call, "account.login", parts.login);
    set(call, "account.pass", parts.pass);
    set(call, "account.host", trim_blanks(parts.host));
    set(call, "account.proto", parts.proto);
}

bool KVPMCalls::add_active(KVPXObj* call, const std::string& reason, const KVPMEventMark& listed) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCalls::add_active", __LINE__);
    if (!call) return kvpt_ret(fe, __LINE__, false);
    KVPXObj* active = kvpx_get(NULL, KVPM_OID_CALLS_ACTIVE);
    // The list and its parent are created on first use. An object that cannot be added is deleted
    // here, because nothing else holds it.
    if (!active) {
        KVPXObj* calls = kvpx_get(NULL, KVPM_OID_CALLS);
        if (!calls) {
            calls = kvpx_create(KVPM_OID_CALLS, "");
            if (calls && kvpx_add(NULL, NULL, calls) != 0) {
                kvpx_del(calls, NULL);
                calls = NULL;
            }
        }
        active = calls ? kvpx_create("active", "array") : NULL;
        if (active && kvpx_add(calls, NULL, active) != 0) {
            kvpx_del(active, NULL);
            active = NULL;
        }
    }
    if (!active) return kvpt_ret(fe, __LINE__, false);
    const int line = line_of(call);
    // The core has given this line to the new call, so an object still listed on it is out of
    // date. Leaving it would make find_call_by_line ambiguous.
    KVPXObj* same = line == -1 ? NULL : find_call_by_line(line);
    if (same) {
        // Clients still show the old object: it goes before the new one appears.
        set_state(same, KVPM_CALLSTATE_GONE, false);
        kvpx_del(same, NULL);
    }
    // On failure the call still belongs to the caller, which hangs up the line and disposes of the
    // object.
    if (kvpx_add(active, NULL, call) != 0) return kvpt_ret(fe, __LINE__, false);
    const std::string oid = text_of(kvpx_obj_oid(call, NULL));
    // A ring starts its call; a placed call owns the next call of its line.
    const uint32_t start = listed.call_start;
    // With a call_start of 7 the listing holds 6 and 7, so the ring itself counts as part of the
    // call. With 0 it keeps the number of events queued before dialing. An older listing of the
    // same line is replaced.
    if (line != -1) listings[line] = KVPMListing{oid, start ? start - 1 : listed.seq, start};
    // The listing is stored before clients hear of the call, so its events can be matched by then.
    announce(call, KVPM_CHANGE_ADDED);
    const std::string xml = text_of(kvpx_to_xml(call, NULL, -1));
    fe.print(KVPT_LV_HIGH, __LINE__, "oid=%s ; xml=%s", oid.c_str(), kvpm_mask_text(xml.c_str()).c_str());
    post(KVPM_MSG_CALL_ADDED, oid, reason, xml, 3);
    return kvpt_ret(fe, __LINE__, true);
}
