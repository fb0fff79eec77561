// Dialog requests 322 to 334, the lookups between dialog objects and engine ids,
// and the dialogs' places written into the tree and into the skin.
#include "kvpm_dlg.h"

#include "kvpm_dlg_common.h"
#include "kvpm_proc.h"
#include "kvpm_trace.h"

// Carries out requests on dialogs named by oid: the oid is turned into an engine id through the
// records, and the engine is called with that id. Id 0 stands for an unknown dialog and ends the
// request with false. Sizes, places and states flow back through update_dlg_info, from the engine
// into the record and then into the tree, and store_dlg_pos copies the place on into the skin. The
// records are guarded by `lock`, which is released before the store lock is taken.
KVPT_MODULE(s_trace, "KVPMDLG");

namespace {

// In the order of values[0] to values[3] in update_dlg_info; the two must change together.
const char* const RECT_KEYS[] = {"cur_rect.left", "cur_rect.top", "cur_rect.width", "cur_rect.height"};

// Engine command of request 322's command, 0 for none.
int dlg_engine_cmd(int command) {
    // Indexed by the command itself, so the rows must follow the numeric order of the KVPM_DLGCMD_
    // values. The range test below keeps other numbers from reading outside the table.
    static const int table[] = {0,
                                KVPD_CMD_SHOW,
                                KVPD_CMD_HIDE,
                                KVPD_CMD_ENABLE,
                                KVPD_CMD_DISABLE,
                                KVPD_CMD_MINIMIZE,
                                KVPD_CMD_RESTORE,
                                KVPD_CMD_DESTROY,
                                KVPD_CMD_ACTIVATE};
    return command >= KVPM_DLGCMD_SHOW && command <= KVPM_DLGCMD_ACTIVATE ? table[command] : 0;
}

// Engine command of request 331's command, 0 for none.
int app_engine_cmd(int command) {
    static const int table[] = {0, KVPD_CMD_SHOW, KVPD_CMD_HIDE, KVPD_CMD_MINIMIZE, KVPD_CMD_RESTORE,
                                KVPD_CMD_DESTROY};
    // Closing the application means destroying its dialogs.
    return command >= KVPM_APPCMD_SHOW && command <= KVPM_APPCMD_CLOSE ? table[command] : 0;
}

}  // namespace

// The caller holds `lock` for as long as it uses the pointer, since on_dialog_destroy erases
// records from the map. The same goes for by_hdlg and by_uuid.
KVPMDlgInfo* KVPMDialogs::by_oid(const std::string& oid) {
    Records::iterator it = dialogs.find(oid);
    return it == dialogs.end() ? NULL : &it->second;
}

KVPMDlgInfo* KVPMDialogs::by_hdlg(int hDlg) {
    for (auto& item : dialogs)
        if (item.second.hDlg == hDlg) return &item.second;
    return NULL;
}

// When several records carry the same uuid, the first in map order is returned.
KVPMDlgInfo* KVPMDialogs::by_uuid(const std::string& uuid) {
    for (auto& item : dialogs)
        if (same_text(item.second.uuid, uuid)) return &item.second;
    return NULL;
}

int KVPMDialogs::getDlgId(const std::string& oid) {
    KVLock guard(&lock);
    KVPMDlgInfo* rec = by_oid(oid);
    return rec ? rec->hDlg : 0;
}

std::string KVPMDialogs::getDlgOid(int hDlg) {
    KVLock guard(&lock);
    KVPMDlgInfo* rec = by_hdlg(hDlg);
    return rec ? rec->oid : std::string();
}

std::string KVPMDialogs::getMainDlgOid() { return getDlgOid(main_dlg); }

// Collects the ids under the lock and gives the commands after it. A command can destroy a dialog,
// whose handler erases its record, and that must not happen in the middle of a walk over the map.
void KVPMDialogs::do_group_cmd(int cmd, bool without_main) {
    KVVector<int> ids;
    {
        KVLock guard(&lock);
        for (const auto& item : dialogs) {
            const KVPMDlgInfo& rec = item.second;
            if (rec.hDlg == main_dlg) continue;
            // Dialogs of type 3 follow the group only when it is shown or destroyed.
            if (rec.type == 3 && cmd != KVPD_CMD_SHOW && cmd != KVPD_CMD_DESTROY) continue;
            ids.push_back(rec.hDlg);
        }
        // The main dialog comes last, so on a destroy the others get their command before it.
        if (!without_main) ids.push_back(main_dlg);
    }
    for (int id : ids) {
        // Stored beforehand, because store_dlg_pos skips a dialog that is already iconic.
        if (cmd == KVPD_CMD_MINIMIZE) store_dlg_pos(id);
        kvpd_call(kvpd_api.kvpd_do_command, id, cmd);
    }
}

