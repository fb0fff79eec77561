// The store's environment: variables that clients set for $(name) expansion,
// and the expansion of a client's text into the shared result text.
#include "kvpx_expand.h"
#include "kvpx_obj.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

// Variables live in the shared module state, where expand_text looks a name up before it tries the
// tree. Setting, reading and clearing them needs a root and resets the error code on entry;
// expandVal does neither.
KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

bool has_name(const char* name) { return name && *name; }

}  // namespace

int KVPXObj::setEnv(const char* name, const char* val) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::setEnv", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "name=%s;val=%s", name ? name : "(null)", val ? val : "(null)");
    if (!get_root() || !has_name(name)) {
        setError(XERR_FAIL);
        return kvpt_ret(fe, __LINE__, XERR_FAIL);
    }
    KVPXState& s = kvpx_state();
    // A NULL or empty value removes the variable, so a stored one is never empty.
    if (val && *val)
        s.env[name] = val;
    else
        s.env.erase(name);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

const char* KVPXObj::getEnv(const char* name) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getEnv", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "name=%s", name ? name : "(null)");
    const KVPXState& s = kvpx_state();
    if (get_root() && has_name(name)) {
        auto var = s.env.find(name);
        // The pointer reaches into the map's own string: it goes stale once the variable is set
        // again, erased or cleared.
        if (var != s.env.end()) return kvpt_ret_text(fe, __LINE__, var->second.c_str());
    }
    setError(XERR_FAIL);
    return kvpt_ret_text(fe, __LINE__, "");
}

int KVPXObj::clearEnv() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::clearEnv", __LINE__);
    resetError();
    if (!get_root()) {
        setError(XERR_NOINIT);
        return kvpt_ret(fe, __LINE__, XERR_NOINIT);
    }
    kvpx_state().env.clear();
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

const char* KVPXObj::expandVal(const char* text) {
    std::string& result = kvpx_state().resultText;
    // The next call that fills resultText, such as getPath, overwrites this text, so callers must
    // copy what they keep.
    result = expand_text(text ? text : "");
    return result.c_str();
}
