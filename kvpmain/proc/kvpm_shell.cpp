#include "kvpm_shell.h"

#include "kvpm_trace.h"

#include <cstring>

KVPT_MODULE(s_trace, "KVPMSHELL");

namespace {

const char* const OPENABLE[] = {"http://", "https://", "mailto:"};

bool begins_with_nocase(const std::string& text, const char* prefix) {
    const size_t n = strlen(prefix);
    return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

bool KVPMShell::allowed(const std::string& url) {
    for (const char* prefix : OPENABLE)
        if (begins_with_nocase(url, prefix)) return true;
    return false;
}

bool KVPMShell::open(const std::string& url, Opener opener, void* ctx) {
    KVTraceFuncEntry fe(&s_trace, "KVPMShell::open", __LINE__);
    if (!allowed(url)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Address refused: %s", url.c_str());
        return kvpt_ret(fe, __LINE__, false);
    }
    return kvpt_ret(fe, __LINE__, opener != NULL && opener(ctx, url));
}