bool KVPMDialogs::doDlgCmd(const std::string& oid, const std::string& command) {
    const int cmd = dlg_engine_cmd(str_to_int(command));
    if (cmd == 0) return false;
    const int id = getDlgId(oid);
    if (id == 0) return false;
    if (cmd == KVPD_CMD_MINIMIZE) store_dlg_pos(id);
    // The other dialogs follow the main one: minimizing it hides them, restoring it shows them,
    // and show, hide and destroy pass on unchanged. Enable, disable and activate concern the main
    // dialog alone.
    if (id == main_dlg) {
        switch (cmd) {
        case KVPD_CMD_MINIMIZE: do_group_cmd(KVPD_CMD_HIDE, true); break;
        case KVPD_CMD_RESTORE: do_group_cmd(KVPD_CMD_SHOW, true); break;
        case KVPD_CMD_SHOW:
        case KVPD_CMD_HIDE:
        case KVPD_CMD_DESTROY: do_group_cmd(cmd, true); break;
        default: break;
        }
    }
    kvpd_call(kvpd_api.kvpd_do_command, id, cmd);
    return true;
}

bool KVPMDialogs::doAppCmd(const std::string& command) {
    const int cmd = app_engine_cmd(str_to_int(command));
    if (cmd == 0) return false;
    // Here each dialog gets the command itself, so a minimize minimizes the others too, apart from
    // type 3, where doDlgCmd on the main dialog would hide them.
    do_group_cmd(cmd, false);
    return true;
}

// Has no effect: a dialog's place is the user's, or the stored one.
bool KVPMDialogs::setDlgPos(const std::string&, const std::string&, const std::string&) { return false; }

// The size goes to the engine as given, without the zoom. base_width and base_height stay as they
// are, so for types other than 3 the next change of zoom sizes the dialog from those again.
bool KVPMDialogs::setDlgSize(const std::string& oid, const std::string& width, const std::string& height) {
    const int id = getDlgId(oid);
    return id != 0 && kvpd_call(kvpd_api.kvpd_set_sz, id, str_to_int(width), str_to_int(height)) == KVPD_OK;
}

bool KVPMDialogs::moveDlg(const std::string& oid, const std::string& dx, const std::string& dy) {
    const int id = getDlgId(oid);
    return id != 0 && kvpd_call(kvpd_api.kvpd_move, id, str_to_int(dx), str_to_int(dy)) == KVPD_OK;
}

bool KVPMDialogs::setDlgHook(const std::string& oid, const std::string& on) {
    const int id = getDlgId(oid);
    return id != 0 && kvpd_call(kvpd_api.kvpd_set_mhook, id, str_to_int(on) != 0 ? 1 : 0) == KVPD_OK;
}

bool KVPMDialogs::hideHint(const std::string& oid) {
    const int id = getDlgId(oid);
    return id != 0 && kvpd_call(kvpd_api.kvpd_hide_hint, id) == KVPD_OK;
}

bool KVPMDialogs::updateDlg(const std::string& oid) {
    const int id = getDlgId(oid);
    if (id == 0) return false;
    int style = 0;
    // A dialog without the region style, or whose style cannot be read, is updated directly below.
    if (kvpd_call(kvpd_api.kvpd_get_style, id, &style) == KVPD_OK && (style & KVPD_STYLE_REGION)) {
        // The movie answers with message 7, which asks the engine for the update.
        send_update_request(id, UPDATE_DLG);
        return true;
    }
    return kvpd_call(kvpd_api.kvpd_update, id) == KVPD_OK;
}

bool KVPMDialogs::setDlgTrans(const std::string& oid, const std::string& mode, const std::string& key) {
    const int id = getDlgId(oid);
    if (id == 0) return false;
    const int m = str_to_int(mode);
    const COLORREF color = hex_color(key);
    int style = 0;
    if (kvpd_call(kvpd_api.kvpd_get_style, id, &style) != KVPD_OK) return false;
    // The mode's bits are added to those already set. A failed read or write of the style ends the
    // request before the color is touched.
    style |= trans_style(m);
    if (kvpd_call(kvpd_api.kvpd_set_style, id, style) != KVPD_OK) return false;
    return kvpd_call(kvpd_api.kvpd_set_tcolor, id, color) == KVPD_OK;
}

