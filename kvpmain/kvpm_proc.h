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

    // The dispatcher of requests; no request has a handler yet.
    bool processMsg(KVPMMessage* msg) override;

    KVPMProc(const KVPMProc&) = delete;
    KVPMProc& operator=(const KVPMProc&) = delete;

private:
    KVPMCore* core;
};

#endif
