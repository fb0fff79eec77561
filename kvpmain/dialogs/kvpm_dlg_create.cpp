// Live dialogs made from the skin's templates: the record read from the dialog
// object, the engine dialog created from it, and requests 320 and 321.
#include "kvpm_dlg.h"

#include <algorithm>

#include "kvpm_dlg_common.h"
#include "kvpm_proc.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMDLG");

namespace {

// Distance that a restored window keeps from the desktop's right and bottom edges.
const int SCREEN_MARGIN = 50;
// A window may begin up to 20 pixels left of the desktop: -15 is kept, -35 becomes -20.
const int LEFT_OVERHANG = 20;

std::string text_msg(uint32_t code, std::initializer_list<std::string> params) {
    KVPMMessage msg;
    msg.code = code;
    for (const std::string& p : params) msg.params.push_back(p);
    return KVPMProc::formatMsg(&msg);
}

// Any nonzero number or "true" in any case counts: "1" and "TRUE" pass, while "0", "yes" and an
// empty text do not.
bool is_true_text(const std::string& text) { return str_to_int(text) != 0 || same_text(text, "true"); }

}  // namespace

// Overwrites the record from the object's keys, with missing numbers read as 0. It leaves oid,
// owner and hDlg alone; create_dlg sets those.
void KVPMDialogs::read_record(KVPMDlgInfo& rec, KVPXObj* obj) {
    rec.align = dec_of(obj, "align");
    rec.uuid = text_of(kvpx_obj_val(obj, "uuid"));
    rec.main = dec_of(obj, "options.main") != 0;
    rec.noF4 = dec_of(obj, "options.noF4") != 0;
    rec.mode = dec_of(obj, "options.mode");
    rec.type = dec_of(obj, "options.type");
    rec.state = dec_of(obj, "options.state");
    rec.align = dec_of(obj, "options.align");
    rec.color = hex_of(obj, "options.color");
    rec.timeout = dec_of(obj, "options.timeout");
    rec.itype = dec_of(obj, "options.itype");
    rec.trans_mode = dec_of(obj, "options.trans.mode");
    rec.trans_alpha = dec_of(obj, "options.trans.alpha");
    rec.trans_color = hex_of(obj, "options.trans.color");
    rec.draw_nocache = dec_of(obj, "options.draw.nocache");
    rec.draw_nosmooth = dec_of(obj, "options.draw.nosmooth");
    rec.draw_maxfps = dec_of(obj, "options.draw.maxfps");
    // A missing hint colour has to differ from black, which is 0, so these three keys use the
    // helper that gives -1.
    rec.hint_txcolor = hex_or_default(obj, "options.hint.txcolor");
    rec.hint_bdcolor = hex_or_default(obj, "options.hint.bdcolor");
    rec.hint_bgcolor = hex_or_default(obj, "options.hint.bgcolor");
    rec.hint_timeout = dec_of(obj, "options.hint.timeout");
    if (rec.hint_timeout == 0) rec.hint_timeout = 5000;
    rec.base_width = dec_of(obj, "base_sz.width");
    rec.base_height = dec_of(obj, "base_sz.height");
    rec.cur_left = dec_of(obj, "cur_rect.left");
    rec.cur_top = dec_of(obj, "cur_rect.top");
    rec.cur_width = dec_of(obj, "cur_rect.width");
    rec.cur_height = dec_of(obj, "cur_rect.height");

    int w = 0, h = 0;
    // The saved place is corrected only when the engine reports the desktop size. With 1920 by
    // 1080, a left of 2500 becomes 1870 and a top of 1060 becomes 1030, while a negative top
    // becomes 0. The lower bound is applied last, so it wins on a very small desktop.
    if (kvpd_call(kvpd_api.kvpd_get_screen_sz, &w, &h) == KVPD_OK) {
        rec.cur_left = std::max(std::min(rec.cur_left, w - SCREEN_MARGIN), -LEFT_OVERHANG);
        rec.cur_top = std::max(std::min(rec.cur_top, h - SCREEN_MARGIN), 0);
    }

    // create_dlg may hand in a record that already existed for this oid, so old queue texts and
    // filter codes are dropped first.
    rec.out_msgs.clear();
    rec.msg_filter.clear();
    if (KVPXObj* codes = kvpx_get(obj, "messages")) {
        const int count = kvpx_get_count(codes, NULL);
        for (int i = 0; i < count; ++i) {
            const int code = str_to_int(text_of(kvpx_obj_val(kvpx_get_idx(codes, i), NULL)));
            // Entries that read as 0 are left out. If none remain, the filter is empty and admits
            // lets every broadcast through.
            if (code != 0) rec.msg_filter.push_back(code);
        }
    }
}

