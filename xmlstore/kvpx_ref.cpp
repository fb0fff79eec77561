// Reference objects: the file behind an "oref" object loads when the object is first
// reached, with the load variables naming the object while its file loads.
#include "kvpx_ref.h"

#include <map>

#include "kvpx_event.h"
#include "kvpx_load.h"
#include "kvpx_obj.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

typedef std::map<std::string, std::string> LoadVars;

// The load variables of one reference's file. A reference reached while another file
// loads gets its own set, and the outer file's set comes back when it is done.
class LoadVarsScope {
public:
    explicit LoadVarsScope(KVPXObj* ref) : vars_(kvpx_state().loadVars) {
        LoadVars mine;
        mine["_oid_"] = ref->oid();
        if (ref->isItem()) mine["_oiid_"] = ref->name();
        mine["_parent_"] = ref->parent() ? ref->parent()->oid() : std::string();
        saved_.swap(vars_);
        vars_.swap(mine);
    }
    ~LoadVarsScope() { vars_.swap(saved_); }
    LoadVarsScope(const LoadVarsScope&) = delete;
    LoadVarsScope& operator=(const LoadVarsScope&) = delete;

private:
    LoadVars& vars_;
    LoadVars saved_;
};

// The error code of the operation that reached the reference: the file's own codes do
// not leak into it (a failed load is reported by the result).
class ErrorKept {
public:
    ErrorKept() : saved_(KVPXObj::error()) {}
    ~ErrorKept() {
        KVPXObj::resetError();
        KVPXObj::setError(saved_);
    }
    ErrorKept(const ErrorKept&) = delete;
    ErrorKept& operator=(const ErrorKept&) = delete;

private:
    int saved_;
};

// A reference must not lead back into a file on its own path: one being loaded now,
// or the file of an object above it (the file that holds the reference, and the files
// of the references it lies in). Following it would nest the same content for ever.
bool leads_back(const KVPXObj* obj, const std::string& path) {
    if (kvpx_file_loading(path)) return true;
    for (const KVPXObj* p = obj->parent(); p; p = p->parent())
        if (!p->file().empty() && kvpx_same_file(p->file(), path)) return true;
    return false;
}

bool load_ref_file(KVTraceFuncEntry& fe, KVPXObj* obj) {
    if (obj->value().empty()) {
        obj->setRefState(-1);
        return false;
    }
    // Set first, so that lookups during the load do not start it again.
    obj->setRefState(1);
    const std::string text = obj->value();
    KVPXObj* owner = obj->fileOwner();
    const std::string path = kvpx_linked_path(owner ? owner->file() : std::string(), text);
    {
        KVPXEventsSuppressed quiet;  // the reference text is no value of the tree
        obj->setValue(std::string());
    }
    kvpx_state().refs[obj->oid()] = KVPXRefEntry{text, path};
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s;path=%s", obj->oid().c_str(), path.c_str());

    if (leads_back(obj, path)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Reference loop, not followed: oid=%s;file=%s",
                 obj->oid().c_str(), path.c_str());
        obj->setRefState(-1);
        return false;
    }
    int rc;
    {
        ErrorKept kept;
        LoadVarsScope vars(obj);
        rc = KVPXObj::loadFile(path.c_str());
    }
    if (rc == XERR_OK) return true;
    obj->setRefState(-1);
    return false;
}

}  // namespace

std::string expand_load_vars(const std::string& text) {
    const LoadVars& vars = kvpx_state().loadVars;
    if (vars.empty() || text.find('$') == std::string::npos) return text;
    std::string out = text;
    size_t from = 0;
    for (int pass = 0; pass < 100; ++pass) {
        const size_t dollar = out.find('$', from);
        if (dollar == std::string::npos || dollar + 1 >= out.size() || out[dollar + 1] != '(')
            break;
        const size_t close = out.find(')', dollar + 2);
        if (close == std::string::npos || close == dollar + 2) break;
        LoadVars::const_iterator it = vars.find(out.substr(dollar + 2, close - dollar - 2));
        if (it != vars.end() && !it->second.empty()) {
            out.replace(dollar, close - dollar + 1, it->second);
            from = 0;
        } else {
            from = dollar + 1;
        }
    }
    return out;
}

bool kvpx_load_ref(KVPXObj* obj) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::loadRef", __LINE__);
    bool ok = false;
    try {
        ok = load_ref_file(fe, obj);
    } catch (...) {
        obj->setRefState(-1);
    }
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%d", ok ? 1 : 0);
    fe.exitln(__LINE__);
    return ok;
}

int KVPXObj::Expand() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Expand", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid().c_str());
    if (loadRef()) return kvpt_ret(fe, __LINE__, XERR_OK);
    setError(XERR_FAIL);
    return kvpt_ret(fe, __LINE__, XERR_FAIL);
}
