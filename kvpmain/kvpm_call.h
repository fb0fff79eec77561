// The call model. Only its shut-down part is in: the current calls leave the tree.
// The request operations are stubs that place, change and record nothing yet.
#ifndef KVPM_CALL_H
#define KVPM_CALL_H

#include <string>

class KVPMCore;

class KVPMCalls {
public:
    explicit KVPMCalls(KVPMCore* core);
    ~KVPMCalls();
    // Removes the current calls and the conference from the tree before it is saved.
    void cleanup();

    // Request 128 and the voice-mail call. text_id gets 0 or the failure's text.
    bool makeCall(const std::string& reason, const std::string& oid, const std::string& number,
                  const std::string& account, std::string* oid_out, int* text_id);
    bool rejectCall(const std::string& oid);
    bool answerCall(const std::string& oid);
    bool hangupCall(const std::string& oid);
    bool holdCall(const std::string& oid);
    bool activateCall(const std::string& oid);
    bool sendDTMF(const std::string& oid, const std::string& digits);
    bool setCallAudio(const std::string& oid, int mode);
    bool setLocalAudio(int mode);
    bool setConfState(const std::string& oid, int state);
    bool makeVRec(int kind, const std::string& oid, const std::string& name);
    bool endVRec(int kind, const std::string& oid);

    KVPMCalls(const KVPMCalls&) = delete;
    KVPMCalls& operator=(const KVPMCalls&) = delete;

private:
    KVPMCore* core;
};

#endif
