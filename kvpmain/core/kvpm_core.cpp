/*
 * Runs the phone controller's life cycle around a single core object. coreInit binds the store
 * module and creates the core with its first client; Start loads the configuration and builds the
 * language, sound, dialog, call and phone parts; Stop takes those down and coreExit deletes the
 * core before the store goes. Incoming messages are parsed and queued for the dialogs or the
 * plugins, and clients poll for theirs with getMsg. Store changes come back through on_kvpx_msg,
 * which announces them, refreshes the parts concerned and arms a delayed save.
 */
#include "kvpm_core.h"

#include "kv_pathstr.h"
#include "kvpm_dlg.h"
#include "kvpm_encdec.h"
#include "kvpm_mask.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpm_ver.h"
#include "kvpt_guard.h"

#include <cstring>
#include <exception>

KVPT_MODULE(s_trace, "KVPMCORE");

namespace {

const char* const STORE_MODULE = "kvpxlib";
// Time between clearing the running flag and the teardown, for callers still inside the core. It
// is many times the getMsg poll step, so a waiting getMsg normally sees the flag before parts go
// away.
const unsigned STOP_GRACE_MS = 100;
const unsigned GET_MSG_POLL_MS = 5;

// NULL outside coreInit..coreExit. The core exists before Start and survives Stop, so being
// initialised and being running are separate states.
KVPMCore* s_core = NULL;
HMODULE s_store = NULL;
kvpx_hook s_store_hook = NULL;

const char* shown(const char* s) { return s ? s : "(null)"; }

// Case-sensitive and blind to the dots of an oid: "settings" matches "settings.gui" but would
// match "settingsx" too. A text shorter than the prefix does not match.
bool begins_with(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// The cipher and the secret names are registered here, before core_start loads the configuration,
// so that they are in place when values are read. The hook may be called from now on, but it turns
// events away until a core is running.
void open_store() {
    KVPXLock lock;
    kvpx_init();
    kvpx_add_hook(KVPMCore::on_kvpx_msg, &s_store_hook);
    const KVPMValueCipher cipher = value_cipher_callbacks();
    kvpx_set_encdec(cipher.encrypt, cipher.decrypt);
    for (const char* name : KVPM_SECRET_NAMES) kvpx_encrypt_name(name, 1);
}

// Unbinds before freeing, so that no bound function outlives the module's code. Used alone when
// binding failed, since kvpx_init has not run then.
void unload_store() {
    kvpx_unbind_module();
    free_module(&s_store);
}

// Once kvpx_init has run, the store is exited before it is unloaded.
void close_store() {
    {
        // The inner block ends the store lock before the module behind it is unbound.
        KVPXLock lock;
        kvpx_exit();
    }
    unload_store();
}

// Runs one shut-down step; an exception ends that step only.
template <class Step>
void stop_step(KVTraceFuncEntry& fe, const char* what, Step step) {
    kvpt_guard(fe, __LINE__, (std::string("Exception while deleting ") + what).c_str(), step);
}

// The level test comes first because writing out a tree is costly. A NULL object stands for the
// whole store.
void trace_dump(KVTraceFuncEntry& fe, KVPXObj* obj, const char* begin, const char* end) {
    if (fe.level() < KVPT_LV_HIGH) return;
    fe.print(KVPT_LV_HIGH, __LINE__, "%s", begin);
    kvpx_to_xml(obj, NULL, 0);
    fe.print(KVPT_LV_HIGH, __LINE__, "%s", end);
}

}  // namespace

KVPMCore::KVPMCore() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::KVPMCore", __LINE__);
    // The plugins keep working with the processor, so it is built first and, in the destructor,
    // goes last.
    proc.reset(new KVPMProc(this));
    plugins.reset(new KVPMPlugins(proc.get()));
    fe.exitln(__LINE__);
}

KVPMCore::~KVPMCore() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::~KVPMCore", __LINE__);
    plugins.reset();  // its thread uses the processor
    proc.reset();
    // Only a log that this core opened is closed; one already active before Start is left alone.
    // The flag survives Stop, and a second Start that finds the log still active does not touch
    // it.
    if (log_opened) __kvpt_module.stop_log();
    fe.exitln(__LINE__);
}

