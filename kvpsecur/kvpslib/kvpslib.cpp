// kvpslib.dll: the exported functions over the proxy's core. Nothing is started
// while the library loads; the host's server creation starts the work.
#include <windows.h>

#include "kvpsdbg.h"
#include "kvpsencryptsvr.h"
#include "kvpslib.h"

namespace {

// No exception leaves an export: it becomes the export's failure result.
template <typename R, typename Call>
R guard(R failure, Call call) {
    try {
        return call();
    } catch (...) {
        KVPS_ASSERT(!"export threw");
        return failure;
    }
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" {

int KVPS_CALL kvps_create_iax2_encrypt_server(int, kvps_config_callback cfg, kvps_log_callback log,
                                              kvps_iax2_encrypt_server** server) {
    return guard(KVPS_FAIL, [&] { return kvps_server_create(cfg, log, server); });
}

int KVPS_CALL kvps_destroy_iax2_encrypt_server(kvps_iax2_encrypt_server* server) {
    return guard(KVPS_FAIL, [&] { return kvps_server_destroy(server); });
}

int KVPS_CALL kvps_enum_encryption_methods(kvps_iax2_encrypt_server* server, kvps_enum_callback cb, void* user) {
    return guard(KVPS_FAIL, [&] {
        kvps_iax2_encrypt_server* s = kvps_server_checked(server);
        return s ? s->enum_methods(cb, user) : 0;
    });
}

kvps_sendto_hook KVPS_CALL kvps_get_sendto_hook(kvps_iax2_encrypt_server* server) {
    kvps_iax2_encrypt_server* s = kvps_server_checked(server);
    return s ? s->m_sendto_hook : nullptr;
}

kvps_recvfrom_hook KVPS_CALL kvps_get_recvfrom_hook(kvps_iax2_encrypt_server* server) {
    kvps_iax2_encrypt_server* s = kvps_server_checked(server);
    return s ? s->m_recvfrom_hook : nullptr;
}

}
