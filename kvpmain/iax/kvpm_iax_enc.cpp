// Call encryption: the core's methods mirrored into the tree, the user's method and
// mode handed to the core for outgoing and incoming calls, and each call's state.
#include <string.h>

#include <string>
#include <vector>

#include "kv_pathstr.h"
#include "kvpm_call.h"
#include "kvpm_core.h"
#include "kvpm_iaxc.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

// Keeps the tree's list of methods in step with the core and gives the core the user's choice.
// reset_encryption runs the whole path: update_enc_methods brings the list up to date, read_choice
// turns it into texts, and the calls to the core follow once the store lock is released. Items are
// matched by code while the choice is kept as an oid, so the code is noted before the list changes
// and turned back into an oid afterwards. iax_encstate_handler stands apart and passes a call's
// state on.
KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const int ENC_METHODS_SIZE = 1024;

// An empty text goes as a text of length 1.
int size_with_nul(const std::string& text) { return static_cast<int>(text.size()) + 1; }

// The object `name` under `parent`, made empty when missing; NULL when it cannot be.
KVPXObj* ensure_child(KVPXObj* parent, const char* name, const char* type) {
    // Lets calls be chained: when a parent could not be made, its children are skipped without a
    // test at each step.
    if (!parent) return NULL;
    if (KVPXObj* child = kvpx_get(parent, name)) return child;
    KVPXObj* child = kvpx_create(name, type);
    if (child && kvpx_add(parent, NULL, child) != 0) {
        kvpx_del(child, NULL);  // still ours while detached
        return NULL;
    }
    return child;
}

void ensure_enc_objects() {
    KVPXObj* choice = ensure_child(kvpx_get(NULL, KVPM_OID_CORE), "encryption", NULL);
    ensure_child(choice, "method", NULL);
    ensure_child(choice, "mode", NULL);
    KVPXObj* enc = ensure_child(kvpx_get(NULL, KVPM_OID_VOIP), "encryption", NULL);
    ensure_child(enc, "methods", "array");
    ensure_child(enc, "modes", "array");
}

bool listed(const std::vector<std::string>& names, const std::string& code) {
    for (const std::string& name : names)
        if (_stricmp(name.c_str(), code.c_str()) == 0) return true;
    return false;
}

// Items whose code the core no longer offers go; the others keep their oids.
void drop_unoffered(KVPXObj* methods, const std::vector<std::string>& names) {
    // Works in two passes: unoffered items first lose their code, then items without a code are
    // deleted. An item that had none to begin with goes as well.
    const int count = kvpx_get_count(methods, NULL);
    for (int i = 0; i < count; ++i) {
        KVPXObj* item = kvpx_get_idx(methods, i);
        if (item && !listed(names, text_of(kvpx_obj_val(item, "code"))))
            kvpx_set_val(item, "code", "");
    }
    // From the end, so that a removal cannot shift items still to be visited.
    for (int i = kvpx_get_count(methods, NULL) - 1; i >= 0; --i) {
        KVPXObj* item = kvpx_get_idx(methods, i);
        if (item && text_of(kvpx_obj_val(item, "code")).empty()) kvpx_del_idx(methods, i);
    }
}

// A clone of the template per new name, appended; nothing without the template.
void add_offered(KVPXObj* methods, const std::vector<std::string>& names) {
    KVPXObj* tmpl = kvpx_get(NULL, KVPM_TPL_ENCMET);
    if (!tmpl) return;
    for (const std::string& name : names) {
        // Items added earlier in this loop are found too, so a name that the core lists twice gets
        // one item.
        if (name.empty() || kvpx_find(methods, "code", name.c_str(), 0)) continue;
        KVPXObj* item = kvpx_clone(tmpl, "0");
        if (!item) continue;
        kvpx_set_val(item, "code", name.c_str());
        kvpx_set_val(item, "name.value", name.c_str());
        // A clone that was not added still belongs to this function.
        if (kvpx_add(methods, NULL, item) != 0) kvpx_del(item, NULL);
    }
}

std::string oid_of_code(KVPXObj* methods, const std::string& code) {
    if (code.empty()) return "";
    KVPXObj* item = kvpx_find(methods, "code", code.c_str(), 0);
    return item ? text_of(kvpx_obj_oid(item, NULL)) : "";
}

// The methods as the core takes them: the selected code and all codes in order.
struct KVPMEncChoice {
    std::string selected;
    std::string all;
    int mode = 0;
};

