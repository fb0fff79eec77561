// The dialogs of the skin. The dialog engine is loaded and started from the skin;
// the skin's dialogs are not made yet, so the operations below do nothing.
#ifndef KVPM_DLG_H
#define KVPM_DLG_H

#include <string>

#include "kvpm_dlg_api.h"
#include "kvptlib.h"
#include "kvpx_client.h"

class KVPMCore;
struct KVPMMessage;

class KVPMDialogs {
public:
    // The one instance with the started engine; NULL when there is one already or
    // the engine could not be started.
    static KVPMDialogs* initDialogs(KVPMCore* core);
    static void destroyDialogs();
    // The instance, NULL while there is none.
    static KVPMDialogs* instance();
    // The engine's hook: events of the dialogs, on the engine thread.
    static int __stdcall on_kvpd_msg(int hDlg, int ev, int pdata);

    bool isDlgMsg(const KVPMMessage* msg) const;
    // Takes ownership of the message.
    bool addInMsg(KVPMMessage* msg);
    void addOutMsg(unsigned sender, unsigned code, const std::string& text);
    void RefreshSettings(int bits);
    // The engine's message loop; returns when the main dialog is gone.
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
    bool sendDlgMsg(int hDlg, const std::string& message, const std::string& target_oid,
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
    // Hands a web address to the engine, which opens it with the shell.
    bool openUrl(const std::string& url);

private:
    // Owns the started engine from here on and registers the hook.
    KVPMDialogs(KVPMCore* core, HMODULE engine);
    // Releases the hook, ends the engine and unloads it.
    ~KVPMDialogs();
    KVPMDialogs(const KVPMDialogs&) = delete;
    KVPMDialogs& operator=(const KVPMDialogs&) = delete;

    // Loads the module that the skin's engine.lib names, binds and starts it; NULL
    // (the failure traced and logged, nothing left loaded) when that fails.
    static HMODULE load_engine(KVPXObj* skin, KVTraceFuncEntry& fe);

    HMODULE engine;
    kvpd_hook hook;
    KVPMCore* core;
};

#endif
