// The test probe of a control: a hidden window that answers requests for the
// movie's variables, named by a property of the top-level window around the
// control while the control is in place.
#ifndef KVMP_PROBE_H
#define KVMP_PROBE_H

#include <windows.h>

class KVMPPlayer;

class KVMPProbe {
public:
    explicit KVMPProbe(const KVMPPlayer* player) : player_(player) {}
    ~KVMPProbe();
    KVMPProbe(const KVMPProbe&) = delete;
    KVMPProbe& operator=(const KVMPProbe&) = delete;

    // Names the probe on the top-level window of `site_window` (moving it from
    // the window it named before); nothing for a NULL window.
    void place(HWND site_window);
    // Takes the property away again, when it still names this probe.
    void leave();

    static void unregister_class();

private:
    static LRESULT CALLBACK proc(HWND wnd, UINT msg, WPARAM wparam, LPARAM lparam);
    bool answer(HWND asker, const COPYDATASTRUCT* request) const;

    const KVMPPlayer* player_;
    HWND wnd_ = nullptr;
    HWND root_ = nullptr;  // the window that holds the property
};

#endif
