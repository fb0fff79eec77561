#include "kvpsconfig.h"

#include <cstdlib>
#include <vector>

#include "kvpscrypt.h"
#include "kvpsdbg.h"

kvps_config::kvps_config(kvps_config_callback cb, kvps_iax2_encrypt_server* server)
    : m_cb(cb), m_server(server) {}

bool kvps_config::get(const char* key, std::string& value) const {
    if (!m_cb) return false;
    int n = m_cb(m_server, 0, key, nullptr, 0, 0);
    if (n < 1) return false;
    std::vector<char> buf(size_t(n) + 1, 0);  // one more byte keeps the text ended
    m_cb(m_server, 0, key, buf.data(), n, 0);
    value = buf.data();
    return true;
}

std::string kvps_config::plugin_path() const {
    std::string path;
    return get(KVPS_CFG_PLUGIN_PATH, path) ? path : std::string(KVPS_DEFAULT_PLUGIN_PATH);
}

int kvps_config::rsa_bits() const {
    std::string text;
    if (!get(KVPS_CFG_RSA_BITS, text)) return KVPS_RSA_DEFAULT_BITS;
    char* end = nullptr;
    long bits = text.empty() || text[0] < '0' || text[0] > '9' ? 0 : strtol(text.c_str(), &end, 10);
    if (end && *end == 0 && bits >= KVPS_RSA_MIN_BITS && bits <= KVPS_RSA_MAX_BITS) return int(bits);
    kvps_log(KVPS_LOG_WARNING, "Invalid %s '%s' (accepted %d to %d) - using %d\n", KVPS_CFG_RSA_BITS,
             text.c_str(), KVPS_RSA_MIN_BITS, KVPS_RSA_MAX_BITS, KVPS_RSA_DEFAULT_BITS);
    return KVPS_RSA_DEFAULT_BITS;
}
