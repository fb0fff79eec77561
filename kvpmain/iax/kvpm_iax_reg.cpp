// Registrations of the accounts with the phone core and the core's replies: each
// account's session keeps its registration id, state, voice-mail count and address.
#include "kvpm_iaxc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_msg_codes.h"
#include "kvpm_paths.h"
#include "kvpm_sound.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <cstring>
#include <string>

// The session's id ties an account to the core and also guards against registering it twice.
// register_account sends an account whose id is 0 and stores the id it gets, iax_regreply_handler
// finds the account by that id and moves its state, and unregister_all puts the id back to 0 so
// that the account can be sent again. These walks and the reply handler hold KVPXLock and
// KVPXEventsOff, which the helpers rely on. As tree events are off, changes are announced by hand.
KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

// States are kept as text because the tree stores and compares them so. Negative values are
// failures: rejected and timeout come from a reply, refused from the register call itself.
const char* const REGSTATE_NONE = "0";
const char* const REGSTATE_SENT = "1";
const char* const REGSTATE_REGISTERED = "2";
const char* const REGSTATE_REJECTED = "-1";
const char* const REGSTATE_TIMEOUT = "-2";
const char* const REGSTATE_REFUSED = "-3";
const int REGISTER_REFUSED = -1;
const int VMCOUNT_UNKNOWN = -1;
const int VMCOUNT_MAX = 65534;

// With a NULL obj the key is a full oid from the root, as in is_current.
std::string text_at(KVPXObj* obj, const char* key) { return text_of(kvpx_obj_val(obj, key)); }
int number_at(KVPXObj* obj, const char* key) { return str_to_int(text_at(obj, key)); }

// Negative counts become -1 and counts above the limit share one value: -7 gives -1, 12 stays 12,
// 65534 stays, and 70000 gives 65535.
int clamped_count(int count) {
    if (count < 0) return VMCOUNT_UNKNOWN;
    return count > VMCOUNT_MAX ? VMCOUNT_MAX + 1 : count;
}

// The account's session, made when missing with its children in their order.
KVPXObj* session_of(KVPXObj* account) {
    KVPXObj* session = kvpx_get(account, "session");
    if (session) return session;
    session = kvpx_create("session", NULL);
    if (!session) return NULL;
    // Name and starting value. The id of 0 lets a new session pass the check in register_account.
    const char* const children[][2] = {{"id", "0"}, {"ip", ""}, {"vmcount", "0"}, {"state", "0"}};
    for (const auto& child : children) {
        KVPXObj* obj = kvpx_create(child[0], NULL);
        if (!obj) continue;
        kvpx_set_val(obj, NULL, child[1]);
        if (kvpx_add(session, NULL, obj) != 0) kvpx_del(obj, NULL);
    }
    if (kvpx_add(account, NULL, session) != 0) {
        kvpx_del(session, NULL);  // still ours while detached
        return NULL;
    }
    return session;
}

// Calls f(index, account) for each account present; false without voip.accounts.
template <class F>
bool for_each_account(F f) {
    // The count is read once, so f must not add or delete accounts. An empty list still gives
    // true.
    KVPXObj* accounts = kvpx_get(NULL, KVPM_OID_VOIP_ACCOUNTS);
    if (!accounts) return false;
    const int count = kvpx_get_count(accounts, NULL);
    for (int i = 0; i < count; ++i)
        if (KVPXObj* account = kvpx_get_idx(accounts, i)) f(i, account);
    return true;
}

// Ids of 0 or below name no registration, whatever an account holds.
KVPXObj* account_by_reg_id(int id) {
    KVPXObj* found = NULL;
    // Sessions without a registration hold id 0, so a search for 0 would hit the first idle
    // account.
    if (id <= 0) return NULL;
    for_each_account([&](int, KVPXObj* account) {
        KVPXObj* session = kvpx_get(account, "session");
        if (!found && session && number_at(session, "id") == id) found = account;
    });
    return found;
}

// True when the state changed.
bool set_state(KVPXObj* session, const char* state) {
    if (text_at(session, "state") == state) return false;
    kvpx_set_val(session, "state", state);
    return true;
}

bool is_current(const std::string& oid) { return text_at(NULL, KVPM_OID_CORE_ACCOUNT) == oid; }

}  // namespace

void KVPMIax::raise_changed(KVPXObj* obj, int kind) {
    const std::string oid = text_of(kvpx_obj_oid(obj, NULL));
    if (owner && !oid.empty()) owner->raiseChangeObj(oid, kind);
}

bool KVPMIax::register_all() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::register_all", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    // Read once before the walk. A reference that leads to no object counts as none, and the
    // account at index 0 then becomes the current one.
    const bool has_current = kvpx_get_ref(NULL, KVPM_OID_CORE_ACCOUNT) != NULL;
    const bool found = for_each_account([&](int index, KVPXObj* account) {
        if (index == 0 && !has_current) make_current(account);
        register_account(account);
    });
    return kvpt_ret(fe, __LINE__, found);
}

void KVPMIax::make_current(KVPXObj* account) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::make_current", __LINE__);
    const std::string oid = text_of(kvpx_obj_oid(account, NULL));
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid.c_str());
    kvpx_set_val(NULL, KVPM_OID_CORE_ACCOUNT, oid.c_str());
    if (owner) owner->raiseChangeObj(KVPM_OID_CORE_ACCOUNT, KVPM_CHANGE_VALUE);
    fe.exitln(__LINE__);
}