int KVPMDialogs::style_of(const KVPMDlgInfo& rec) {
    int style = 0;
    // The main dialog gets the application window bit whatever its type, and it alone can get the
    // tray bit.
    if (rec.main) {
        style |= KVPD_STYLE_MAIN | KVPD_STYLE_APPWND;
        if (dec_of(kvpx_get(NULL, "settings.gui"), "traybar") != 0) style |= KVPD_STYLE_TRAY;
    }
    if (rec.type == 1) style |= KVPD_STYLE_APPWND;
    else if (rec.type == 2) style |= KVPD_STYLE_TYPE2;
    else if (rec.type == 3) style |= KVPD_STYLE_POPUP;
    if (rec.mode == 3) style |= KVPD_STYLE_MODAL;
    if (rec.draw_nocache) style |= KVPD_STYLE_NODEFER;
    if (rec.draw_nosmooth) style |= KVPD_STYLE_NOBUFFER;
    if (rec.noF4) style |= KVPD_STYLE_NOALTF4;
    style |= trans_style(rec.trans_mode);
    // Only 11 to 254 sets the bit: 10 and 255 do not. create_dlg passes the value to
    // kvpd_set_alpha either way.
    if (rec.trans_alpha >= 11 && rec.trans_alpha <= 254) style |= KVPD_STYLE_ALPHA;
    return style;
}

