/*
 * LoadLanguage answers false, meaning that no table of texts was found, so callers must be able to
 * go on without texts.
 */
#include "kvpm_lang.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMLANG");

KVPMLang::KVPMLang(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::KVPMLang", __LINE__);
    fe.exitln(__LINE__);
}

KVPMLang::~KVPMLang() {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::~KVPMLang", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMLang::LoadLanguage() {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::LoadLanguage", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}
