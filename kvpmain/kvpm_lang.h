// The language texts. Not loaded yet: every start reports them missing.
#ifndef KVPM_LANG_H
#define KVPM_LANG_H

class KVPMCore;

class KVPMLang {
public:
    explicit KVPMLang(KVPMCore* core);
    ~KVPMLang();
    // True when a table of texts was found.
    bool LoadLanguage();

    KVPMLang(const KVPMLang&) = delete;
    KVPMLang& operator=(const KVPMLang&) = delete;

private:
    KVPMCore* core;
};

#endif
