// Sounds and sound schemas. Not loaded yet: every start reports them missing.
#ifndef KVPM_SOUND_H
#define KVPM_SOUND_H

class KVPMCore;

class KVPMSounds {
public:
    explicit KVPMSounds(KVPMCore* core);
    ~KVPMSounds();
    bool RefreshSchemas();
    // True when the chosen schema's map was loaded.
    bool LoadSchema();

    KVPMSounds(const KVPMSounds&) = delete;
    KVPMSounds& operator=(const KVPMSounds&) = delete;

private:
    KVPMCore* core;
};

#endif
