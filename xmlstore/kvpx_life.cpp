// Start and stop of the store: the counted init and exit, the root, new objects.
#include "kvpx_obj.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

KVPXObj* KVPXObj::get_root() { return kvpx_state().root; }

int KVPXObj::Init() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Init", __LINE__);
    resetError();
    KVPXState& s = kvpx_state();
    ++s.initCount;
    if (!s.root) {
        s.root = new KVPXObj("", "");
        s.root->setFlag(XF_ROOT, true);
    }
    raiseEv(XEV_INIT, NULL);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

int KVPXObj::Exit() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Exit", __LINE__);
    resetError();
    KVPXState& s = kvpx_state();
    if (!s.root) {
        setError(XERR_NONE);
        return kvpt_ret(fe, __LINE__, XERR_NONE);
    }
    raiseEv(XEV_EXIT, NULL);
    if (s.initCount > 0) --s.initCount;
    if (s.initCount > 0) return kvpt_ret(fe, __LINE__, XERR_OK);

    // Hooks, callbacks, the encrypted sets and the id counter stay; everything that
    // belongs to the tree goes with it, so that the next init starts afresh.
    KVPXObj* old = s.root;
    s.root = NULL;
    delete old;
    s.includes.clear();
    s.refs.clear();
    s.fileParts.clear();
    s.loadVars.clear();
    s.loading.clear();
    s.env.clear();
    std::string().swap(s.resultText);
    std::string().swap(s.xmlOut);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

KVPXObj* KVPXObj::createObj(const char* name, const char* type) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::createObj", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "name=%s;type=%s", name ? name : "", type ? type : "");
    if (!get_root()) {
        setError(XERR_NOINIT);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    KVPXObj* obj = new KVPXObj(name ? name : "", type ? type : "");
    raiseEv(XEV_CREATED, obj);
    return kvpt_ret(fe, __LINE__, obj);
}