int KVPMCore::coreInit(int mode, int* client) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::coreInit", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "mode=%d ; client=%p", mode, static_cast<void*>(client));
    KVPM_BuildText();
    // The client argument is not written in this case; the caller gets no second handle.
    if (s_core) return kvpt_ret(fe, __LINE__, KVPM_ALREADY);
    s_store = LoadLibraryA(STORE_MODULE);
    if (!s_store) {
        fe.print(KVPT_LV_ERROR, __LINE__, "XML engine module is not found");
        return kvpt_ret(fe, __LINE__, KVPM_ERR_FAIL);
    }
    if (kvpx_bind_module(s_store) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "XML engine loading failed");
        unload_store();
        return kvpt_ret(fe, __LINE__, KVPM_ERR_FAIL);
    }
    // Stays NULL unless a client was really added, which makes it the single test of success after
    // the try block.
    KVPMHook* hook = NULL;
    try {
        open_store();
        s_core = new KVPMCore();
        hook = s_core->plugins->addClient(mode);
        // The client handle is the hook's address as an integer; getMsg, addHook and releaseHook
        // take it back as `client`.
        if (client) *client = static_cast<int>(reinterpret_cast<intptr_t>(hook));
    } catch (...) {
        // Also covers an exception thrown after the hook was assigned, so both kinds of failure
        // share the cleanup below.
        hook = NULL;
    }
    if (!hook) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Can not init main plugin module");
        // s_core is still NULL if the store or the constructor threw, and deleting NULL does
        // nothing. The core goes before the store it uses.
        delete s_core;
        s_core = NULL;
        close_store();
        return kvpt_ret(fe, __LINE__, KVPM_ERR_FAIL);
    }
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}

int KVPMCore::coreExit() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::coreExit", __LINE__);
    if (!s_core) return kvpt_ret(fe, __LINE__, KVPM_ALREADY);
    // Deleting alone would skip the ordered teardown and the final save, both of which core_stop
    // does while the store is still bound.
    if (s_core->running) s_core->core_stop();
    delete s_core;
    s_core = NULL;
    close_store();
    return kvpt_ret(fe, __LINE__, KVPM_ERR_FAIL);
}

int KVPMCore::Start(const char* root_dir, const char* config_file, const char* log_file) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::Start", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "root_dir=%s ; config_file=%s ; log_file=%s", shown(root_dir),
             shown(config_file), shown(log_file));
    KVPMCore* core = s_core;
    if (!core) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
    if (core->running) return kvpt_ret(fe, __LINE__, KVPM_ALREADY);
    const int r = core->core_start(root_dir, config_file, log_file);
    core->running = (r == 0);
    KVPM_TRACE_LOG(fe, KVPT_LV_INFO, KVLT_TAG_INFO, "Phone core is started.");
    // With dialogs, Start blocks here until their loop returns; without them it returns at once.
    // The result is held in r, so the core is not touched after the loop.
    if (core->dialogs) core->dialogs->main_loop();
    return kvpt_ret(fe, __LINE__, r);
}

// Builds the running parts under the store lock. A missing skin, configuration, language or sound
// schema is logged and start-up goes on, so the result is 0 even then.
int KVPMCore::core_start(const char* root_dir, const char* config_file, const char* log_file) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::core_start", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    // Set before any expansion, because the log and configuration paths may be written in terms of
    // it.
    kvpx_set_env("rootDir", root_dir);
    if (log_file && !__kvpt_module.log_active()) {
        const std::string log_path = text_of(kvpx_expand_val(log_file));
        log_opened = __kvpt_module.start_log(log_path.c_str(), false);
    }
    KVPM_TraceVersion();
    const std::string config = text_of(kvpx_expand_val(config_file));
    KVPM_TRACE_LOG(fe, KVPT_LV_INFO, KVLT_TAG_INFO, "Config file = %s", config.c_str());
    // The load gets the path as passed in; the expanded copy above serves the trace only.
    if (kvpx_load(config_file) != 0)
        KVPM_TRACE_LOG(fe, KVPT_LV_WARN, KVLT_TAG_WARN, "Loading code : %d", kvpx_error());
    trace_dump(fe, NULL, "BEGIN KVPX DUMP", "END KVPX DUMP");

    // settings.gui.skin holds a reference, so the skin object itself is reached through
    // kvpx_get_ref.
    KVPXObj* gui = kvpx_get(NULL, "settings.gui");
    if (!gui) {
        KVPM_TRACE_LOG(fe, KVPT_LV_INFO, KVLT_TAG_INFO, "Graphical skin is not found.");
    } else if (KVPXObj* skin = kvpx_get_ref(gui, "skin")) {
        load_skin(skin);
        trace_dump(fe, skin, "BEGIN SKIN DUMP", "END SKIN DUMP");
    }

    lang.reset(new KVPMLang(this));
    if (!lang->LoadLanguage())
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Could not load language strings.");
    sounds.reset(new KVPMSounds(this));
    sounds->RefreshSchemas();
    if (!sounds->LoadSchema())
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Could not load sounds.");
    dialogs = KVPMDialogs::initDialogs(this);
    calls.reset(new KVPMCalls(this));
    // Before the phone core starts: its worker and the store hook need a running core.
    running = true;
    iax.reset(new KVPMIax(this));
    if (!iax->Start())
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "IAX lib is not started completely.");
    // Until this exists armAutoSave returns false, so start-up itself schedules no save. The timer
    // keeps a pointer to the running flag and must therefore end before the core does.
    save_timer.reset(new KVPMSaveTimer(&running));
    return kvpt_ret(fe, __LINE__, 0);
}

