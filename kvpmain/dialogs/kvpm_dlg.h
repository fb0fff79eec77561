// The dialogs of the skin. The dialog engine client is not in yet: no dialog comes
// up, so start-up goes on without dialogs, and the operations below do nothing.
#ifndef KVPM_DLG_H
#define KVPM_DLG_H

#include <string>

class KVPMCore;
struct KVPMMessage;

// Result of an engine entry point that is not bound.
#define KVPD_ERR_UNBOUND (-2)

// Client function of the engine's file dialog: KVPD_ERR_UNBOUND while there is no engine.
int __stdcall kvpd_open_file_dlg(int hDlg, const char* title, const char* initial_dir,
                                 const char* filter, unsigned flags, char* file, int max_file,
                                 char* file_title, int max_file_title);

class KVPMDialogs {
public:
    // NULL while there is no dialog engine.
    static KVPMDialogs* initDialogs(KVPMCore* core);
    static void destroyDialogs();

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
};

#endif
