// The probe window: WM_COPYDATA in, the variable's value back to the asker.
#include "control/kvmp_probe.h"

#include <string>

#include "com/kvmp_com.h"
#include "kvpmovie.h"
#include "movie/kvmp_player.h"

namespace {

// Answers requests for the movie's variables through a hidden window, whose handle hangs as a
// property on the control's top-level window. `place` makes the hidden window on first need and
// sets the property; `proc` takes the probe from the window's user data and hands WM_COPYDATA to
// `answer`, which sends the value back before the request returns. `root_` is non-NULL just while
// the property was set by this probe, and `leave` resets it.
const char kClassName[] = "KvpMoviePlayerProbe";
// The asker waits in SendMessage; a hung one must not stop the movie's thread.
const UINT kAnswerMs = 2000;
ATOM g_class = 0;

}  // namespace

KVMPProbe::~KVMPProbe() {
    // Must come before the window is closed: `leave` compares the property with `wnd_`.
    leave();
    kvmp_close_message_window(&wnd_);
}

void KVMPProbe::unregister_class() { kvmp_unregister_class(kClassName, &g_class); }

void KVMPProbe::place(HWND site_window) {
    HWND root = site_window ? GetAncestor(site_window, GA_ROOT) : nullptr;
    if (!root || root == root_) return;
    leave();
    if (!wnd_) wnd_ = kvmp_message_window(kClassName, &g_class, proc, this);
    // `root_` stays NULL when the property cannot be set, so the next `place` tries again.
    if (wnd_ && SetPropA(root, KVPMOVIE_PROBE_PROP, wnd_)) root_ = root;
}

void KVMPProbe::leave() {
    // Another probe may have put its own window under the same name; that one stays.
    if (root_ && wnd_ && GetPropA(root_, KVPMOVIE_PROBE_PROP) == wnd_) RemovePropA(root_, KVPMOVIE_PROBE_PROP);
    root_ = nullptr;
}

bool KVMPProbe::answer(HWND asker, const COPYDATASTRUCT* request) const {
    if (!request || request->dwData != KVPMOVIE_PROBE_GETVAR || !IsWindow(asker)) return false;
    // The length comes from cbData, as the name needs no terminator.
    const std::string name(static_cast<const char*>(request->lpData), request->lpData ? request->cbData : 0);
    const std::string value = player_->var(name);
    COPYDATASTRUCT reply = {};
    reply.dwData = KVPMOVIE_PROBE_VALUE;
    reply.cbData = static_cast<DWORD>(value.size());
    reply.lpData = const_cast<char*>(value.data());
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(asker, WM_COPYDATA, reinterpret_cast<WPARAM>(wnd_), reinterpret_cast<LPARAM>(&reply),
                        SMTO_ABORTIFHUNG, kAnswerMs, &ignored);
    return true;
}

LRESULT CALLBACK KVMPProbe::proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return kvmp_guard_wnd([&]() -> LRESULT {
        auto* self = reinterpret_cast<KVMPProbe*>(GetWindowLongPtrA(wnd, GWLP_USERDATA));
        if (msg == WM_COPYDATA)
            return self && self->answer(reinterpret_cast<HWND>(wparam),
                                        reinterpret_cast<const COPYDATASTRUCT*>(lparam));
        return DefWindowProcA(wnd, msg, wparam, lparam);
    });
}