// Publishes the skin's folder as env.skinDir, then loads the files the skin lists. The folder has
// to be set first, as texts can name it through expansion.
void KVPMCore::load_skin(KVPXObj* skin) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::load_skin", __LINE__);
    kvpx_expand(skin, NULL);
    KVPXObj* env = kvpx_get(NULL, "env");
    if (!env && (env = kvpx_create("env", NULL)) != NULL) kvpx_add(NULL, NULL, env);
    if (env) {
        // The entry is created only when missing, but its value is overwritten on every load, so a
        // second Start with another skin gets the right folder.
        if (!kvpx_get(env, "skinDir")) {
            if (KVPXObj* dir = kvpx_create("skinDir", NULL)) kvpx_add(env, NULL, dir);
        }
        const std::string folder = get_file_dir(text_of(kvpx_obj_file(skin, NULL)), 0);
        kvpx_set_val(env, "skinDir", folder.c_str());
    }
    KVPXObj* files = kvpx_get(skin, "files");
    if (!files) {
        fe.print(KVPT_LV_WARN, __LINE__, "No files should be loaded for skin?");
        fe.exitln(__LINE__);
        return;
    }
    // A file that fails to load does not stop the ones after it.
    for (int i = 0; i < kvpx_get_count(files, NULL); ++i) {
        const std::string path = text_of(kvpx_get_path(kvpx_get_idx(files, i), NULL));
        kvpx_load(path.c_str());
    }
    fe.exitln(__LINE__);
}

int KVPMCore::Stop() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::Stop", __LINE__);
    KVPMCore* core = s_core;
    if (!core || !core->running) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
    core->core_stop();
    KVPM_TRACE_LOG(fe, KVPT_LV_INFO, KVLT_TAG_INFO, "Phone core is stopped.");
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}

int KVPMCore::core_stop() {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::core_stop", __LINE__);
    // Cleared first: from here getMsg and inMsg answer that nothing is running, and store events
    // are ignored, so the teardown below triggers no refreshes or messages through the hook.
    running = false;
    Sleep(STOP_GRACE_MS);
    // Each step on its own: a failed one must not leave a later worker running.
    stop_step(fe, "auto-save timer", [this] { save_timer.reset(); });
    // The pointer is cleared before the destruction, so code that tests it finds no dialogs rather
    // than half-destroyed ones.
    stop_step(fe, "dialogs", [this] {
        dialogs = nullptr;
        KVPMDialogs::destroyDialogs();
    });
    stop_step(fe, "phone core", [this] { iax.reset(); });
    // Moved out first, so `calls` is already empty while cleanup runs.
    stop_step(fe, "call model", [this] {
        std::unique_ptr<KVPMCalls> gone(std::move(calls));
        if (gone) gone->cleanup();
    });
    stop_step(fe, "sounds", [this] { sounds.reset(); });
    stop_step(fe, "languages", [this] { lang.reset(); });
    {
        // Saved last, when the parts above have made their final changes. This also catches
        // changes whose auto-save was still pending when the timer was dropped.
        KVPXLock lock;
        kvpx_save(NULL);
    }
    return kvpt_ret(fe, __LINE__, 0);
}

