// The call model. Only its shut-down part is in: the current calls leave the tree.
#ifndef KVPM_CALL_H
#define KVPM_CALL_H

class KVPMCore;

class KVPMCalls {
public:
    explicit KVPMCalls(KVPMCore* core);
    ~KVPMCalls();
    // Removes the current calls and the conference from the tree before it is saved.
    void cleanup();

    KVPMCalls(const KVPMCalls&) = delete;
    KVPMCalls& operator=(const KVPMCalls&) = delete;

private:
    KVPMCore* core;
};

#endif
