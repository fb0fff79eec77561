// The engine's events, the incoming queue served at the main dialog's tick, the
// dialogs' outgoing queues served at their own ticks, and the refresh bits.
#include "kvpm_dlg.h"

#include "kvpm_core.h"
#include "kvpm_dlg_common.h"
#include "kvpm_mask.h"
#include "kvpm_proc.h"
#include "kvpm_trace.h"
#include "kvpt_guard.h"

// Turns the engine's callbacks into work on the dialog records and carries messages both ways.
// on_kvpd_msg stops whatever is thrown and hands the event to on_event, which picks the handler.
// Messages for this side wait in in_msgs until the main dialog ticks; texts for a dialog wait in
// its record's out_msgs until that dialog ticks. Both queues, the records and the pending refresh
// bits are shared under `lock`; the code that serves the queues swaps their content out first and
// then works on it without the lock.
KVPT_MODULE(s_trace, "KVPMDLG");

int __stdcall KVPMDialogs::on_kvpd_msg(int hDlg, int ev, int pdata) {
    KVPMDialogs* self = instance();
    // Ticks recur for as long as a dialog lives, so they take a path of their own that writes no
    // trace entry.
    if (ev == KVPD_EV_TICK) {
        if (!self) return -1;
        // Called from the engine's window procedure: nothing may escape.
        try {
            self->on_event(hDlg, ev, pdata);
        } catch (...) {
        }
        return 0;
    }
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::on_kvpd_msg", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "KVPD Event : hDlg=%d ; ev=%d ; pdata=%p", hDlg, ev,
             reinterpret_cast<void*>(static_cast<intptr_t>(pdata)));
    if (!self) return kvpt_ret(fe, __LINE__, -1);
    kvpt_guard(fe, __LINE__, "Exception in dialog event", [&] { self->on_event(hDlg, ev, pdata); });
    return kvpt_ret(fe, __LINE__, 0);
}

void KVPMDialogs::on_event(int hDlg, int ev, int pdata) {
    switch (ev) {
    case KVPD_EV_TICK:
        // Settings and incoming messages come before send_out_msg, so a reply queued for the main
        // dialog here still leaves in the same tick.
        if (hDlg == main_dlg) {
            apply_settings();
            process_in_msgs();
        }
        send_out_msg(hDlg);
        break;
    case KVPD_EV_MESSAGE:
        // pdata is the address of the message text carried in an int, which needs a build with
        // 32-bit pointers.
        KVPMCore::inMsg(KVPM_MT_DIALOG, hDlg, reinterpret_cast<const char*>(static_cast<intptr_t>(pdata)));
        break;
    case KVPD_EV_DESTROYED: on_dialog_destroy(hDlg); break;
    case KVPD_EV_STATE:
    case KVPD_EV_MINIMIZED: check_dlg_state(hDlg); break;
    case KVPD_EV_SHOWN:
    case KVPD_EV_RESTORED:
        // Must come before store_dlg_pos: that one refreshes rec->state through update_dlg_info
        // without posting a message, and the change would then no longer be seen here.
        check_dlg_state(hDlg);
        // The main dialog is left out so that it gets no show command in answer to its own show
        // event.
        if (hDlg == main_dlg) do_group_cmd(KVPD_CMD_SHOW, true);
        store_dlg_pos(hDlg);
        break;
    // Known events that need no work; listed so that they do not reach the warning below.
    case 3:
    case KVPD_EV_CREATED:
    case KVPD_EV_RESIZED:
    case KVPD_EV_MOVED: break;
    default: {
        KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::on_kvpd_msg", __LINE__);
        fe.print(KVPT_LV_WARN, __LINE__, "Unknown KVPD event : hDlg=%d ; ev=%d ; pdata=%p", hDlg, ev,
                 reinterpret_cast<void*>(static_cast<intptr_t>(pdata)));
        fe.exitln(__LINE__);
    }
    }
}

bool KVPMDialogs::isDlgMsg(const KVPMMessage* msg) const {
    if (!msg) return false;
    const unsigned code = msg->code;
    // The listed codes count whatever the message's type, the window update only when it comes
    // from a dialog. So 383 and 389 are accepted, 384 is not.
    return (code >= 320 && code <= 383) || code == 389 || code == 8 ||
           (code == KVPM_MSG_UPDATE_WINDOW && msg->type == KVPM_MT_DIALOG);
}

bool KVPMDialogs::addInMsg(KVPMMessage* msg) {
    if (!msg) return true;
    // Carried out at once on the calling thread and deleted here; the other messages go to
    // in_msgs. Either way the caller must not use msg afterwards.
    if (msg->code == KVPM_MSG_UPDATE_WINDOW) {
        if (!msg->params.empty()) update_window(static_cast<int>(msg->sender), msg->params.at(0));
        delete msg;
        return true;
    }
    KVLock guard(&lock);
    in_msgs.push(msg);
    return true;
}

bool KVPMDialogs::update_window(int hDlg, const std::string& text) {
    // Any other text is accepted without a call to the engine.
    if (!same_text(text, UPDATE_DLG)) return true;
    return kvpd_call(kvpd_api.kvpd_update, hDlg) == KVPD_OK;
}

void KVPMDialogs::process_in_msgs() {
    KVPMMsgList taken;
    {
        KVLock guard(&lock);
        // Handlers run without the lock; what they queue meanwhile waits for the main dialog's
        // next tick.
        in_msgs.swap(taken);
    }
    KVPMProc* proc = core ? core->proc.get() : NULL;
    if (!proc) return;
    for (KVPMMessage* msg : taken) proc->processMsg(msg);
}

