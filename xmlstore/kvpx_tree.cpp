// The traced tree operations behind the exports: clone, add, delete, clear,
// lookups and values. Each resets the error code when it starts.
#include <memory>

#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

// Wraps the tree's untraced primitives, such as cloneTree, attach and get_child, in operations
// that log their arguments, check them and hand the result back through kvpt_ret. The operations
// that change the tree also mark what they changed as dirty, and adding, deleting and clearing
// raise an event. Order matters when an object is deleted: everything that reads it has to run
// before the delete.
KVPT_MODULE(s_trace, "KVPXOBJ");

KVPXObj* KVPXObj::Clone(const char* newName) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Clone", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;name=%s", static_cast<void*>(this),
             newName ? newName : "(null)");
    return kvpt_ret(fe, __LINE__, cloneTree(newName ? std::string(newName) : m_name));
}

int KVPXObj::addChild(KVPXObj* child) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::addChild", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "parent=%p;child=%p", static_cast<void*>(this),
             static_cast<void*>(child));
    // attach does the checks and records its own error code, so a failure is only passed on. The
    // dirty mark and the event follow success alone, and a refused child stays the caller's.
    int rc = attach(child);
    if (rc == XERR_SELF)
        fe.print(KVPT_LV_ERROR, __LINE__, "Attempt to add object %p to the self",
                 static_cast<void*>(child));
    if (rc == XERR_OK) {
        markDirty();
        raiseEv(XEV_ADDED, child);
    }
    return kvpt_ret(fe, __LINE__, rc);
}

int KVPXObj::deleteObj(KVPXObj* obj) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::deleteObj", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p", static_cast<void*>(obj));
    if (!obj || obj->isRoot()) {
        setError(XERR_FAIL);
        return kvpt_ret(fe, __LINE__, XERR_FAIL);
    }
    // The event and the parent's dirty mark come first, since both need the object while it still
    // exists.
    raiseEv(XEV_DELETED, obj);
    if (obj->m_parent) obj->m_parent->markDirty();
    delete obj;  // leaves its parent on the way out
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

int KVPXObj::clearObj() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::clearObj", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p", static_cast<void*>(this));
    if (isRoot()) {
        setError(XERR_FAIL);
        return kvpt_ret(fe, __LINE__, XERR_FAIL);
    }
    // An object without children is not marked dirty and raises no event, so clearing twice
    // reports nothing the second time.
    if (m_children.empty()) return kvpt_ret(fe, __LINE__, XERR_OK);
    destroyChildren();
    setFlag(XF_HASCHILDREN, false);
    markDirty();
    raiseEv(XEV_CLEARED, this);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

KVPXObj* KVPXObj::getChild(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getChild", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid ? oid : "(null)");
    KVVector<std::string> names;
    if (!oid || !split_oid(oid, names)) {
        setError(XERR_BADOID);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    return kvpt_ret(fe, __LINE__, get_child(names));
}

KVPXObj* KVPXObj::getChildIdx(int idx) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getChildIdx", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "idx=%d", idx);
    // With three children, 0 to 2 pass; -1 and 3 give NULL and XERR_BADARG.
    if (idx < 0 || static_cast<uint32_t>(idx) >= m_children.size()) {
        setError(XERR_BADARG);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    return kvpt_ret(fe, __LINE__, m_children.at(idx));
}

const char* KVPXObj::getOID() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getOID", __LINE__);
    resetError();
    return kvpt_ret_text(fe, __LINE__, oid().c_str());
}

int KVPXObj::setVal(const char* value) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::setVal", __LINE__);
    resetError();
    // A secret value stays out of the trace.
    if (isEncrypted())
        fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid().c_str());
    else
        fe.print(KVPT_LV_LOW, __LINE__, "oid=%s;val=%s", oid().c_str(), value ? value : "");
    // NULL is stored as an empty string, and the dirty mark is set even when the value is the same
    // as before.
    setValue(value ? value : "");
    markDirty();
    return kvpt_ret(fe, __LINE__, XERR_OK);
}
