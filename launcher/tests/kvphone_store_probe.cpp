// A process of its own that starts the controller from a copy of the program folder,
// adds an account through the store the controller loaded and stops the controller,
// which saves it:
//   kvphone_store_probe ROOT add-account LOGIN PASS HOST OUT   writes the new oid to OUT
// Exit code 0 on success; the step that failed otherwise.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502  // SetDllDirectory: the copy before the program folder
#include <windows.h>

#include "kvhandle.h"
#include "kvpm_client.h"
#include "kvpx_client.h"
#include "kvpx_test_account.h"
#include "kvtest_support.h"

#include <string>

int main(int argc, char** argv) {
    if (argc != 7 || std::string(argv[2]) != "add-account") return 10;
    const std::string root = argv[1];
    SetDllDirectoryA(root.c_str());
    KVModule controller(LoadLibraryA("kvpmlib"));
    KVPMApi api = {};
    if (kvpm_bind_api(controller.get(), &api) != 0) return 11;
    int client = 0;
    if (api.kvpm_init(KVPM_CLIENT_POLL, &client) != KVPM_OK) return 12;
    if (api.kvpm_start(root.c_str(), "$(rootDir)/settings/kvph.xml", "$(rootDir)/kvphone.log") != KVPM_OK)
        return 13;
    if (kvpx_bind_module(GetModuleHandleA("kvpxlib.dll")) != 0) return 14;
    const std::string oid = kvtest::add_account({argv[3], argv[4], argv[5]});
    kvpx_unbind_module();
    if (oid.empty()) return 15;
    if (api.kvpm_stop() != KVPM_OK) return 16;
    api.kvpm_exit(client);
    return kvtest::write_file(argv[6], oid) ? 0 : 17;
}
