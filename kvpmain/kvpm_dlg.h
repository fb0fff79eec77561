// The dialogs of the skin. The dialog engine client is not in yet: no dialog comes
// up, so start-up goes on without dialogs.
#ifndef KVPM_DLG_H
#define KVPM_DLG_H

#include <string>

class KVPMCore;
struct KVPMMessage;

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
};

#endif
