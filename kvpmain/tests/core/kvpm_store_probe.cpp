// A process of its own that starts the controller over a copy of the program folder,
// does one thing through the store the controller loaded, and shuts it down again:
//   kvpm_store_probe ROOT add-account LOGIN PASS HOST OUT   writes the new oid to OUT
//   kvpm_store_probe ROOT get OID OUT                       writes the value to OUT
// Exit code 0 on success; the step that failed otherwise.
#include "kvpm_store_e2e_support.h"

#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5) return 10;
    const std::string root = argv[1], command = argv[2];
    const bool add = command == "add-account";
    if ((add && argc != 7) || (!add && (command != "get" || argc != 5))) return 10;
    const std::string out = argv[argc - 1];

    kvpme2e::PhoneSession phone(root);
    if (!phone.bound()) return 11;
    if (phone.init(KVPM_CLIENT_POLL) != KVPM_OK) return 12;
    if (phone.start() != KVPM_OK) return 13;
    if (!phone.bind_store()) return 14;
    std::string result;
    if (add) {
        result = kvpme2e::add_account({argv[3], argv[4], argv[5]});
        if (result.empty()) return 15;
    } else {
        KVPXLock lock;
        result = kvpx_obj_val(NULL, argv[3]);
    }
    if (phone.stop() != KVPM_OK) return 16;
    phone.exit();
    return kvtest::write_file(out, result) ? 0 : 17;
}
