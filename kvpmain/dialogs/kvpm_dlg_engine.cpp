// The dialog engine of the skin: loaded, started and tied to the thread of the
// controller's start, and released again in the reverse order.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502  // SetDllDirectoryA
#include <windows.h>

#include "kvpm_dlg.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMDLG");

namespace {

const int ENGINE_TICK_MS = 50;

KVPMDialogs* s_instance = NULL;

std::string text_of(const char* s) { return s ? s : ""; }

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

KVPMDialogs* KVPMDialogs::initDialogs(KVPMCore* core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::initDialogs", __LINE__);
    if (s_instance) return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* gui = kvpx_get(NULL, "settings.gui");
    KVPXObj* skin = gui ? kvpx_get_ref(gui, "skin") : NULL;
    if (!skin) {
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Skin is not found.");
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    }
    HMODULE engine = load_engine(skin, fe);
    if (!engine) return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
    s_instance = new KVPMDialogs(core, engine);
    return kvpt_ret(fe, __LINE__, s_instance);
}

void KVPMDialogs::destroyDialogs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::destroyDialogs", __LINE__);
    delete s_instance;
    s_instance = NULL;
    fe.exitln(__LINE__);
}

KVPMDialogs* KVPMDialogs::instance() { return s_instance; }

KVPMDialogs::KVPMDialogs(KVPMCore* core, HMODULE engine) : engine(engine), hook(NULL), core(core) {
    if (kvpd_api.kvpd_add_hook) kvpd_api.kvpd_add_hook(on_kvpd_msg, &hook);
}

KVPMDialogs::~KVPMDialogs() {
    if (kvpd_api.kvpd_release_hook) kvpd_api.kvpd_release_hook(hook);
    // Destroys the dialogs still open; the hook no longer hears of them.
    if (kvpd_api.kvpd_exit) kvpd_api.kvpd_exit();
    // The table first: another thread may be about to call an entry.
    kvpd_unbind_module();
    free_module(&engine);
    if (s_instance == this) s_instance = NULL;
}

int __stdcall KVPMDialogs::on_kvpd_msg(int hDlg, int ev, int pdata) { return 0; }

void KVPMDialogs::main_loop() { kvpd_main(0, 0, 0); }

bool KVPMDialogs::openUrl(const std::string& url) {
    // The address is not traced: a value named "url" is kept enciphered.
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::openUrl", __LINE__);
    const bool opened =
        !url.empty() && kvpd_api.kvpd_open_url && kvpd_api.kvpd_open_url(url.c_str()) == KVPD_OK;
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%s", opened ? KVLT_TRUE : KVLT_FALSE);
    fe.exitln(__LINE__);
    return opened;
}
