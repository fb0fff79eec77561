// Child program of the file tests: one store session per run, with the settings value
// cipher as the encrypt and decrypt callbacks and "pass" marked for encryption.
//   kvpx_file_probe save FILE VALUE   load FILE, set settings.core.pass, save
//   kvpx_file_probe dump FILE OUT     load FILE, write the whole tree as XML text to OUT
//   kvpx_file_probe trace FILE        load FILE, print it and add client XML (for the trace)
//   kvpx_file_probe cycle FILE        load FILE; exits with the load's result
#include <cstdio>
#include <cstring>
#include <string>

#include "kvp_cipher.h"
#include "kvpx_obj.h"

namespace {

int exit_code(int rc) { return rc < 0 ? 100 - rc : rc; }

int save(const char* value) {
    KVPXObj* pass = KVPXObj::get_root()->getChild("settings.core.pass");
    if (!pass) return 90;
    pass->setVal(value);
    return exit_code(KVPXObj::get_root()->Save());
}

int dump(const char* out) {
    const char* text = KVPXObj::get_root()->toXML(NULL, -1);
    FILE* f = fopen(out, "wb");
    if (!f || !text) return 91;
    fputs(text, f);
    fclose(f);
    return 0;
}

int trace() {
    KVPXObj* root = KVPXObj::get_root();
    if (!root->toXML(NULL, 0)) return 92;
    KVPXObj::addXml("<xObjEnt oid=\"settings.core.user\"><pass>Added-secret-9</pass><n>1</n></xObjEnt>");
    KVPXObj::addXml("<xObjEnt oid=\"settings.core.user2\"><pass>Broken-secret-9</pass>");
    // A marked value that the xObjEnt's own oid names.
    KVPXObj::updateXml("<xObjEnt oid=\"settings.core.pass\">Updated-secret-9</xObjEnt>");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    KVPXObj::Init();
    KVPXObj::setEncDec(encrypt_setting, decrypt_setting);
    KVPXObj::encryptName("pass", 1);
    const int loaded = KVPXObj::loadFile(argv[2]);
    int rc = 3;
    if (loaded != 0 && strcmp(argv[1], "cycle") != 0)
        rc = exit_code(loaded);
    else if (!strcmp(argv[1], "save") && argc > 3)
        rc = save(argv[3]);
    else if (!strcmp(argv[1], "dump") && argc > 3)
        rc = dump(argv[3]);
    else if (!strcmp(argv[1], "trace"))
        rc = trace();
    else if (!strcmp(argv[1], "cycle"))
        rc = exit_code(loaded);
    KVPXObj::Exit();
    return rc;
}