// Stores the record under the object's oid, lets the engine fill in hDlg, queues the first
// messages, sets the looks and shows the dialog last. Both callers attach obj beforehand, and an
// object without an oid gives NULL with nothing stored. On NULL the object still exists, and
// create_attached deletes it.
KVPMDlgInfo* KVPMDialogs::create_dlg(const std::string& ref, int owner_hDlg, KVPXObj* obj) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::create_dlg", __LINE__);
    const std::string oid = text_of(kvpx_obj_oid(obj, NULL));
    if (oid.empty()) return kvpt_ret(fe, __LINE__, static_cast<KVPMDlgInfo*>(NULL));
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s ; ref=%s", oid.c_str(), ref.c_str());
    // The reference stays valid when other records are added to the map, but not once this one is
    // erased.
    KVPMDlgInfo& rec = dialogs[oid];
    rec.oid = oid;
    read_record(rec, obj);
    rec.owner = owner_hDlg;
    const int style = style_of(rec);
    const std::string big_icon = text_of(kvpx_get_path(obj, "icons.big"));
    const std::string small_icon = text_of(kvpx_get_path(obj, "icons.small"));
    const std::string movie = text_of(kvpx_get_path(obj, "source"));
    const std::string title = text_of(kvpx_expand_val(text_of(kvpx_obj_val(obj, "name.value")).c_str()));
    // Modes 2 and 3 fall back to the main dialog as owner. While there is no main dialog, main_dlg
    // is 0 and the new one stays without an owner.
    if ((rec.mode == 2 || rec.mode == 3) && rec.owner == 0) rec.owner = main_dlg;

    rec.hDlg = 0;
    if (kvpd_call(kvpd_api.kvpd_create, rec.owner, style, big_icon.c_str(), small_icon.c_str(),
                  title.c_str(), movie.c_str(), &rec.hDlg) != KVPD_OK) {
        fe.print(KVPT_LV_LOW, __LINE__, "kvpd_create failed : oid=%s", oid.c_str());
        // Without this the map would keep a record that has no engine dialog behind it.
        dialogs.erase(oid);
        return kvpt_ret(fe, __LINE__, static_cast<KVPMDlgInfo*>(NULL));
    }
    const int id = rec.hDlg;
    if (rec.draw_maxfps) kvpd_call(kvpd_api.kvpd_set_maxfps, id, rec.draw_maxfps);

    // These two go in first, so they stand ahead of the init and created messages in the dialog's
    // queue.
    if (__kvpt_module.log_active()) rec.out_msgs.push_back(text_msg(KVPM_MSG_LOG_ACTIVE, {}));
    if (__kvpt_module.trace_active()) rec.out_msgs.push_back(text_msg(KVPM_MSG_TRACE_ACTIVE, {}));
    const std::string param = text_of(kvpx_obj_val(obj, "param"));
    // makeDlg writes param, type and mode into the object before coming here, so this XML already
    // carries them.
    const std::string xml = text_of(kvpx_to_xml(obj, NULL, -1));
    rec.out_msgs.push_back(text_msg(KVPM_MSG_DLG_INIT, {oid, ref, param, xml}));
    rec.out_msgs.push_back(text_msg(KVPM_MSG_DLG_CREATED, {oid, ref}));

    kvpd_call(kvpd_api.kvpd_set_bkcolor, id, rec.color);
    kvpd_call(kvpd_api.kvpd_set_tcolor, id, rec.trans_color);
    kvpd_call(kvpd_api.kvpd_set_alpha, id, rec.trans_alpha);
    kvpd_call(kvpd_api.kvpd_set_hint_colors, id, rec.hint_txcolor, rec.hint_bgcolor, rec.hint_bdcolor);
    const bool popup = rec.type == 3;
    // A popup keeps its base size; others follow the zoom. A base width of 333 at zoom 150 gives
    // 499, the half pixel being cut off.
    kvpd_call(kvpd_api.kvpd_set_sz, id, popup ? rec.base_width : zoomed(rec.base_width, zoom),
              popup ? rec.base_height : zoomed(rec.base_height, zoom));
    // Only left and top are used here. A current width or height of 0 leaves the placing to the
    // engine.
    if (!popup && rec.cur_width != 0 && rec.cur_height != 0)
        kvpd_call(kvpd_api.kvpd_set_pos, id, rec.cur_left, rec.cur_top);
    // The engine's events on showing reach the hook now and find the record.
    const int state = rec.state;
    // From the first show command on, only these copies and id are used: an event handled during
    // that call may change or remove the record, and rec would then dangle.
    const int trans_mode = rec.trans_mode;
    const int timeout = rec.timeout;
    if (state != 0) kvpd_call(kvpd_api.kvpd_do_command, id, KVPD_CMD_SHOW);
    // States 2 and 3 are shown first and then get their second command; a state such as 4 is only
    // shown.
    if (state == 2) kvpd_call(kvpd_api.kvpd_do_command, id, KVPD_CMD_MINIMIZE);
    if (state == 3) kvpd_call(kvpd_api.kvpd_do_command, id, KVPD_CMD_MAXIMIZE);
    if (trans_mode == 1) send_update_request(id, UPDATE_DLG);
    if (timeout != 0) kvpd_call(kvpd_api.kvpd_close, id, timeout);
    // The fresh lookup gives NULL when the record went away during showing, and create_attached
    // then treats that as a failure.
    return kvpt_ret(fe, __LINE__, by_hdlg(id));
}

// An itype of 1 allows several dialogs with one uuid; any other value, including a missing one
// read as 0, allows one. True tells the caller to stop, and both requests then return false
// because nothing new was made.
bool KVPMDialogs::activate_single(int itype, const std::string& uuid) {
    if (itype == 1) return false;
    KVPMDlgInfo* open = by_uuid(uuid);
    if (!open) return false;
    kvpd_call(kvpd_api.kvpd_do_command, open->hDlg, KVPD_CMD_ACTIVATE);
    return true;
}

bool KVPMDialogs::create_attached(const std::string& ref, const std::string& uuid, int owner,
                                  KVPXObj* obj, KVTraceFuncEntry& fe) {
    if (create_dlg(ref, owner, obj)) return true;
    fe.print(KVPT_LV_ERROR, __LINE__, "Could not create dialog : dlgUUID=%s ; dlgRef=%s", uuid.c_str(),
             ref.c_str());
    // The object already sits in the root array by now, so it is deleted through the store, and
    // callers must not use it afterwards.
    kvpx_del(obj, NULL);
    return false;
}