bool KVPMDialogs::addOutMsg(unsigned hDlg, unsigned code, const std::string& text) {
    KVLock guard(&lock);
    for (auto& item : dialogs) {
        KVPMDlgInfo& rec = item.second;
        // A dialog addressed by its id gets the text without being asked whether it admits the
        // code; id 0 means each dialog that admits it. The result is true even when no dialog took
        // the text.
        if (static_cast<unsigned>(rec.hDlg) == hDlg) rec.out_msgs.push_back(text);
        else if (hDlg == 0 && rec.admits(code)) rec.out_msgs.push_back(text);
    }
    return true;
}

void KVPMDialogs::send_out_msg(int hDlg) {
    KVVector<std::string> texts;
    {
        KVLock guard(&lock);
        KVPMDlgInfo* rec = by_hdlg(hDlg);
        if (!rec) return;
        rec->out_msgs.swap(texts);
    }
    for (const std::string& text : texts) {
        const int r = kvpd_call(kvpd_api.kvpd_send_msg, hDlg, text.c_str());
        // A text the engine refuses is traced and dropped, not queued again, and the next one is
        // still sent.
        if (r == KVPD_OK) continue;
        KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::send_out_msg", __LINE__);
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not send message to dialog : hDlg=%d ; ret=%d", hDlg, r);
        if (fe.level() >= KVPT_LV_HIGH)
            fe.print(KVPT_LV_HIGH, __LINE__, "Message dump : %s", kvpm_mask_text(text.c_str()).c_str());
        fe.exitln(__LINE__);
    }
}

void KVPMDialogs::RefreshSettings(int bits) {
    KVLock guard(&lock);
    // Calls between two ticks add up: an options bit from one and a force bit from another are
    // applied together as one forced refresh.
    pending |= bits;
}

void KVPMDialogs::apply_settings() {
    int bits = 0;
    {
        KVLock guard(&lock);
        bits = pending;
        pending = 0;
    }
    if (bits == 0 || !core) return;
    if ((bits & KVPM_REFRESH_LANGUAGE) && core->lang) core->lang->LoadLanguage();
    if ((bits & KVPM_REFRESH_SCHEMA) && core->sounds) core->sounds->LoadSchema();
    if ((bits & KVPM_REFRESH_OPTIONS) && core->iax) core->iax->apply_options((bits & KVPM_REFRESH_FORCE) != 0);
    if (bits & KVPM_REFRESH_TRAYBAR) {
        KVPXLock store;
        KVPXObj* gui = kvpx_get(NULL, "settings.gui");
        int style = 0;
        // The present style is read first so that only the tray bit changes.
        if (gui && kvpd_call(kvpd_api.kvpd_get_style, main_dlg, &style) == KVPD_OK) {
            if (dec_of(gui, "traybar") != 0) style |= KVPD_STYLE_TRAY;
            else style &= ~KVPD_STYLE_TRAY;
            kvpd_call(kvpd_api.kvpd_set_style, main_dlg, style);
        }
    }
}

int KVPMDialogs::dlg_state(int bits) {
    // The order decides: covered wins over hidden, and hidden over minimized. Iconic without
    // visible gives hidden, iconic with visible gives minimized.
    if (bits & KVPD_STATE_COVERED) return KVPM_DLGSTATE_COVERED;
    if (!(bits & KVPD_STATE_VISIBLE)) return KVPM_DLGSTATE_HIDDEN;
    if (bits & KVPD_STATE_ICONIC) return KVPM_DLGSTATE_MINIMIZED;
    return KVPM_DLGSTATE_SHOWN;
}

void KVPMDialogs::check_dlg_state(int hDlg) {
    KVLock guard(&lock);
    KVPMDlgInfo* rec = by_hdlg(hDlg);
    if (!rec) return;
    int bits = 0;
    if (kvpd_call(kvpd_api.kvpd_get_state, hDlg, &bits) != KVPD_OK) return;
    const int s = dlg_state(bits);
    // Several events can report the same state; only a change is posted to the dialog.
    if (s == rec->state) return;
    rec->state = s;
    KVPMMessage msg;
    msg.code = KVPM_MSG_DLG_STATE;
    msg.params.push_back(rec->oid);
    msg.params.push_back(int_to_str(s));
    post_to_dialog(hDlg, msg);
}

void KVPMDialogs::post_to_dialog(int hDlg, KVPMMessage& msg) {
    // hDlg must not be 0, which addOutMsg would take as a broadcast.
    msg.type = KVPM_MT_DIALOG;
    msg.sender = static_cast<uint32_t>(hDlg);
    // Straight into the queue: the routing would drop it while the core starts.
    addOutMsg(msg.sender, msg.code, KVPMProc::formatMsg(&msg));
}

void KVPMDialogs::send_update_request(int hDlg, const std::string& text) {
    KVPMMessage msg;
    msg.code = KVPM_MSG_UPDATE_REQUEST;
    msg.params.push_back(text);
    post_to_dialog(hDlg, msg);
}

void KVPMDialogs::on_dialog_destroy(int hDlg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::on_dialog_destroy", __LINE__);
    // Needs the record and the tree object, so it runs before both are removed.
    store_dlg_pos(hDlg);
    const std::string oid = getDlgOid(hDlg);
    if (oid.empty()) {
        fe.exitln(__LINE__);
        return;
    }
    {
        KVLock guard(&lock);
        // For the main dialog, the missing record is what tells main_loop to release the engine.
        // The lock ends here, before the store lock is taken: initDialogs takes the store first,
        // and the opposite nesting could deadlock.
        dialogs.erase(oid);
    }
    KVPXLock store;
    KVPXEventsOff quiet;
    kvpx_del(NULL, oid.c_str());
    fe.exitln(__LINE__);
}
