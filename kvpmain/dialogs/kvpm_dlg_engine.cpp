// The dialog engine of the skin: loaded, started and tied to the thread of the
// controller's start, the main dialog made, and all of it released again in the
// reverse order.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502  // SetDllDirectoryA
#include <windows.h>

#include "kvpm_dlg.h"
#include "kvpm_dlg_common.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMDLG");

namespace {

const int ENGINE_TICK_MS = 50;
// How long a stop from another thread waits for the engine thread to let go.
const DWORD LOOP_END_WAIT_MS = 15000;
const char* const MAIN_REF = "main_dialog";

KVPMDialogs* s_instance = NULL;

// The skin names the engine without a folder: the current folder must not be
// one of the places that the name is looked up in.
void keep_current_dir_out() {
    static bool done = false;
    if (done) return;
    SetDllDirectoryA("");
    done = true;
}

}  // namespace

HMODULE KVPMDialogs::load_engine(KVPXObj* skin, KVTraceFuncEntry& fe) {
    const std::string lib = text_of(kvpx_obj_val(skin, "engine.lib"));
    keep_current_dir_out();
    HMODULE module = lib.empty() ? NULL : LoadLibraryA(lib.c_str());
    if (!module) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Invalid dialog engine : %s", lib.c_str());
        return NULL;
    }
    // Already started on this thread (1) is refused like a failed start.
    if (kvpd_bind_module(module) != 0 || !kvpd_api.kvpd_init ||
        kvpd_api.kvpd_init(ENGINE_TICK_MS) != KVPD_OK) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Could not load dialog engine : %s",
                       lib.c_str());
        kvpd_unbind_module();
        free_module(&module);
        return NULL;
    }
    return module;
}

KVPXObj* KVPMDialogs::skin_dialogs() {
    KVPXObj* gui = kvpx_get(NULL, "settings.gui");
    KVPXObj* skin = gui ? kvpx_get_ref(gui, "skin") : NULL;
    return skin ? kvpx_get(skin, "dialogs") : NULL;
}

KVPXObj* KVPMDialogs::root_dialogs(bool create) {
    KVPXObj* root = kvpx_get(NULL, "dialogs");
    if (root || !create) return root;
    KVPXDetached made(kvpx_create("dialogs", "array"));
    return made.attachTo(NULL) ? kvpx_get(NULL, "dialogs") : NULL;
}

KVPMDialogs* KVPMDialogs::initDialogs(KVPMCore* core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::initDialogs", __LINE__);
    if (s_instance) return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    KVPXLock store;
    KVPXEventsOff quiet;
    KVPXObj* gui = kvpx_get(NULL, "settings.gui");
    KVPXObj* skin = gui ? kvpx_get_ref(gui, "skin") : NULL;
    if (!skin) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Skin is not found.");
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    }
    KVPXObj* templates = kvpx_get(skin, "dialogs");
    if (!templates) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Dialogs are not found in the skin.");
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    }
    KVPXObj* main_template = kvpx_find(templates, "options.main", "1", 0);
    if (!main_template) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Main dialog is not found in the skin.");
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    }
    HMODULE module = load_engine(skin, fe);
    if (!module) return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    KVPMDialogs* made = new KVPMDialogs(core, module);
    s_instance = made;
    bool created = false;
    {
        KVLock guard(&made->lock);
        made->zoom = valid_zoom(str_to_int(text_of(kvpx_obj_val(gui, "zoom"))));
        KVPXDetached clone(kvpx_clone(main_template, "0"));
        KVPXObj* root = root_dialogs(true);
        KVPXObj* obj = clone.get();
        if (root && clone.attachTo(root)) {
            if (KVPMDlgInfo* rec = made->create_dlg(MAIN_REF, 0, obj)) {
                made->main_dlg = rec->hDlg;
                created = true;
            } else {
                kvpx_del(obj, NULL);
            }
        }
    }
    if (!created) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Could not create main dialog.");
        destroyDialogs();
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    }
    // The loop follows on this thread; a stop from elsewhere must wait for it.
    InterlockedExchange(&made->in_loop, 1);
    return kvpt_ret(fe, __LINE__, made);
}

void KVPMDialogs::destroyDialogs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::destroyDialogs", __LINE__);
    KVPMDialogs* gone = s_instance;
    if (gone && gone->engine && GetCurrentThreadId() != gone->engine_thread) {
        // The engine answers its own thread only: that thread ends the loop and lets
        // the engine go. Without it the module stays loaded rather than be unloaded
        // under the engine's windows.
        if (!gone->in_loop || !gone->end_loop_from_outside()) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Dialog engine is not released on its thread");
            kvpd_unbind_module();
            gone->engine = NULL;
        }
    }
    s_instance = NULL;
    delete gone;
    fe.exitln(__LINE__);
}

KVPMDialogs* KVPMDialogs::instance() { return s_instance; }

KVPMDialogs::KVPMDialogs(KVPMCore* core, HMODULE engine)
    : engine(engine), hook(NULL), core(core), engine_thread(GetCurrentThreadId()),
      loop_done(CreateEventA(NULL, TRUE, FALSE, NULL)) {
    InitializeCriticalSection(&lock);
    if (kvpd_api.kvpd_add_hook) kvpd_api.kvpd_add_hook(on_kvpd_msg, &hook);
}

void KVPMDialogs::release_engine() {
    if (!engine) return;
    if (kvpd_api.kvpd_release_hook) kvpd_api.kvpd_release_hook(hook);
    // Destroys the dialogs still open; the hook no longer hears of them.
    if (kvpd_api.kvpd_exit) kvpd_api.kvpd_exit();
    // The table first: another thread may be about to call an entry.
    kvpd_unbind_module();
    free_module(&engine);
}

KVPMDialogs::~KVPMDialogs() {
    release_engine();
    if (s_instance == this) s_instance = NULL;
    {
        KVPXLock store;
        KVPXEventsOff quiet;
        if (root_dialogs(false)) kvpx_del(NULL, "dialogs");
    }
    {
        KVLock guard(&lock);
        in_msgs.clear();
        dialogs.clear();
    }
    DeleteCriticalSection(&lock);
    if (loop_done) CloseHandle(loop_done);
}

void KVPMDialogs::main_loop() {
    if (GetCurrentThreadId() != engine_thread) return;
    kvpd_main(0, 0, 0);
    // Once the main dialog is gone, and when a stop on another thread waits for it,
    // this thread lets the engine go: no other thread could.
    const bool main_gone = getDlgOid(main_dlg).empty();
    if (InterlockedExchange(&stop_waiting, 0) || main_gone) release_engine();
    InterlockedExchange(&in_loop, 0);
    SetEvent(loop_done);
}

bool KVPMDialogs::end_loop_from_outside() {
    InterlockedExchange(&stop_waiting, 1);
    PostThreadMessageA(engine_thread, WM_QUIT, 0, 0);
    if (WaitForSingleObject(loop_done, LOOP_END_WAIT_MS) == WAIT_OBJECT_0) return engine == NULL;
    return false;
}

bool KVPMDialogs::openUrl(const std::string& url) {
    // The address is not traced: a value named "url" is kept enciphered.
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::openUrl", __LINE__);
    const bool opened =
        !url.empty() && kvpd_api.kvpd_open_url && kvpd_api.kvpd_open_url(url.c_str()) == KVPD_OK;
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%s", opened ? KVLT_TRUE : KVLT_FALSE);
    fe.exitln(__LINE__);
    return opened;
}
