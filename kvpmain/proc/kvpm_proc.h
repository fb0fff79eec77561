// The message processor: text form of messages, routing of outgoing messages and
// the dispatch of requests.
#ifndef KVPM_PROC_H
#define KVPM_PROC_H

#include "kvpm_msg.h"

#include <string>

class KVPMCore;

// Whoever takes the requests that the hook manager's thread drains.
class KVPMMsgHandler {
public:
    virtual bool processMsg(KVPMMessage* msg) = 0;

protected:
    ~KVPMMsgHandler() {}
};

// A reply parameter that has no content yet.
#define KVPM_REPLY_PLACEHOLDER "<?xml version[] = \"1.0\"?>"

// Target codes of a notification.
#define KVPM_NT_CALL   1
#define KVPM_NT_LOG    3
#define KVPM_NT_DIALOG 4
// The severity of the controller's own notifications (an error).
#define KVPM_NOTIFY_SEVERITY 2

class KVPMProc : public KVPMMsgHandler {
public:
    explicit KVPMProc(KVPMCore* core);
    ~KVPMProc();

    // A new record, or NULL for a NULL or empty text or a code that reads as 0.
    static KVPMMessage* parseMsg(const char* text);
    // NULL gives the empty text.
    static std::string formatMsg(const KVPMMessage* msg);
    // False (traced) with fewer parameters than expected; more are traced and accepted.
    static bool check_pcount(const KVPMMessage* msg, int expected);

    // Routes one outgoing message; false while the core is missing or not running.
    bool postMsg(const KVPMMessage* msg);
    // Hands the text to the dialogs and the hook clients that type and sender select:
    // type 0 with a sender names a target of neither kind, so it reaches nobody.
    template <class Dialogs, class Hooks>
    static void route(const KVPMMessage& msg, const std::string& text, Dialogs* dialogs,
                      Hooks* hooks) {
        const bool to_all = msg.sender == 0;
        if (dialogs && msg.type != KVPM_MT_HOOK && (to_all || msg.type == KVPM_MT_DIALOG))
            dialogs->addOutMsg(msg.sender, msg.code, text);
        if (hooks && msg.type != KVPM_MT_DIALOG && (to_all || msg.type == KVPM_MT_HOOK))
            hooks->sendMsg(static_cast<int>(msg.sender), static_cast<int>(msg.code), text);
    }

    // Sends message 2496 with a notify object; false when nothing was posted.
    bool outNotify(int severity, int target, const std::string& oid, int message_id,
                   int title_id, const std::string& details);

    // The dispatcher of requests: false only for a NULL record; never releases it.
    bool processMsg(KVPMMessage* msg) override;

    KVPMProc(const KVPMProc&) = delete;
    KVPMProc& operator=(const KVPMProc&) = delete;

private:
    typedef void (KVPMProc::*Handler)(const KVPMMessage& msg);
    struct Request {
        uint32_t code;
        int pcount;
        Handler handler;
        bool needs_dialogs;
    };
    static const Request* request_of(uint32_t code);
    void handle(const Request& request, const KVPMMessage& msg);

    // A reply to the request's sender.
    bool reply(const KVPMMessage& request, uint32_t code, const KVVector<std::string>& params);
    // A notification for the dialog that sent the request; nothing for hook clients.
    void notifySender(const KVPMMessage& request, int message_id);
    // Failed voice-mail request: to the main dialog, or to the log without dialogs.
    void notifyVMBoxFailed();

    // Application requests.
    void doNotify(const KVPMMessage& msg);
    void loadFile(const KVPMMessage& msg);
    void saveFile(const KVPMMessage& msg);
    void playSound(const KVPMMessage& msg);
    void stopSound(const KVPMMessage& msg);
    void selectFile(const KVPMMessage& msg);
    void delFile(const KVPMMessage& msg);
    void setLocalAudio(const KVPMMessage& msg);

    // Object-tree requests.
    void getObj(const KVPMMessage& msg);
    void updObj(const KVPMMessage& msg);
    void clrObj(const KVPMMessage& msg);
    void addObj(const KVPMMessage& msg);
    void delObj(const KVPMMessage& msg);
    void genOIID(const KVPMMessage& msg);

    // Call and conference requests.
    void makeCall(const KVPMMessage& msg);
    void rejectCall(const KVPMMessage& msg);
    void answerCall(const KVPMMessage& msg);
    void hangupCall(const KVPMMessage& msg);
    void holdCall(const KVPMMessage& msg);
    void activateCall(const KVPMMessage& msg);
    void sendDTMF(const KVPMMessage& msg);
    void setCallAudio(const KVPMMessage& msg);
    void setConfState(const KVPMMessage& msg);

    // Dialog requests.
    void makeDlg(const KVPMMessage& msg);
    void makeDlgEx(const KVPMMessage& msg);
    void doDlgCmd(const KVPMMessage& msg);
    void setDlgPos(const KVPMMessage& msg);
    void setDlgSize(const KVPMMessage& msg);
    void moveDlg(const KVPMMessage& msg);
    void updateDlg(const KVPMMessage& msg);
    void setDlgTrans(const KVPMMessage& msg);
    void setDlgAlpha(const KVPMMessage& msg);
    void sendDlgMsg(const KVPMMessage& msg);
    void setSkinZoom(const KVPMMessage& msg);
    void doAppCmd(const KVPMMessage& msg);
    void showHint(const KVPMMessage& msg);
    void hideHint(const KVPMMessage& msg);
    void setDlgHook(const KVPMMessage& msg);

    // Voice-mail, recording and volume requests.
    void getVMCount(const KVPMMessage& msg);
    void makeVRec(const KVPMMessage& msg);
    void endVRec(const KVPMMessage& msg);
    void setVLevels(const KVPMMessage& msg);
    void getVLevels(const KVPMMessage& msg);
    void goToVMBox(const KVPMMessage& msg);

    KVPMCore* core;
};

#endif