// An account with an id is registered or waits for its reply.
void KVPMIax::register_account(KVPXObj* account) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::register_account", __LINE__);
    KVPXObj* session = session_of(account);
    // A timeout or a rejection leaves the id in place, so such an account is not sent again until
    // unregister_all has reset it.
    if (!session || number_at(session, "id") != 0) {
        fe.exitln(__LINE__);
        return;
    }
    const std::string login = text_at(account, "login");
    const std::string host = text_at(account, "host");
    const int use_regsvr = _stricmp(text_at(account, "regsvr").c_str(), "on") == 0 ? 1 : 0;
    // The password and the host are secrets: neither is traced.
    fe.print(KVPT_LV_LOW, __LINE__, "login=%s ; regsvr=%d", login.c_str(), use_regsvr);
    const int id = kvph_register(login.c_str(), text_at(account, "pass").c_str(), host.c_str(), use_regsvr);
    fe.print(KVPT_LV_LOW, __LINE__, "id=%d", id);
    // A refused account keeps id 0, so the next register_all tries it again. Otherwise the id is
    // stored under the lock that register_all holds, before a reply handler can search for it.
    if (id == REGISTER_REFUSED) {
        kvpx_set_val(session, "state", REGSTATE_REFUSED);
    } else {
        kvpx_set_val(session, "id", int_to_str(id).c_str());
        kvpx_set_val(session, "state", REGSTATE_SENT);
    }
    raise_changed(account, KVPM_CHANGE_VALUE);
    fe.exitln(__LINE__);
}

// Keeping the count matters when registration follows at once, as in apply_options: with 3 kept, a
// reply of 3 changes nothing, whereas from 0 it would play the voice-mail sound again.
bool KVPMIax::unregister_all(bool clear_vmcount) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::unregister_all", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "clear_vmcount=%d", clear_vmcount ? 1 : 0);
    KVPXLock lock;
    KVPXEventsOff quiet;
    const bool found = for_each_account([&](int, KVPXObj* account) {
        KVPXObj* session = session_of(account);
        const int id = session ? number_at(session, "id") : 0;
        if (id == 0) return;
        // Reset before the core is told, so that a late reply for the old id finds no account and
        // is dropped.
        kvpx_set_val(session, "id", "0");
        if (clear_vmcount) kvpx_set_val(session, "vmcount", "0");
        kvpx_set_val(session, "state", REGSTATE_NONE);
        fe.print(KVPT_LV_LOW, __LINE__, "unregister id=%d", id);
        kvph_unregister(id);
        raise_changed(account, KVPM_CHANGE_VALUE);
    });
    return kvpt_ret(fe, __LINE__, found);
}

void KVPMIax::iax_regreply_handler(const kvph_regreply* reply) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_regreply_handler", __LINE__);
    if (!reply) {
        fe.exitln(__LINE__);
        return;
    }
    const int count = clamped_count(reply->msgcount);
    // strnlen keeps the read inside the field even if no terminator is there.
    const std::string address(reply->address, strnlen(reply->address, sizeof reply->address));
    // The address is kept encrypted in the settings: not traced.
    fe.print(KVPT_LV_LOW, __LINE__, "id=%d ; reply=%d ; msgcount=%d", reply->id, reply->reply, count);
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* account = account_by_reg_id(reply->id);
    KVPXObj* session = account ? kvpx_get(account, "session") : NULL;
    if (!session) {
        fe.print(KVPT_LV_LOW, __LINE__, "No account holds registration id %d", reply->id);
        fe.exitln(__LINE__);
        return;
    }
    bool changed = false;
    switch (reply->reply) {
    case KVPH_REG_TIMEOUT: changed = set_state(session, REGSTATE_TIMEOUT); break;
    case KVPH_REG_ACK:
        changed = update_vmcount(account, session, count);
        // set_state stands on the left so that it runs in any case; after the || it would be
        // skipped whenever the count had changed.
        changed = set_state(session, REGSTATE_REGISTERED) || changed;
        break;
    case KVPH_REG_ACK_NOCOUNT: changed = set_state(session, REGSTATE_REGISTERED); break;
    case KVPH_REG_REJECT: changed = set_state(session, REGSTATE_REJECTED); break;
    default: break;
    }
    // An empty address keeps the last known one. A new address alone announces no change.
    if (!address.empty()) kvpx_set_val(session, "ip", address.c_str());
    if (changed) raise_changed(account, KVPM_CHANGE_VALUE);
    fe.exitln(__LINE__);
}

// True when the count changed; a grown count plays the voice-mail sound.
bool KVPMIax::update_vmcount(KVPXObj* account, KVPXObj* session, int count) {
    const int previous = number_at(session, "vmcount");
    if (count == previous) return false;
    kvpx_set_val(session, "vmcount", int_to_str(count).c_str());
    const std::string oid = text_of(kvpx_obj_oid(account, NULL));
    if (owner && owner->proc) {
        KVPMMessage msg;  // to everybody
        msg.code = KVPM_MSG_VM_COUNT;
        // Receivers read these by position. A count going from 2 to 5 sends 0, an empty text, the
        // account's oid, 2 and 5, and then plays the sound; from 5 to 2 only the message goes out.
        for (const std::string& p : {std::string("0"), std::string(), oid, int_to_str(previous), int_to_str(count)})
            msg.params.push_back(p);
        owner->proc->postMsg(&msg);
    }
    if (count > previous && owner && owner->sounds) {
        const int action = is_current(oid) ? KVPM_SND_VMAIL : KVPM_SND_VMAIL_OTHER;
        owner->sounds->play(KVPM_OID_SOUND_ACTION_PREFIX + int_to_str(action), 1, 0);
    }
    return true;
}
