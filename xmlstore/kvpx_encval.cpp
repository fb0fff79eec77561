// Encrypted values: the clients' callbacks, the marked name and oid sets, and
// keeping marked values out of the trace.
#include "kvpx_encval.h"

#include <string.h>

#include <vector>

#include "kvpx_obj.h"
#include "kvpx_state.h"

namespace {

const char kHidden[] = "(marked value)";

// The callback's two calls: the size first, then the text into a buffer of that size.
bool run_callback(kvpx_encdec callback, const std::string& in, std::string& out) {
    if (!callback) return false;
    try {
        const int len = static_cast<int>(in.size());
        int size = callback(in.c_str(), len, NULL, 0);
        if (size <= 0) return false;
        std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
        if (callback(in.c_str(), len, buf.data(), size) <= 0) return false;
        // A callback that forgets the NUL still ends within the buffer.
        out.assign(buf.data(), strnlen(buf.data(), static_cast<size_t>(size)));
        return true;
    } catch (...) {
        return false;
    }
}

int switch_member(std::set<std::string>& set, const char* text, int enable) {
    if (!text) return XERR_BADARG;
    if (enable)
        set.insert(text);
    else
        set.erase(text);
    return XERR_OK;
}

}  // namespace

bool encrypt_value(const std::string& in, std::string& out) {
    return run_callback(kvpx_state().encrypt, in, out);
}

bool decrypt_value(const std::string& in, std::string& out) {
    return run_callback(kvpx_state().decrypt, in, out);
}

int KVPXObj::setEncDec(kvpx_encdec enc, kvpx_encdec dec) {
    KVPXState& s = kvpx_state();
    s.encrypt = enc;
    s.decrypt = dec;
    return XERR_OK;
}

int KVPXObj::encryptName(const char* name, int enable) {
    return switch_member(kvpx_state().encNames, name, enable);
}

int KVPXObj::encryptOid(const char* oid, int enable) {
    return switch_member(kvpx_state().encOids, oid, enable);
}

const char* kvpx_traced_value(KVPXObj* obj, const char* value) {
    if (obj && obj->isEncrypted()) return kHidden;
    return value ? value : "(null)";
}
