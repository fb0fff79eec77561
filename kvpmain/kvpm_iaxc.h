// The phone core binding. The phone core is not linked yet: it never starts.
#ifndef KVPM_IAXC_H
#define KVPM_IAXC_H

class KVPMCore;

class KVPMIax {
public:
    explicit KVPMIax(KVPMCore* core);
    ~KVPMIax();
    // True when the phone core runs.
    bool Start();
    // Hands changed settings to the phone core.
    void apply_options(bool force);

    KVPMIax(const KVPMIax&) = delete;
    KVPMIax& operator=(const KVPMIax&) = delete;

private:
    KVPMCore* core;
};

#endif