bool KVPMDialogs::setDlgAlpha(const std::string& oid, const std::string& alpha) {
    KVLock guard(&lock);
    KVPMDlgInfo* rec = by_oid(oid);
    if (!rec) return false;
    const int a = str_to_int(alpha);
    int style = 0;
    if (kvpd_call(kvpd_api.kvpd_get_style, rec->hDlg, &style) != KVPD_OK) return false;
    // Only 11 to 254 count as translucent. At 128 the region bit gives way to the alpha bit; at
    // 255, or at 5, the alpha bit goes and the style of the record's own transparency mode comes
    // back.
    if (a < 11 || a > 254) {
        style &= ~KVPD_STYLE_ALPHA;
        style |= trans_style(rec->trans_mode);
    } else {
        style &= ~KVPD_STYLE_REGION;
        style |= KVPD_STYLE_ALPHA;
    }
    return kvpd_call(kvpd_api.kvpd_set_style, rec->hDlg, style) == KVPD_OK &&
           kvpd_call(kvpd_api.kvpd_set_alpha, rec->hDlg, a) == KVPD_OK;
}

bool KVPMDialogs::showHint(const std::string& oid, const std::string& text, const std::string& x,
                           const std::string& y) {
    KVLock guard(&lock);
    KVPMDlgInfo* rec = by_oid(oid);
    if (!rec) return false;
    // Scaled by the zoom about the point (0, 30) of the client area.
    const int hx = zoomed(str_to_int(x), zoom);
    // With y = 130, the 100 beyond the fixed line are scaled and the 30 added back: a zoom that
    // doubles lengths gives 230.
    const int hy = zoomed(str_to_int(y) - 30, zoom) + 30;
    return kvpd_call(kvpd_api.kvpd_show_hint, rec->hDlg, hx, hy, rec->hint_timeout, 0, text.c_str()) ==
           KVPD_OK;
}

bool KVPMDialogs::sendDlgMsg(int sender, const std::string& message, const std::string& target_oid,
                             const std::string& target_uuid, const std::string& data) {
    KVLock guard(&lock);
    KVPMDlgInfo* from = by_hdlg(sender);
    // The message names its sender by oid, so an unknown sender cannot send.
    if (!from || sender == 0) return false;
    KVPMMessage msg;
    msg.code = KVPM_MSG_DLG_MESSAGE;
    msg.params.push_back(from->oid);
    msg.params.push_back(message);
    msg.params.push_back(data);
    const std::string text = KVPMProc::formatMsg(&msg);
    for (auto& item : dialogs) {
        KVPMDlgInfo& rec = item.second;
        // A sender never receives its own message. An empty target filters nothing, and with both
        // targets given a dialog must match both. With only a uuid, every other dialog of that
        // uuid that admits the code gets the text.
        if (rec.hDlg == sender) continue;
        if (!rec.admits(KVPM_MSG_DLG_MESSAGE)) continue;
        if (!target_oid.empty() && !same_text(target_oid, rec.oid)) continue;
        if (!target_uuid.empty() && !same_text(target_uuid, rec.uuid)) continue;
        rec.out_msgs.push_back(text);
    }
    return true;
}

bool KVPMDialogs::setSkinZoom(const std::string& text) {
    const int z = valid_zoom(str_to_int(text));
    {
        KVLock guard(&lock);
        // An unchanged zoom leaves the dialogs and the tree alone.
        if (z == zoom) return true;
        zoom = z;
        for (const auto& item : dialogs) {
            const KVPMDlgInfo& rec = item.second;
            // Sized from the base size and not from the current one, so rounding does not build up
            // over repeated changes.
            if (rec.type != 3)
                kvpd_call(kvpd_api.kvpd_set_sz, rec.hDlg, zoomed(rec.base_width, z), zoomed(rec.base_height, z));
            // Takes the lock a second time on this thread, which a critical section allows, and
            // adds only to a record's queue, so the walk over the map stays valid.
            if (rec.trans_mode == 1) send_update_request(rec.hDlg, UPDATE_DLG);
        }
    }
    KVPXLock store;
    KVPXEventsOff quiet;
    if (KVPXObj* gui = kvpx_get(NULL, "settings.gui")) kvpx_set_val(gui, "zoom", int_to_str(z).c_str());
    return true;
}

