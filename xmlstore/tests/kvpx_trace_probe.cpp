// Child program of the trace test: sets, reads and expands marked values with
// whatever trace level KVPT_TRACELEVEL gives, and raises an event to a hook that throws.
#include <stdexcept>

#include "kvpx_obj.h"

namespace {

const char kSecret[] = "Zq7-probe-secret";

int __stdcall throwing_hook(int, KVPXObj*, int, void*) { throw std::runtime_error("probe hook"); }

KVPXObj* add(KVPXObj* parent, const char* name) {
    KVPXObj* obj = KVPXObj::createObj(name, "");
    parent->addChild(obj);
    return obj;
}

}  // namespace

int main() {
    KVPXObj::Init();
    KVPXObj::encryptName("pass", 1);
    KVPXObj::encryptOid("settings.login", 1);
    KVPXObj* root = KVPXObj::get_root();
    KVPXObj* settings = add(root, "settings");
    KVPXObj* pass = add(settings, "pass");
    KVPXObj* login = add(settings, "login");
    add(settings, "plain")->setVal("shown-value");
    kvpx_hook out;
    KVPXObj::addHook(throwing_hook, &out);

    pass->setVal(kSecret);
    login->setVal(kSecret);
    root->getPath("settings.pass");
    root->getPath("settings.login");
    login->getPath(NULL);
    root->getPath("settings.plain");
    root->getRef("settings.pass");
    KVPXObj::Exit();
    return 0;
}
