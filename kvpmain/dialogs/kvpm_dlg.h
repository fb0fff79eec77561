// The dialogs of the skin: templates of the skin cloned into the root array
// "dialogs" and shown by the dialog engine, their events and message queues, and
// the dialog requests. Everything that calls the engine runs on the engine thread;
// other threads only queue (lock order: the store lock before `lock`).
#ifndef KVPM_DLG_H
#define KVPM_DLG_H

#include <string>
#include <unordered_map>

#include "kvpm_dlg_api.h"
#include "kvpm_msg.h"
#include "kvptlib.h"
#include "kvpx_client.h"
#include "kvvector.h"

class KVPMCore;

// Dialog states: the record's state and the parameter of message 2370.
#define KVPM_DLGSTATE_HIDDEN    0
#define KVPM_DLGSTATE_SHOWN     1
#define KVPM_DLGSTATE_MINIMIZED 2
#define KVPM_DLGSTATE_MAXIMIZED 3
#define KVPM_DLGSTATE_COVERED   4

// Commands of request 322.
#define KVPM_DLGCMD_SHOW     1
#define KVPM_DLGCMD_HIDE     2
#define KVPM_DLGCMD_ENABLE   3
#define KVPM_DLGCMD_DISABLE  4
#define KVPM_DLGCMD_MINIMIZE 5
#define KVPM_DLGCMD_RESTORE  6
#define KVPM_DLGCMD_CLOSE    7
#define KVPM_DLGCMD_ACTIVATE 8

// Commands of request 331, each for all dialogs.
#define KVPM_APPCMD_SHOW     1
#define KVPM_APPCMD_HIDE     2
#define KVPM_APPCMD_MINIMIZE 3
#define KVPM_APPCMD_RESTORE  4
#define KVPM_APPCMD_CLOSE    5

// The record of one live dialog, filled from its object's keys.
struct KVPMDlgInfo {
    std::string oid;
    std::string uuid;
    int hDlg = 0;
    int owner = 0;
    bool main = false;
    int type = 0;
    int mode = 0;
    int state = 0;
    int align = 0;
    COLORREF color = 0;
    int timeout = 0;
    int itype = 0;
    bool noF4 = false;
    int trans_mode = 0;
    int trans_alpha = 0;
    COLORREF trans_color = 0;
    COLORREF hint_txcolor = 0;
    COLORREF hint_bgcolor = 0;
    COLORREF hint_bdcolor = 0;
    int hint_timeout = 0;
    int base_width = 0;
    int base_height = 0;
    int cur_left = 0;
    int cur_top = 0;
    int cur_width = 0;
    int cur_height = 0;
    int draw_nocache = 0;
    int draw_nosmooth = 0;
    int draw_maxfps = 0;
    KVVector<std::string> out_msgs;
    KVVector<int> msg_filter;

    // A broadcast of this code reaches the dialog: its list holds it, or it has none.
    bool admits(unsigned code) const {
        return msg_filter.empty() || msg_filter.index_of(static_cast<int>(code)) >= 0;
    }
};

class KVPMDialogs {
public:
    // The one instance, with the engine started and the main dialog made; NULL when
    // there is one already or anything fails (traced and logged).
    static KVPMDialogs* initDialogs(KVPMCore* core);
    static void destroyDialogs();
    // The instance, NULL while there is none.
    static KVPMDialogs* instance();
    // The engine's hook: events of the dialogs, on the engine thread.
    static int __stdcall on_kvpd_msg(int hDlg, int ev, int pdata);
    static int dlg_state(int bits);

    bool isDlgMsg(const KVPMMessage* msg) const;
    // Takes ownership of the message.
    bool addInMsg(KVPMMessage* msg);
    // Queues one outgoing text; hDlg 0 is a broadcast through the dialogs' filters.
    bool addOutMsg(unsigned hDlg, unsigned code, const std::string& text);
    void RefreshSettings(int bits);
    // The engine's message loop; returns when the main dialog is gone, with the
    // engine released on its own thread.
    void main_loop();

