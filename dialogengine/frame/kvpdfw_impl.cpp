/*
 * Holds the engine's shared state and runs dialogs from creation to teardown. init builds the
 * dialog and hook lists and records the calling thread, onThread compares later callers with that
 * thread, and exit takes everything down again. create makes a dialog and hands out its id, find
 * turns an id back into a live dialog, and join and leave keep the list current. Events reach the
 * registered hooks through raise. The two list pointers double as the sign that the engine is
 * initialised, so functions that use the lists test the pointers first.
 */
#include "kvpdfw_impl.h"

#include <memory>

#include "flash_dlg.h"
#include "kvpdfw_dlg.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "KVPDFWIMPL");

namespace {

const int DEFAULT_TICK_MS = 50;

// 0 means no engine thread; onThread then fails for every caller.
DWORD s_thread = 0;
std::unique_ptr<KVVector<KVPDDialog*>> s_dialogs;
std::unique_ptr<KVVector<kvpd_hook>> s_hooks;
volatile LONG s_counter = 0;
int s_tick_ms = DEFAULT_TICK_MS;
HRESULT s_ole = E_FAIL;

// S_OK and S_FALSE both mean that the engine's OleInitialize counted.
bool ole_ours() { return s_ole == S_OK || s_ole == S_FALSE; }

// Runs in create's catch block and in join's sweep, so a throwing release must not escape and cut
// the clean-up short.
void delete_dialog(KVPDDialog* dialog) {
    try {
        if (dialog) dialog->release();
    } catch (...) {
    }
}

// Destroys the window of a dialog already off the list (the dialog deletes
// itself with it), or deletes a dialog that has no window.
void end_dialog(KVPDDialog* dialog) {
    // Caught per dialog, so that one that throws does not keep exit from ending the rest.
    try {
        if (dialog->alive())
            dialog->destroy();
        else
            dialog->release();
    } catch (...) {
    }
}

}  // namespace

void kvpd_trace_exception(const char* where, const char* what) {
    KVTraceFuncEntry fe(&s_trace, where, __LINE__);
    fe.print(KVPT_LV_ERROR, __LINE__, "Exception : %s", what);
}

int KVPDEngine::init(int tick_ms) {
    if (s_dialogs) return s_thread == GetCurrentThreadId() ? KVPD_REFUSED : KVPD_ERR_FAIL;
    // s_ole survives an init that fails at the player check, so a retry does not initialise OLE
    // twice and the single OleUninitialize in exit balances it.
    if (!ole_ours()) s_ole = OleInitialize(NULL);
    // Fails before the lists exist, so init may simply be called again.
    if (!CheckShockwaveFlashVersion(NULL)) return KVPD_ERR_FAIL;
    if (tick_ms) s_tick_ms = tick_ms;
    s_dialogs.reset(new KVVector<KVPDDialog*>());
    s_hooks.reset(new KVVector<kvpd_hook>());
    s_thread = GetCurrentThreadId();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE);
    return KVPD_OK;
}

int KVPDEngine::exit() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    // From here on every export refuses, also those called while dialogs go.
    s_thread = 0;
    while (s_dialogs && !s_dialogs->empty()) {
        // Read afresh in each round and popped before it is ended: ending a dialog may change the
        // list, and the loop shrinks whatever happens.
        KVPDDialog* last = s_dialogs->back();
        s_dialogs->pop_back();
        end_dialog(last);
    }
    // The hooks go only after the dialogs, because raise needs them for events raised during
    // destruction.
    s_hooks.reset();
    s_dialogs.reset();
    s_tick_ms = DEFAULT_TICK_MS;
    if (ole_ours()) OleUninitialize();
    s_ole = E_FAIL;
    return KVPD_REFUSED;
}

