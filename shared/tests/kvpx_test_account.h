// An account put into the store the way the account wizard puts it there, for tests
// that seed a phone with one.
#ifndef KVPX_TEST_ACCOUNT_H
#define KVPX_TEST_ACCOUNT_H

#include "kvpx_client.h"

#include <string>

namespace kvtest {

struct Account {
    std::string login, pass, host;
};

// Adds an account to voip.accounts: a clone of the template under "0", so that the
// array gives it an instance id. Events stay on. Returns the new account's oid, ""
// on failure. Needs a bound store.
inline std::string add_account(const Account& a) {
    KVPXLock lock;
    KVPXObj* tmpl = kvpx_get(NULL, "otypes.vacc");
    if (!tmpl) return "";
    KVPXObj* acc = kvpx_clone(tmpl, "0");
    if (!acc) return "";
    if (kvpx_add(NULL, "voip.accounts", acc) != 0) return "";
    if (kvpx_set_val(acc, "name", "End to end") != 0 || kvpx_set_val(acc, "login", a.login.c_str()) != 0 ||
        kvpx_set_val(acc, "pass", a.pass.c_str()) != 0 || kvpx_set_val(acc, "host", a.host.c_str()) != 0)
        return "";
    return kvpx_obj_oid(acc, NULL);
}

}  // namespace kvtest

#endif