// Copies what the engine reports into the record, then into the tree. The values pass through a
// local array so that the record lock is free before the store lock is taken.
bool KVPMDialogs::update_dlg_info(const std::string& oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::update_dlg_info", __LINE__);
    int values[5] = {0, 0, 0, 0, 0};
    {
        KVLock guard(&lock);
        KVPMDlgInfo* rec = by_oid(oid);
        if (!rec) return kvpt_ret(fe, __LINE__, false);
        // Size and place must both be read, or the tree is left as it was.
        if (kvpd_call(kvpd_api.kvpd_get_sz, rec->hDlg, &rec->cur_width, &rec->cur_height) != KVPD_OK ||
            kvpd_call(kvpd_api.kvpd_get_pos, rec->hDlg, &rec->cur_left, &rec->cur_top) != KVPD_OK)
            return kvpt_ret(fe, __LINE__, false);
        int bits = 0;
        // A failed read keeps the former state. Nothing is posted to the dialog here, unlike in
        // check_dlg_state.
        if (kvpd_call(kvpd_api.kvpd_get_state, rec->hDlg, &bits) == KVPD_OK) rec->state = dlg_state(bits);
        values[0] = rec->cur_left;
        values[1] = rec->cur_top;
        values[2] = rec->cur_width;
        values[3] = rec->cur_height;
        values[4] = rec->state;
    }
    KVPXLock store;
    KVPXEventsOff quiet;
    KVPXObj* obj = kvpx_get(NULL, oid.c_str());
    if (!obj) return kvpt_ret(fe, __LINE__, false);
    for (int i = 0; i < 4; ++i) kvpx_set_val(obj, RECT_KEYS[i], int_to_str(values[i]).c_str());
    kvpx_set_val(obj, "options.state", int_to_str(values[4]).c_str());
    return kvpt_ret(fe, __LINE__, true);
}

bool KVPMDialogs::updateDlgInfo(const std::string& name) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::updateDlgInfo", __LINE__);
    if (!name.empty()) {
        update_dlg_info(name);
        return kvpt_ret(fe, __LINE__, true);
    }
    // An empty name means all dialogs. Their oids are copied first, because update_dlg_info takes
    // the store lock and must not do so inside the record lock.
    KVVector<std::string> oids;
    {
        KVLock guard(&lock);
        for (const auto& item : dialogs) oids.push_back(item.second.oid);
    }
    for (const std::string& oid : oids) update_dlg_info(oid);
    return kvpt_ret(fe, __LINE__, true);
}

void KVPMDialogs::store_dlg_pos(int hDlg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::store_dlg_pos", __LINE__);
    int style = 0, bits = 0;
    // Popups are not remembered, and an iconic dialog would give the place of its icon instead of
    // its own.
    if (kvpd_call(kvpd_api.kvpd_get_style, hDlg, &style) != KVPD_OK || (style & KVPD_STYLE_POPUP) ||
        kvpd_call(kvpd_api.kvpd_get_state, hDlg, &bits) != KVPD_OK || (bits & KVPD_STATE_ICONIC)) {
        fe.exitln(__LINE__);
        return;
    }
    std::string oid, uuid;
    {
        KVLock guard(&lock);
        KVPMDlgInfo* rec = by_hdlg(hDlg);
        if (!rec) {
            fe.exitln(__LINE__);
            return;
        }
        oid = rec->oid;
        uuid = rec->uuid;
    }
    // Refreshes the live object first; the loop at the end copies its values from there.
    if (!update_dlg_info(oid)) {
        fe.exitln(__LINE__);
        return;
    }
    KVPXLock store;
    KVPXEventsOff quiet;
    KVPXObj* templates = skin_dialogs();
    // The uuid links a live dialog to its template. initDialogs clones the main dialog from these
    // templates, so the next clone starts with the place stored here.
    KVPXObj* tmpl = templates ? kvpx_find(templates, "uuid", uuid.c_str(), 0) : NULL;
    KVPXObj* live = kvpx_get(NULL, oid.c_str());
    if (tmpl && live)
        for (const char* key : RECT_KEYS) kvpx_set_val(tmpl, key, text_of(kvpx_obj_val(live, key)).c_str());
    fe.exitln(__LINE__);
}