void KVPDEngine::run(HWND window, unsigned timeout_ms, unsigned max_msgs) {
    const DWORD start = timeout_ms ? GetTickCount() : 0;
    MSG msg;
    // -1 (a window that is gone, a bad filter) ends the loop as the quit does.
    while (GetMessage(&msg, window, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms. The test runs only after a message was dispatched.
        if (timeout_ms && GetTickCount() - start > timeout_ms) return;
        // 0 means no limit and is never decremented; 1 returns after the first message.
        if (max_msgs && --max_msgs == 0) return;
    }
}

bool KVPDEngine::onThread() { return s_thread != 0 && s_thread == GetCurrentThreadId(); }

HMODULE KVPDEngine::module() {
    HMODULE mod = NULL;
    // The reference count stays unchanged, so callers must not free the handle.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&KVPDEngine::module), &mod);
    return mod;
}

int KVPDEngine::tickPeriod() { return s_tick_ms; }

int KVPDEngine::addHook(kvpd_hook hook, kvpd_hook* out) {
    if (!s_hooks) {
        *out = NULL;
        return KVPD_ERR_FAIL;
    }
    // Registered once; the last registration fixes the place.
    const int at = s_hooks->index_of(hook);
    if (at >= 0) s_hooks->erase(s_hooks->begin() + at);
    s_hooks->push_back(hook);
    *out = hook;
    return KVPD_OK;
}

int KVPDEngine::releaseHook(kvpd_hook hook) {
    if (!s_hooks) return KVPD_ERR_FAIL;
    const int at = s_hooks->index_of(hook);
    if (at >= 0) s_hooks->erase(s_hooks->begin() + at);
    return KVPD_OK;
}

void KVPDEngine::raise(int hDlg, int ev, int pdata) {
    if (!s_hooks) return;
    // A hook may add or release hooks, or end the engine: walk a copy and ask
    // the live list before each call.
    const KVVector<kvpd_hook> hooks(*s_hooks);
    for (kvpd_hook hook : hooks) {
        if (!s_hooks || s_hooks->index_of(hook) < 0) continue;
        hook(hDlg, ev, pdata);
    }
}

int KVPDEngine::nextId() {
    LONG id;
    // 0 is skipped because callers use it for "no dialog". exit leaves the counter alone, so ids
    // keep rising over a new init.
    do {
        id = InterlockedIncrement(&s_counter);
    } while (id == 0);
    return static_cast<int>(id);
}

KVPDDialog* KVPDEngine::find(int hDlg) {
    if (!s_dialogs) return NULL;
    for (KVPDDialog* dialog : *s_dialogs)
        if (dialog->id() == hDlg) return dialog->alive() ? dialog : NULL;
    return NULL;
}

HWND KVPDEngine::windowOf(int hDlg) {
    KVPDDialog* dialog = find(hDlg);
    return dialog ? dialog->window() : NULL;
}

int KVPDEngine::create(int parent, int style, const char* big_icon, const char* small_icon,
                       const char* title, const char* movie, int* out) {
    KVPDDialog* dialog = NULL;
    bool made = false;
    try {
        dialog = kvpd_new_dialog(style, big_icon, small_icon, title, movie);
        // In use while its window is made: nothing deletes it meanwhile.
        KVPDDialog::Use use(*dialog);
        // Parent 0 or an unknown id gives NULL here, and the dialog gets no owner.
        made = dialog->create(windowOf(parent));
        if (!made) dialog->release();
    } catch (...) {
        if (!made) delete_dialog(dialog);
        return KVPD_ERR_FAIL;
    }
    if (!made) return KVPD_ERR_FAIL;
    if (out) *out = dialog->id();
    return KVPD_OK;
}

bool KVPDEngine::idAt(unsigned index, int* hDlg) {
    if (!s_dialogs || index >= s_dialogs->size()) return false;
    *hDlg = s_dialogs->at(index)->id();
    return true;
}

int KVPDEngine::count() { return s_dialogs ? static_cast<int>(s_dialogs->size()) : 0; }

void KVPDEngine::join(KVPDDialog* dialog) {
    if (!s_dialogs) return;
    // The index moves only past entries that stay: erasing place 1 of three brings the third to
    // place 1, which is looked at next.
    for (uint32_t i = 0; i < s_dialogs->size();) {
        KVPDDialog* listed = s_dialogs->at(i);
        if (listed->alive() || listed->busy()) {
            ++i;
            continue;
        }
        // Off the list before it is deleted, so the list never holds a freed pointer.
        s_dialogs->erase(s_dialogs->begin() + i);
        delete_dialog(listed);
    }
    s_dialogs->push_back(dialog);
}

void KVPDEngine::leave(KVPDDialog* dialog) {
    if (!s_dialogs) return;
    // exit and join take a dialog off the list before ending it, so not finding it here is normal.
    const int at = s_dialogs->index_of(dialog);
    if (at >= 0) s_dialogs->erase(s_dialogs->begin() + at);
}
