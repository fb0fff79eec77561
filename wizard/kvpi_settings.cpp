// The settings: opened through the store, prefilled into the dialog, and the current
// account and user written back.
#include "kvpi_accdlg.h"

#include "kvp_cipher.h"
#include "kvpi_resource.h"
#include "kvpi_store.h"
#include "kvpi_text.h"

namespace {

const char* const kStoreModule = "kvpxlib";
const char* const kSettingsFile = "$(rootDir)/settings/kvph.xml";
const char* const kEncryptedNames[] = {"pass", "host", "ip", "url"};

// A current object of the settings: the reference, and what a new one is made from.
struct Current {
    const char* ref;
    const char* tmpl;
    const char* array;
};
const Current kAccount = {"settings.core.account", "otypes.vacc", "voip.accounts"};
const Current kUser = {"settings.core.user", "otypes.vuser", "voip.users"};


// True when the object exists or can be made.
bool available(const Current& c) { return kvpx_get_ref(NULL, c.ref) || kvpx_get(NULL, c.tmpl); }

// The current object; without one, a clone of the template is added to the array and
// becomes the current one.
KVPXObj* current_or_new(const Current& c) {
    if (KVPXObj* obj = kvpx_get_ref(NULL, c.ref)) return obj;
    // A NULL object would mean the root: never clone that.
    KVPXObj* tmpl = kvpx_get(NULL, c.tmpl);
    KVPXObj* obj = tmpl ? kvpx_clone(tmpl, "0") : NULL;
    if (!obj) return NULL;
    if (kvpx_add(NULL, c.array, obj) != 0) {
        kvpx_del(obj, NULL);
        return NULL;
    }
    const char* oid = kvpx_obj_oid(obj, NULL);
    kvpx_set_val(NULL, c.ref, oid ? oid : "");
    return obj;
}

}  // namespace

bool KVPIAccDlg::openSettings() {
    if (!store_) {
        store_ = LoadLibraryA(kStoreModule);
        if (!store_) return false;
        if (kvpx_bind_module(store_) != 0) {
            kvpx_unbind_module();
            free_module(&store_);
            return false;
        }
        KVPXLock lock;
        kvpx_init();
        kvpx_set_encdec(encrypt_setting, decrypt_setting);
        for (const char* name : kEncryptedNames) kvpx_encrypt_name(name, 1);
    }
    {
        KVPXLock lock;
        kvpx_set_env("rootDir", root_.c_str());
        if (kvpx_load(kSettingsFile) == 0) return true;
    }
    closeSettings();
    return false;
}

void KVPIAccDlg::closeSettings() {
    if (!store_) return;
    {
        KVPXLock lock;
        kvpx_exit();
    }
    kvpx_unbind_module();
    free_module(&store_);
}

bool KVPIAccDlg::prefillFromStore() {
    KVPXLock lock;
    KVPXEventsOff off;
    if (KVPXObj* user = kvpx_get_ref(NULL, kUser.ref)) {
        for (const KVPIField& f : kvpi_user_fields) setText(f.id, kvpi_value(user, f.key));
    }
    KVPXObj* account = kvpx_get_ref(NULL, kAccount.ref);
    if (!account) {
        setText(KVPI_IDC_ACCNAME, messages_.account_name);
        return true;
    }
    setText(KVPI_IDC_ACCNAME, kvpi_has(account, "name") ? kvpi_value(account, "name") : messages_.account_name);
    setText(KVPI_IDC_LOGIN, kvpi_value(account, "login"));
    const std::string pass = kvpi_value(account, "pass");
    setText(KVPI_IDC_PIN, pass);
    setText(KVPI_IDC_PIN_AGAIN, pass);
    selectServer(kvpi_value(account, "host"));
    register_ = kvpi_same_text(kvpi_value(account, "regsvr"), "on");
    return true;
}

bool KVPIAccDlg::saveAccount() {
    // Every check passes before anything is written into the tree.
    KVPIAccValues v;
    if (!readValues(v)) return false;

    KVPXLock lock;
    KVPXEventsOff off;
    KVPXObj* account = NULL;
    KVPXObj* user = NULL;
    if (available(kAccount) && available(kUser)) {
        account = current_or_new(kAccount);
        user = account ? current_or_new(kUser) : NULL;
    }
    if (user) {
        kvpx_set_val(account, "name", v.name.c_str());
        kvpx_set_val(account, "login", v.login.c_str());
        if (v.has_host) kvpx_set_val(account, "host", v.host.c_str());
        kvpx_set_val(account, "pass", v.pin.c_str());
        kvpx_set_val(account, "regsvr", register_ ? "on" : "off");
        for (size_t i = 0; i < kvpi_user_field_count; ++i)
            kvpx_set_val(user, kvpi_user_fields[i].key, v.user[i].c_str());
        if (kvpx_save(NULL) == 0) {
            save_failed_ = false;
            return true;
        }
    }
    save_failed_ = true;
    showMessage(messages_.save_failed, MB_ICONERROR);
    return false;
}