KVPMEncChoice read_choice() {
    KVPMEncChoice choice;
    const std::string method_oid = text_of(kvpx_obj_val(NULL, KVPM_OID_CORE_ENCRYPTION ".method"));
    KVPXObj* methods = kvpx_get(NULL, KVPM_OID_VOIP_ENC_METHODS);
    const int count = methods ? kvpx_get_count(methods, NULL) : 0;
    for (int i = 0; i < count; ++i) {
        KVPXObj* item = kvpx_get_idx(methods, i);
        const std::string code = item ? text_of(kvpx_obj_val(item, "code")) : "";
        if (code.empty()) continue;
        // Codes A and B give "A,B"; items without a code were skipped above, so no empty entry
        // arises.
        if (!choice.all.empty()) choice.all += ",";
        choice.all += code;
        // The value of ".method" is the oid of the chosen item, not its code.
        if (_stricmp(text_of(kvpx_obj_oid(item, NULL)).c_str(), method_oid.c_str()) == 0)
            choice.selected = code;
    }
    // With no methods at all the mode stays 0, whatever the tree says.
    if (!choice.selected.empty() || !choice.all.empty()) {
        KVPXObj* mode = kvpx_get_ref(NULL, KVPM_OID_CORE_ENCRYPTION ".mode");
        choice.mode = mode ? str_to_int(text_of(kvpx_obj_val(mode, "code"))) : 0;
    }
    return choice;
}

}  // namespace

// Splits at each comma and keeps empty parts, without trimming: "a,,b" gives "a", "" and "b", and
// "a," gives "a" and "". An empty text gives no items. False is returned only for a null argument.
bool split_csv(const char* text, std::vector<std::string>* items) {
    if (!text || !items) return false;
    items->clear();
    if (!*text) return true;
    for (const char* start = text;; ++start) {
        const char* comma = strchr(start, ',');
        items->push_back(comma ? std::string(start, comma) : std::string(start));
        if (!comma) return true;
        // Stands on the comma; the loop's increment then steps past it.
        start = comma;
    }
}

bool KVPMIax::update_enc_methods() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::update_enc_methods", __LINE__);
    char buffer[ENC_METHODS_SIZE] = "";
    // A failure returns before the tree is touched, so the former list stays.
    if (kvph_enc_get_methods(KVPH_ENC_ALL, buffer, ENC_METHODS_SIZE - 1) != 0)
        return kvpt_ret(fe, __LINE__, false);
    buffer[ENC_METHODS_SIZE - 1] = '\0';  // the core's text may run to the end
    fe.print(KVPT_LV_LOW, __LINE__, "methods=%s", buffer);
    std::vector<std::string> names;
    split_csv(buffer, &names);
    KVPXLock lock;
    KVPXEventsOff quiet;
    ensure_enc_objects();
    KVPXObj* method = kvpx_get_ref(NULL, KVPM_OID_CORE_ENCRYPTION ".method");
    // Read before items are dropped, since the reference may lead to one of them.
    const std::string noted = method ? text_of(kvpx_obj_val(method, "code")) : "";
    if (KVPXObj* methods = kvpx_get(NULL, KVPM_OID_VOIP_ENC_METHODS)) {
        drop_unoffered(methods, names);
        add_offered(methods, names);
        // Points the choice at the item that now has the noted code, or empties it when no item
        // has.
        kvpx_set_val(NULL, KVPM_OID_CORE_ENCRYPTION ".method", oid_of_code(methods, noted).c_str());
    }
    return kvpt_ret(fe, __LINE__, true);
}

bool KVPMIax::reset_encryption() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_encryption", __LINE__);
    // The result is not needed: if the core gives no list, the one in the tree is used.
    update_enc_methods();
    KVPMEncChoice choice;
    {
        KVPXLock lock;
        KVPXEventsOff quiet;
        choice = read_choice();
    }
    fe.print(KVPT_LV_LOW, __LINE__, "selected=%s ; all=%s ; mode=%d", choice.selected.c_str(),
             choice.all.c_str(), choice.mode);
    // Outgoing calls get only the selected method, incoming calls get all of them. With A and B
    // listed and B selected, "B" goes out with size 2 and "A,B" with size 4.
    kvph_enc_set_methods(KVPH_ENC_OUTGOING, choice.selected.c_str(),
                         size_with_nul(choice.selected));
    kvph_enc_set_mode(KVPH_ENC_OUTGOING, choice.mode);
    kvph_enc_set_methods(KVPH_ENC_INCOMING, choice.all.c_str(), size_with_nul(choice.all));
    kvph_enc_set_mode(KVPH_ENC_INCOMING, choice.mode);
    return kvpt_ret(fe, __LINE__, true);
}

// The call model takes each call's state once it stores them.
void KVPMIax::iax_encstate_handler(const kvph_encstate* encstate, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_encstate_handler", __LINE__);
    if (encstate) {
        fe.print(KVPT_LV_LOW, __LINE__, "callno=%d ; remote=%s ; local=%s", encstate->callno,
                 encstate->remote, encstate->local);
        // Without a call model the state is only traced. The local state is passed before the
        // remote one.
        if (owner && owner->calls)
            owner->calls->setCallEncState(encstate->callno, encstate->local, encstate->remote, mark);
    }
    fe.exitln(__LINE__);
}
