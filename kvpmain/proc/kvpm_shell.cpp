/*
 * Puts a test in front of the opener: the caller's function runs only for an address that passes,
 * and its own result then becomes the answer.
 */
#include "kvpm_shell.h"

#include "kvpm_trace.h"

#include "kv_url.h"

KVPT_MODULE(s_trace, "KVPMSHELL");

bool KVPMShell::allowed(const std::string& url) { return kv_url_openable(url.c_str()); }

bool KVPMShell::open(const std::string& url, Opener opener, void* ctx) {
    KVTraceFuncEntry fe(&s_trace, "KVPMShell::open", __LINE__);
    if (!allowed(url)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Address refused: %s", url.c_str());
        return kvpt_ret(fe, __LINE__, false);
    }
    return kvpt_ret(fe, __LINE__, opener != NULL && opener(ctx, url));
}