bool KVPMDialogs::makeDlg(const std::string& ref, const std::string& uuid, const std::string& type,
                          const std::string& mode, const std::string& owner_oid, const std::string& show,
                          const std::string& param) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::makeDlg", __LINE__);
    // The store lock comes before the dialog lock, as in the other request; taking them the other
    // way round could deadlock with a thread that follows this order.
    KVPXLock store;
    KVPXEventsOff quiet;
    KVLock guard(&lock);
    KVPXObj* templates = skin_dialogs();
    KVPXObj* tmpl = templates ? kvpx_find(templates, "uuid", uuid.c_str(), 0) : NULL;
    if (!tmpl) return kvpt_ret(fe, __LINE__, false);
    if (activate_single(dec_of(tmpl, "options.itype"), uuid)) return kvpt_ret(fe, __LINE__, false);
    // Until it is attached the clone is deleted on every way out.
    KVPXDetached clone(kvpx_clone(tmpl, "0"));
    KVPXObj* root = root_dialogs(false);
    if (!clone || !root) return kvpt_ret(fe, __LINE__, false);
    // A template without this key gets one on the clone, so the value set next has a place.
    // create_dlg later sends it in the init message.
    if (!kvpx_get(clone.get(), "param")) {
        KVPXDetached made(kvpx_create("param", NULL));
        made.attachTo(clone.get());
    }
    kvpx_set_val(clone.get(), "param", param.c_str());
    // The pointer is taken before attaching, because a successful attachTo passes the object from
    // clone to the root array.
    KVPXObj* obj = clone.get();
    if (!clone.attachTo(root)) return kvpt_ret(fe, __LINE__, false);
    int owner = 0;
    // An unknown owner oid is no error: owner stays 0, and create_dlg applies its fallback for
    // modes 2 and 3.
    if (!owner_oid.empty())
        if (KVPMDlgInfo* rec = by_oid(owner_oid)) owner = rec->hDlg;
    // A text that reads as 0 keeps the template's value, so a request cannot reset type or mode to
    // 0.
    if (str_to_int(type) != 0) kvpx_set_val(obj, "options.type", type.c_str());
    if (str_to_int(mode) != 0) kvpx_set_val(obj, "options.mode", mode.c_str());
    if (!create_attached(ref, uuid, owner, obj, fe)) return kvpt_ret(fe, __LINE__, false);
    KVPMDlgInfo* rec = by_oid(text_of(kvpx_obj_oid(obj, NULL)));
    // A nonzero state was already shown by create_dlg, so the show flag matters only for a dialog
    // that starts hidden.
    if (rec && is_true_text(show) && rec->state == 0)
        kvpd_call(kvpd_api.kvpd_do_command, rec->hDlg, KVPD_CMD_SHOW);
    return kvpt_ret(fe, __LINE__, true);
}

// Here the XML is the dialog itself, so no template is looked up. Type, mode, owner and param come
// from its own keys, and it is shown only when options.state is nonzero.
bool KVPMDialogs::makeDlgEx(const std::string& ref, const std::string& xml) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::makeDlgEx", __LINE__);
    KVPXLock store;
    KVPXEventsOff quiet;
    KVLock guard(&lock);
    KVPXDetached made(kvpx_to_obj(xml.c_str()));
    if (!made) return kvpt_ret(fe, __LINE__, false);
    const std::string uuid = text_of(kvpx_obj_val(made.get(), "uuid"));
    if (activate_single(dec_of(made.get(), "options.itype"), uuid)) return kvpt_ret(fe, __LINE__, false);
    KVPXObj* root = root_dialogs(false);
    KVPXObj* obj = made.get();
    // If either step fails, made still owns the parsed object and deletes it on return.
    if (!root || !made.attachTo(root)) return kvpt_ret(fe, __LINE__, false);
    int owner = 0;
    const std::string owner_oid = text_of(kvpx_obj_val(obj, "owner"));
    if (!owner_oid.empty())
        if (KVPMDlgInfo* rec = by_oid(owner_oid)) owner = rec->hDlg;
    return kvpt_ret(fe, __LINE__, create_attached(ref, uuid, owner, obj, fe));
}
