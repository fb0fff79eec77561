// Settings that the proxy asks from its host through the config callback.
#ifndef KVPSCONFIG_H
#define KVPSCONFIG_H

#include <string>

#include "kvpslib.h"

#define KVPS_CFG_PLUGIN_PATH "plugin_path"
#define KVPS_CFG_RSA_BITS "rsa_bits"
#define KVPS_DEFAULT_PLUGIN_PATH "encmethod"
#define KVPS_CFG_IDLE_TIMEOUT "idle_timeout"

// Longest value taken from the host.
const int KVPS_CFG_VALUE_MAX = 4096;

class kvps_config {
public:
    kvps_config(kvps_config_callback cb, kvps_iax2_encrypt_server* server);

    // The host's value of key; false when it has none (no callback, or an answer below 1).
    bool get(const char* key, std::string& value) const;

    // The plug-in folder as the host gives it (an empty text included), else the default.
    std::string plugin_path() const;
    // Bits of our own RSA key pairs: the host's value when it lies in the accepted
    // range, else the default.
    int rsa_bits() const;
    // Seconds after which a session without frames is destroyed.
    int idle_timeout() const;

private:
    // The host's number for key when it lies in [low, high], else fallback (with a warning
    // for a value that is not taken).
    int get_int(const char* key, int low, int high, int fallback) const;

    kvps_config_callback m_cb;
    kvps_iax2_encrypt_server* m_server;
};

#endif
