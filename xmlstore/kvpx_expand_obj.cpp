// Object values read as expanded paths and as oids of other objects.
#include "kvpx_encval.h"
#include "kvpx_expand.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

// The object at the oid below base; base itself for a NULL or empty oid.
// False for an oid that split_oid refuses.
bool target_of(KVPXObj* base, const char* oid, KVPXObj*& target) {
    target = base;
    if (!oid || !*oid) return true;
    KVVector<std::string> names;
    if (!split_oid(oid, names)) return false;
    target = base->get_child(names);
    return true;
}

}  // namespace

const char* KVPXObj::getPath(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getPath", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "base=%p;oid=%s", static_cast<void*>(this), oid ? oid : "(null)");
    KVPXObj* target = NULL;
    if (!target_of(this, oid, target)) {
        setError(XERR_BADOID);
        return kvpt_ret_text(fe, __LINE__, NULL);
    }
    if (!target || !target->loadRef()) return kvpt_ret_text(fe, __LINE__, "");
    std::string& result = kvpx_state().resultText;
    result = resolve_obj_path(target, expand_text(target->value()));
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%s", kvpx_traced_value(target, result.c_str()));
    fe.exitln(__LINE__);
    return result.c_str();
}

KVPXObj* KVPXObj::getRef(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getRef", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "base=%p;oid=%s", static_cast<void*>(this), oid ? oid : "(null)");
    KVPXObj* root = get_root();
    if (!root) {
        setError(XERR_NOINIT);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    KVPXObj* target = NULL;
    if (!target_of(this, oid, target)) {
        setError(XERR_BADOID);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    if (!target || target->value().empty()) {
        setError(XERR_NOOBJ);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    KVVector<std::string> names;
    // A value that is no oid, or names nothing, refers to nothing: no error of its own.
    if (!split_oid(expand_text(target->value()), names))
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    return kvpt_ret(fe, __LINE__, root->get_child(names));
}
