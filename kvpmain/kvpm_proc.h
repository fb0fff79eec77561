// Message records, their text form and the routing of outgoing messages.
#ifndef KVPM_PROC_H
#define KVPM_PROC_H

#include <cstdint>
#include <string>
#include <vector>

// Source kinds on input, target kinds on output.
#define KVPM_MT_ALL    0
#define KVPM_MT_DIALOG 1
#define KVPM_MT_HOOK   2

#define KVPM_MSG_OBJ_CHANGED 2113

class KVPMCore;

struct KVPMMessage {
    uint32_t type = 0;
    uint32_t sender = 0;
    uint32_t code = 0;
    std::vector<std::string> params;
};

// The message processor: parses requests, routes outgoing messages. The request
// handlers are not in yet: a processed request is dropped.
class KVPMProc {
public:
    explicit KVPMProc(KVPMCore* core);
    ~KVPMProc();

    // A new record, or NULL for a NULL or empty text or a code of 0.
    static KVPMMessage* parseMsg(const char* text);
    static std::string formatMsg(const KVPMMessage* msg);
    // Routes one outgoing message to the dialogs and hook clients it names.
    bool postMsg(const KVPMMessage* msg);
    bool processMsg(KVPMMessage* msg);

    KVPMProc(const KVPMProc&) = delete;
    KVPMProc& operator=(const KVPMProc&) = delete;

private:
    KVPMCore* core;
};

#endif