    // Dialog requests 320 to 334.
    bool makeDlg(const std::string& ref, const std::string& uuid, const std::string& type,
                 const std::string& mode, const std::string& owner_oid, const std::string& show,
                 const std::string& param);
    bool makeDlgEx(const std::string& ref, const std::string& xml);
    bool doDlgCmd(const std::string& oid, const std::string& command);
    bool setDlgPos(const std::string& oid, const std::string& x, const std::string& y);
    bool setDlgSize(const std::string& oid, const std::string& width, const std::string& height);
    bool moveDlg(const std::string& oid, const std::string& dx, const std::string& dy);
    bool updateDlg(const std::string& oid);
    bool setDlgTrans(const std::string& oid, const std::string& mode, const std::string& key);
    bool setDlgAlpha(const std::string& oid, const std::string& alpha);
    bool sendDlgMsg(int sender, const std::string& message, const std::string& target_oid,
                    const std::string& target_uuid, const std::string& data);
    bool setSkinZoom(const std::string& zoom);
    bool doAppCmd(const std::string& command);
    bool showHint(const std::string& oid, const std::string& text, const std::string& x,
                  const std::string& y);
    bool hideHint(const std::string& oid);
    bool setDlgHook(const std::string& oid, const std::string& on);

    // Lookups between dialog objects and engine ids: 0 or "" when there is none.
    int getDlgId(const std::string& oid);
    std::string getDlgOid(int hDlg);
    std::string getMainDlgOid();
    // Position, size and state from the engine into the dialog objects; "" for all.
    bool updateDlgInfo(const std::string& name);
    bool update_dlg_info(const std::string& oid);
    // The dialog's place into its skin template, for the next dialog made from it.
    void store_dlg_pos(int hDlg);
    void do_group_cmd(int engine_cmd, bool without_main);
    void send_update_request(int hDlg, const std::string& text);
    void check_dlg_state(int hDlg);
    // Hands a web address to the engine, which opens it with the shell.
    bool openUrl(const std::string& url);

private:
    typedef std::unordered_map<std::string, KVPMDlgInfo> Records;

    // Owns the started engine from here on and registers the hook.
    KVPMDialogs(KVPMCore* core, HMODULE engine);
    // Releases the engine, deletes the dialog objects and the queues.
    ~KVPMDialogs();
    KVPMDialogs(const KVPMDialogs&) = delete;
    KVPMDialogs& operator=(const KVPMDialogs&) = delete;

    // Loads the module that the skin's engine.lib names, binds and starts it; NULL
    // (the failure traced and logged, nothing left loaded) when that fails.
    static HMODULE load_engine(KVPXObj* skin, KVTraceFuncEntry& fe);
    // The template array of the skin that settings.gui names, or NULL.
    static KVPXObj* skin_dialogs();
    // The root array "dialogs", made when `create` and missing.
    static KVPXObj* root_dialogs(bool create);

    // Hook release, engine exit and unloading; on the engine thread only.
    void release_engine();
    // From another thread while the loop runs: ends the loop and waits until the
    // engine thread has released the engine.
    bool end_loop_from_outside();

    KVPMDlgInfo* create_dlg(const std::string& ref, int owner_hDlg, KVPXObj* obj);
    void read_record(KVPMDlgInfo& rec, KVPXObj* obj);
    int style_of(const KVPMDlgInfo& rec);
    // A new dialog from an attached object; on failure the object is deleted again.
    bool create_attached(const std::string& ref, const std::string& uuid, int owner, KVPXObj* obj,
                         KVTraceFuncEntry& fe);
    // Activates the dialog of this uuid when only one may exist: true when it did.
    bool activate_single(int itype, const std::string& uuid);

    KVPMDlgInfo* by_oid(const std::string& oid);
    KVPMDlgInfo* by_hdlg(int hDlg);
    KVPMDlgInfo* by_uuid(const std::string& uuid);

    void apply_settings();
    void process_in_msgs();
    void send_out_msg(int hDlg);
    void on_dialog_destroy(int hDlg);
    bool update_window(int hDlg, const std::string& text);
    // A message to one dialog only: into its queue, whatever its filter.
    void post_to_dialog(int hDlg, KVPMMessage& msg);
    void on_event(int hDlg, int ev, int pdata);

    Records dialogs;
    HMODULE engine;
    int main_dlg = 0;
    KVPMMsgList in_msgs;
    kvpd_hook hook;
    KVPMCore* core;
    int zoom = 100;
    int pending = 0;
    CRITICAL_SECTION lock;

    DWORD engine_thread;
    volatile LONG in_loop = 0;
    volatile LONG stop_waiting = 0;
    HANDLE loop_done;  // manual-reset; set once the loop has ended and the engine is released
};

#endif