// Polls the client's queue. A timeout of 0 means one try, INFINITE means until a message comes or
// the core stops, and other values limit the wait. The core is looked up again on each pass
// because it may stop or go away during the sleep.
int KVPMCore::getMsg(int client, unsigned timeout_ms, const char** text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::getMsg", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; timeout=%u", client, timeout_ms);
    const bool timed = timeout_ms != 0 && timeout_ms != INFINITE;
    const DWORD start = timed ? GetTickCount() : 0;
    for (;;) {
        KVPMCore* core = s_core;
        if (!core || !core->running) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
        const int r = core->plugins->getMsg(client, text);
        if (timeout_ms == 0 || r != KVPM_NOMSG) return kvpt_ret(fe, __LINE__, r);
        Sleep(GET_MSG_POLL_MS);
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms. The test follows the sleep, so even a 1 ms timeout costs one poll step,
        // and a message arriving during the last sleep waits for the next call.
        if (timed && GetTickCount() - start >= timeout_ms) return kvpt_ret(fe, __LINE__, KVPM_NOMSG);
    }
}

// Needs an initialised core but not a running one, so hooks can be in place before Start. On
// success `out` gets the function itself, which is what releaseHook expects.
int KVPMCore::addHook(int client, kvpm_hook fn, kvpm_hook* out) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::addHook", __LINE__);
    if (!s_core) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
    const int r = s_core->plugins->addHook(client, fn);
    if (r == KVPM_OK && out) *out = fn;
    return kvpt_ret(fe, __LINE__, r);
}

int KVPMCore::releaseHook(int client, kvpm_hook fn) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::releaseHook", __LINE__);
    if (!s_core) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
    return kvpt_ret(fe, __LINE__, s_core->plugins->releaseHook(client, fn));
}

int KVPMCore::inMsg(int from_type, int from_handle, const char* text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::inMsg", __LINE__);
    // Masking is done only when the line will be printed, and the raw text never goes into this
    // trace.
    if (fe.level() >= KVPT_LV_HIGH)
        fe.print(KVPT_LV_HIGH, __LINE__, "msg=%s ; from_type=%d ; from_handle=%d",
                 kvpm_mask_text(text).c_str(), from_type, from_handle);
    KVPMCore* core = s_core;
    if (!core || !core->running) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOTRUNNING);
    // A request from a client that does not exist is never processed.
    if (from_type == KVPM_MT_HOOK && !core->plugins->hasClient(from_handle))
        return kvpt_ret(fe, __LINE__, KVPM_ERR_NOCLIENT);
    std::unique_ptr<KVPMMessage> msg(KVPMProc::parseMsg(text));
    if (!msg) return kvpt_ret(fe, __LINE__, KVPM_ERR_BADMSG);
    // Type and sender come from the arguments and replace whatever parsing left in them.
    msg->type = static_cast<uint32_t>(from_type);
    msg->sender = static_cast<uint32_t>(from_handle);
    // Dialogs are asked first; a message they do not claim, or any message when there are none,
    // goes to the plugins.
    const bool queued = core->dialogs && core->dialogs->isDlgMsg(msg.get())
                            ? core->dialogs->addInMsg(msg.get())
                            : core->plugins->putMsg(msg.get());
    if (!queued) return kvpt_ret(fe, __LINE__, KVPM_ERR_FAIL);
    // Once queued, the message belongs to its queue. On the earlier returns the unique_ptr still
    // owns it and frees it.
    msg.release();
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}

bool KVPMCore::raiseChangeObj(const std::string& oid, int kind) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::raiseChangeObj", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; kind=%d", oid.c_str(), kind);
    if (!proc) return kvpt_ret(fe, __LINE__, false);
    KVPMMessage msg;
    msg.type = KVPM_MT_ALL;
    msg.code = KVPM_MSG_OBJ_CHANGED;
    msg.params.push_back(oid);
    msg.params.push_back(int_to_str(kind));
    return kvpt_ret(fe, __LINE__, proc->postMsg(&msg));
}

// False without a timer or when one is already armed, so a burst of changes shares one save: with
// 15000 ms, changes at 0, 5 and 14 s are all written at about 15 s.
bool KVPMCore::armAutoSave(unsigned ms) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::armAutoSave", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "ms=%u", ms);
    return kvpt_ret(fe, __LINE__, save_timer && save_timer->arm(ms));
}

