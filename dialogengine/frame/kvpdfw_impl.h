// The engine's process-wide state: the engine thread, the dialog and hook lists,
// the id counter, the tick period and OLE. Everything but the id counter is used
// on the engine thread only, so nothing here needs a lock.
#ifndef KVPDFW_IMPL_H
#define KVPDFW_IMPL_H

#include <exception>

#include "kvpdfwin.h"
#include "kvvector.h"

class KVPDDialog;

class KVPDEngine {
public:
    // kvpd_init: 0, 1 already initialised on this thread, -1 on another thread
    // or when the player check fails.
    static int init(int tick_ms);
    // kvpd_exit on the engine thread: destroys every dialog, last first; 1.
    static int exit();
    // The message loop for one dialog (its window and children) or, with NULL,
    // for the whole thread; ends on quit, a failed get, the time-out or the count.
    static void run(HWND window, unsigned timeout_ms, unsigned max_msgs);

    // The engine is initialised and the caller is its thread.
    static bool onThread();
    // The module that holds the engine's code and resources.
    static HMODULE module();
    static int tickPeriod();

    static int addHook(kvpd_hook hook, kvpd_hook* out);
    static int releaseHook(kvpd_hook hook);
    // Calls every hook registered when the event starts, skipping hooks released
    // meanwhile.
    static void raise(int hDlg, int ev, int pdata);

    // The next dialog id: above 0, never one given out before while the counter
    // has not wrapped.
    static int nextId();
    // kvpd_create: 0 and the id when out is given; -1 when the dialog cannot
    // be made (nothing of it is left).
    static int create(int parent, int style, const char* big_icon, const char* small_icon,
                      const char* title, const char* movie, int* out);
    // A live dialog by id: the first entry with the id, when its window exists.
    static KVPDDialog* find(int hDlg);
    // The window of a live dialog, else none.
    static HWND windowOf(int hDlg);
    // The id at a place of the list; false when the index is not below the count.
    static bool idAt(unsigned index, int* hDlg);
    static int count();
    // Joins a new dialog, first deleting listed dialogs whose window is gone.
    static void join(KVPDDialog* dialog);
    static void leave(KVPDDialog* dialog);
};

// Runs the body at a boundary (export, window procedure): an exception becomes
// the failure result and a trace line.
void kvpd_trace_exception(const char* where, const char* what);
template <class R, class F>
R kvpd_guarded(const char* where, R failure, F body) {
    try {
        return body();
    } catch (const std::exception& e) {
        kvpd_trace_exception(where, e.what());
    } catch (...) {
        kvpd_trace_exception(where, "unknown exception");
    }
    return failure;
}

#endif
