/*
 * Fetches host settings by name through one callback and turns them into usable values. The typed
 * getters all go through get(), which asks the host twice, first for the length and then for the
 * text; numbers also pass get_int(), which replaces anything outside the accepted range by the
 * default.
 */
#include "kvpsconfig.h"

#include <cstdlib>
#include <vector>

#include "kvpscrypt.h"
#include "kvpsdbg.h"
#include "kvpssessionmgr.h"

kvps_config::kvps_config(kvps_config_callback cb, kvps_iax2_encrypt_server* server)
    : m_cb(cb), m_server(server) {}

bool kvps_config::get(const char* key, std::string& value) const {
    if (!m_cb) return false;
    int n = m_cb(m_server, 0, key, nullptr, 0, 0);
    if (n < 1) return false;
    if (n > KVPS_CFG_VALUE_MAX) {
        kvps_log(KVPS_LOG_WARNING, "Setting %s refused: %d bytes (at most %d)\n", key, n, KVPS_CFG_VALUE_MAX);
        return false;
    }
    std::vector<char> buf(size_t(n) + 1, 0);  // one more byte keeps the text ended
    m_cb(m_server, 0, key, buf.data(), n, 0);
    value = buf.data();
    return true;
}

std::string kvps_config::plugin_path() const {
    std::string path;
    return get(KVPS_CFG_PLUGIN_PATH, path) ? path : std::string(KVPS_DEFAULT_PLUGIN_PATH);
}

int kvps_config::get_int(const char* key, int low, int high, int fallback) const {
    std::string text;
    if (!get(key, text)) return fallback;
    char* end = nullptr;
    // A first character that is no digit leaves end null, so signs and leading blanks are refused
    // as well. "60" is taken, while "60s" stops at the s and falls back.
    long value = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : strtol(text.c_str(), &end, 10);
    if (end && *end == 0 && value >= low && value <= high) return int(value);
    kvps_log(KVPS_LOG_WARNING, "Invalid %s '%s' (accepted %d to %d) - using %d\n", key, text.c_str(), low, high,
             fallback);
    return fallback;
}

int kvps_config::rsa_bits() const {
    return get_int(KVPS_CFG_RSA_BITS, KVPS_RSA_MIN_BITS, KVPS_RSA_MAX_BITS, KVPS_RSA_DEFAULT_BITS);
}

int kvps_config::idle_timeout() const {
    return get_int(KVPS_CFG_IDLE_TIMEOUT, 1, 86400, KVPS_DEFAULT_IDLE_TIMEOUT_S);
}
