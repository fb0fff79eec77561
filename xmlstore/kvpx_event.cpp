// Hooks and events: registration, the suppression count, and delivery to the hooks.
#include "kvpx_event.h"

#include <stdint.h>

#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

// A hook that calls the store again runs operations of its own: they must neither
// wipe the code of the operation that raised the event nor leave theirs in it.
class KVPXErrorKept {
public:
    KVPXErrorKept() : code_(kvpx_state().error) {}
    ~KVPXErrorKept() { kvpx_state().error = code_; }
    KVPXErrorKept(const KVPXErrorKept&) = delete;
    KVPXErrorKept& operator=(const KVPXErrorKept&) = delete;

private:
    int code_;
};

void remove_hook(KVVector<kvpx_hook>& hooks, kvpx_hook hook) {
    int idx = hooks.index_of(hook);
    if (idx >= 0) hooks.erase(hooks.begin() + idx);
}

}  // namespace

void kvpx_deliver_event(int xev, KVPXObj* obj, int reserved, void* pdata) {
    KVPXState& s = kvpx_state();
    if (s.eventsOff != 0 || !s.root || s.hooks.empty()) return;
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::raiseEv", __LINE__);
    KVPXErrorKept kept;
    // A hook may add or release hooks: the hooks registered now get this event.
    const KVVector<kvpx_hook> snapshot(s.hooks);
    for (const kvpx_hook& entry : snapshot) {
        try {
            entry(xev, obj, reserved, pdata);
        } catch (...) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Callback exception : %d ",
                     static_cast<int>(reinterpret_cast<intptr_t>(&entry)));
        }
    }
    fe.exitln(__LINE__);
}

int KVPXObj::addHook(kvpx_hook hook, kvpx_hook* out) {
    if (!out) return XERR_BADARG;
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::addHook", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "hook=%p", reinterpret_cast<void*>(hook));
    *out = hook;
    if (!hook) {
        setError(XERR_BADARG);
        return kvpt_ret(fe, __LINE__, XERR_BADARG);
    }
    KVVector<kvpx_hook>& hooks = kvpx_state().hooks;
    // Registered again: called once, at its latest position.
    remove_hook(hooks, hook);
    hooks.push_back(hook);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

int KVPXObj::releaseHook(kvpx_hook hook) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::releaseHook", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "hook=%p", reinterpret_cast<void*>(hook));
    if (!hook) {
        setError(XERR_FAIL);
        return kvpt_ret(fe, __LINE__, XERR_FAIL);
    }
    remove_hook(kvpx_state().hooks, hook);
    return kvpt_ret(fe, __LINE__, XERR_OK);
}

// Keeps the error code: the loader switches events off and on around a load
// whose code its caller reads afterwards.
int KVPXObj::enableEv(int enable) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::enableEv", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "enable=%d", enable);
    int& count = kvpx_state().eventsOff;
    if (enable == 0)
        ++count;
    else if (count > 0)
        --count;
    else
        count = 0;
    return kvpt_ret(fe, __LINE__, XERR_OK);
}