// Called by the store for its events. Gives -1 while no core runs and 0 otherwise, even for an
// unknown event or a failed handler; exceptions are caught here so that none unwinds into the
// store's code.
int __stdcall KVPMCore::on_kvpx_msg(int xev, KVPXObj* obj, int reserved, void* pdata) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::on_kvpx_msg", __LINE__);
    KVPMCore* core = s_core;
    if (!core || !core->running) return kvpt_ret(fe, __LINE__, -1);
    fe.print(KVPT_LV_LOW, __LINE__, "KVPX Msg: xev=%d ; obj=%d ; pdata=%p", xev,
             static_cast<int>(reinterpret_cast<intptr_t>(obj)), pdata);
    try {
        switch (xev) {
        case XEV_ADDED: core->on_obj_changed(obj, KVPM_CHANGE_ADDED); break;
        case XEV_CHANGED: core->on_obj_changed(obj, KVPM_CHANGE_VALUE); break;
        case XEV_DELETED: core->on_obj_changed(obj, KVPM_CHANGE_DELETED); break;
        case XEV_CLEARED: core->on_obj_changed(obj, KVPM_CHANGE_CLEARED); break;
        // Known events that need no action; listing them keeps them out of the warning below.
        case XEV_INIT: case XEV_EXIT: case XEV_CREATED: case 8: break;
        default:
            fe.print(KVPT_LV_WARN, __LINE__, "Unknown KVPX Event: xev=%d ; obj=%d ; pdata=%p", xev,
                     static_cast<int>(reinterpret_cast<intptr_t>(obj)), pdata);
        }
    } catch (...) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Exception in store event %d", xev);
    }
    return kvpt_ret(fe, __LINE__, 0);
}

void KVPMCore::on_obj_changed(KVPXObj* obj, int kind) {
    KVTraceFuncEntry fe(&s_trace, "KVPMCore::on_obj_changed", __LINE__);
    std::string oid;
    {
        // The oid is copied while the lock is held, and the lock taken here is left before
        // messages and reloads begin.
        KVPXLock lock;
        oid = text_of(kvpx_obj_oid(obj, NULL));
    }
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; kind=%d", oid.c_str(), kind);
    // An object without an oid cannot be named to clients, so it is neither announced nor saved
    // for.
    if (oid.empty()) {
        fe.exitln(__LINE__);
        return;
    }
    raiseChangeObj(oid, kind);
    // Deleted and cleared objects are announced and saved but refresh nothing.
    if (kind == KVPM_CHANGE_ADDED || kind == KVPM_CHANGE_VALUE) {
        // These two oids are matched whole and without regard to case, and reload just their own
        // part instead of causing the wide settings refresh below.
        if (_stricmp(oid.c_str(), "settings.core.language") == 0) {
            if (lang) lang->LoadLanguage();
        } else if (_stricmp(oid.c_str(), "settings.core.sound.schema") == 0) {
            if (sounds) sounds->LoadSchema();
        } else if (running) {
            // For example, settings.gui.zoom gives 0x17 (language, schema, options, tray bar), an
            // oid under voip gives 0xC (options with force), and address.book gives 0, which
            // refreshes nothing.
            int mask = 0;
            if (begins_with(oid, "settings"))
                mask = KVPM_REFRESH_LANGUAGE | KVPM_REFRESH_SCHEMA | KVPM_REFRESH_OPTIONS |
                       KVPM_REFRESH_TRAYBAR;
            // An edited account registers again without a restart.
            if (begins_with(oid, "voip")) mask |= KVPM_REFRESH_OPTIONS | KVPM_REFRESH_FORCE;
            if (mask && dialogs)
                dialogs->RefreshSettings(mask);
            else if (mask)
                apply_refresh(mask);
        }
    }
    // Changes of the dialogs and the current calls are not kept across a restart.
    if (!begins_with(oid, "dialogs") && !begins_with(oid, "calls.active"))
        armAutoSave(KVPM_AUTO_SAVE_MS);
    fe.exitln(__LINE__);
}

// Without dialogs a settings refresh is applied at once.
void KVPMCore::apply_refresh(int bits) {
    // FORCE has no effect without OPTIONS: 0xC calls apply_options(true), while 0x17 reloads
    // language and sounds and calls apply_options(false). The tray bar bit is ignored here, as
    // there are no dialogs.
    if ((bits & KVPM_REFRESH_LANGUAGE) && lang) lang->LoadLanguage();
    if ((bits & KVPM_REFRESH_SCHEMA) && sounds) sounds->LoadSchema();
    if ((bits & KVPM_REFRESH_OPTIONS) && iax) iax->apply_options((bits & KVPM_REFRESH_FORCE) != 0);
}
