// Settings asked from the host: the plug-in folder and the size of our own RSA keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "kvps_log_capture.h"
#include "kvpsconfig.h"
#include "kvpscrypt.h"

namespace {

// Plays the host that kvps_config asks for its settings and checks what becomes of each answer. A
// test puts text into the shared map, and host_config hands it out under the host's size rules.
// The tests then compare the parsed value, the default used in its place and, for some settings,
// the warning. The map outlives each test, so a test clears it before setting its own values.
std::map<std::string, std::string> g_values;
// A made-up address that is only compared, never dereferenced, to show that the server pointer
// reaches the callback unchanged.
kvps_iax2_encrypt_server* const kServer = reinterpret_cast<kvps_iax2_encrypt_server*>(0x1234);
int g_wrong_server_calls = 0;

// Returns the size needed with the closing NUL, or 0 when there is no value. "512" needs 4 bytes;
// a smaller or null buffer is left alone and still gets the answer 4.
int __stdcall host_config(kvps_iax2_encrypt_server* server, int, const char* key, char* buf,
                          int size, int) {
    if (server != kServer) ++g_wrong_server_calls;
    auto it = g_values.find(key);
    if (it == g_values.end()) return 0;
    int need = int(it->second.size()) + 1;
    if (buf && size >= need) memcpy(buf, it->second.c_str(), need);
    return need;
}

int __stdcall answers_nothing(kvps_iax2_encrypt_server*, int, const char*, char*, int, int) { return 0; }

struct BitsCase {
    const char* value;  // nullptr: the host has no value
    int bits;
    bool warned;
};

// Accepted are whole decimal numbers from 512 to 1944, both ends included. Anything else falls
// back to 1536 instead of the nearest limit, and trailing letters or a leading space spoil the
// value. A missing setting also gives 1536, but without a warning.
TEST(KvpsConfig, RsaBits) {
    const BitsCase cases[] = {{nullptr, 1536, false}, {"512", 512, false},  {"1944", 1944, false},
                              {"1024", 1024, false},  {"511", 1536, true},  {"1945", 1536, true},
                              {"0", 1536, true},      {"-1024", 1536, true}, {"abc", 1536, true},
                              {"1024x", 1536, true},  {" 1024", 1536, true}, {"", 1536, true},
                              {"99999999999", 1536, true}};
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(none)");
        // A new capture for each row, so a warning from an earlier row can't satisfy a later one.
        KvpsLogCapture log;
        g_values.clear();
        if (c.value) g_values["rsa_bits"] = c.value;
        g_wrong_server_calls = 0;
        EXPECT_EQ(kvps_config(host_config, kServer).rsa_bits(), c.bits);
        EXPECT_EQ(g_wrong_server_calls, 0);
        EXPECT_EQ(log.contains("Invalid rsa_bits"), c.warned);
    }
}

// Having no callback at all and having one that answers 0 must both lead to the defaults.
TEST(KvpsConfig, DefaultsWithoutAnAnswer) {
    EXPECT_EQ(kvps_config(nullptr, nullptr).rsa_bits(), KVPS_RSA_DEFAULT_BITS);
    EXPECT_EQ(kvps_config(nullptr, nullptr).plugin_path(), "encmethod");
    EXPECT_EQ(kvps_config(answers_nothing, kServer).plugin_path(), "encmethod");
}

TEST(KvpsConfig, PluginPath) {
    g_values.clear();
    g_values["plugin_path"] = "C:\\methods";
    EXPECT_EQ(kvps_config(host_config, kServer).plugin_path(), "C:\\methods");
    g_values["plugin_path"] = "";
    EXPECT_EQ(kvps_config(host_config, kServer).plugin_path(), "");
}

}  // namespace

namespace {

// The range is 1 to 86400 seconds with both ends allowed; zero, text and 86401 give the default of
// 120.
TEST(KvpsConfig, IdleTimeout) {
    struct {
        const char* value;
        int seconds;
    } rows[] = {{nullptr, 120}, {"30", 30}, {"1", 1}, {"86400", 86400}, {"0", 120}, {"x", 120}, {"86401", 120}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(none)");
        g_values.clear();
        if (row.value) g_values["idle_timeout"] = row.value;
        EXPECT_EQ(kvps_config(host_config, kServer).idle_timeout(), row.seconds);
    }
}

TEST(KvpsConfig, ValueAboveTheLimitIsRefused) {
    KvpsLogCapture log;
    g_values.clear();
    g_values["plugin_path"] = std::string(KVPS_CFG_VALUE_MAX, 'x');  // needs one byte more with its NUL
    EXPECT_EQ(kvps_config(host_config, kServer).plugin_path(), "encmethod");
    EXPECT_TRUE(log.contains("Setting plugin_path refused"));
    // One character less needs exactly KVPS_CFG_VALUE_MAX bytes with its NUL, the largest answer
    // that is accepted.
    g_values["plugin_path"] = std::string(KVPS_CFG_VALUE_MAX - 1, 'x');
    EXPECT_EQ(kvps_config(host_config, kServer).plugin_path().size(), size_t(KVPS_CFG_VALUE_MAX - 1));
}

}  // namespace
