// Client program for the store's end-to-end tests: binds kvpxlib by name with the
// settings value cipher, as the controller does.
//   kvpxlib_probe write FILE SECRET   load FILE, set voip.accounts.70001.pass, save
//   kvpxlib_probe read FILE SECRET    load FILE in a fresh process; exit 0 when the value reads back
#include "kvp_cipher.h"
#include "kvpx_client.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

const char* const PASS_OID = "voip.accounts.70001.pass";

int write_secret(const char* file, const char* secret) {
    if (kvpx_load(file) != 0) return 10;
    if (kvpx_set_val(NULL, PASS_OID, secret) != 0) return 11;
    // Reads that would show the value in a trace, had it not been marked.
    kvpx_obj_val(NULL, PASS_OID);
    kvpx_find(kvpx_get(NULL, "voip.accounts"), "pass", secret, 0);
    kvpx_to_xml(NULL, NULL, 0);
    return kvpx_save(NULL) == 0 ? 0 : 12;
}

int read_secret(const char* file, const char* secret) {
    if (kvpx_load(file) != 0) return 20;
    return strcmp(kvpx_obj_val(NULL, PASS_OID), secret) == 0 ? 0 : 21;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    HMODULE lib = LoadLibraryA("kvpxlib");
    if (!lib || kvpx_bind_module(lib) != 0) return 3;
    load_value_pass_phrase(lib);
    kvpx_lock();
    kvpx_init();
    kvpx_set_encdec(encrypt_setting, decrypt_setting);
    for (const char* name : {"pass", "host", "ip", "url"}) kvpx_encrypt_name(name, 1);
    const int rc = strcmp(argv[1], "write") == 0 ? write_secret(argv[2], argv[3])
                                                 : read_secret(argv[2], argv[3]);
    kvpx_exit();
    kvpx_unlock();
    kvpx_unbind_module();
    FreeLibrary(lib);
    return rc;
}
