// The settings and address book of an earlier installation: taken into the dialog,
// imported into the tree, and removed once what they held is saved.
#include "kvpi_accdlg.h"

#include "kvpi_resource.h"
#include "kvpi_store.h"
#include "kvpi_text.h"

#include <tinyxml.h>

namespace {

// legacyFile joins root_, this folder and the file name without adding a separator, so root_ has
// to end in a backslash already.
const char* const kLegacyFolder = "Settings\\";
const char* const kLegacySettings = "Settings.xml";
const char* const kLegacyBook = "AddressBook.xml";
// The voice-mail number of the old phone, never a contact of its own.
const char* const kVoiceMailNumber = "80";

// Each key is both the child read from a legacy record and the name set in the cloned contact, so
// a name has to fit both sides.
const char* const kContactKeys[] = {"number", "fname", "lname", "company"};

// The root `msg` of a loaded document, or NULL.
const TiXmlElement* msg_root(const TiXmlDocument& doc) {
    const TiXmlElement* root = doc.RootElement();
    return root && root->ValueStr() == "msg" ? root : NULL;
}

// Takes the first account under `iax` whose isDefault reads "true" in any letter case. It does not
// fall back to the first account: with none flagged the result is NULL.
const TiXmlElement* default_account(const TiXmlElement* msg) {
    const TiXmlElement* iax = msg->FirstChildElement("iax");
    for (const TiXmlElement* a = iax ? iax->FirstChildElement("account") : NULL; a;
         a = a->NextSiblingElement("account")) {
        const char* flag = a->Attribute("isDefault");
        if (flag && kvpi_same_text(flag, "true")) return a;
    }
    return NULL;
}

}  // namespace

std::string KVPIAccDlg::legacyFile(const char* name) const { return root_ + kLegacyFolder + name; }

// Only a settings file that fails to load leads on to the store. One that loads but has a root
// other than `msg` ends in false, and the store is not tried.
bool KVPIAccDlg::prefillFromLegacy() {
    TiXmlDocument doc;
    if (!doc.LoadFile(legacyFile(kLegacySettings))) return prefillFromStore();
    const TiXmlElement* msg = msg_root(doc);
    if (!msg) return false;
    if (const TiXmlElement* user = msg->FirstChildElement("user")) {
        for (const KVPIField& f : kvpi_user_fields) setText(f.id, langText(user, f.key, std::string()));
    }
    const TiXmlElement* account = default_account(msg);
    // The user fields are already filled here, so a file without a default account still counts as
    // a success and gets the standard account name.
    if (!account) {
        setText(KVPI_IDC_ACCNAME, messages_.account_name);
        return true;
    }
    setText(KVPI_IDC_ACCNAME, langText(account, "name", messages_.account_name));
    setText(KVPI_IDC_LOGIN, langText(account, "userName", std::string()));
    const std::string pass = langText(account, "pass", std::string());
    setText(KVPI_IDC_PIN, pass);
    setText(KVPI_IDC_PIN_AGAIN, pass);
    selectServer(langText(account, "host", std::string()));
    // An account that does not mention registerWithServer is asked for with "on" as the fallback,
    // while prefillFromStore treats an empty value as off.
    register_ = kvpi_same_text(langText(account, "registerWithServer", "on"), "on");
    return true;
}

KVPIAccDlg::Import KVPIAccDlg::importAddressBook() {
    TiXmlDocument doc;
    if (!doc.LoadFile(legacyFile(kLegacyBook))) return Import::Nothing;
    const TiXmlElement* msg = msg_root(doc);
    if (!msg) return Import::Nothing;

    // Lock and event silence last until the return, so the whole import and its save run under
    // them.
    KVPXLock lock;
    KVPXEventsOff off;
    KVPXObj* book = kvpx_get(NULL, "address.book");
    KVPXObj* tmpl = kvpx_get(NULL, "otypes.addr");
    // Both are checked before the first record: a NULL template would stand for the root and must
    // not be cloned.
    if (!book || !tmpl) return Import::NotImportable;
    for (const TiXmlElement* r = msg->FirstChildElement("record"); r; r = r->NextSiblingElement("record")) {
        const std::string number = langText(r, "number", std::string());
        // The match is exact: "80" is skipped, "080" is imported.
        if (number.empty() || number == kVoiceMailNumber) continue;
        KVPXObj* item = kvpx_clone(tmpl, "0");
        if (!item) continue;
        for (const char* key : kContactKeys) kvpx_set_val(item, key, langText(r, key, std::string()).c_str());
        // A clone that the book refuses still belongs to this loop and is deleted here. One
        // refused record does not stop the others, and the result depends on the save alone.
        if (kvpx_add(book, NULL, item) != 0) kvpx_del(item, NULL);
    }
    return kvpx_save(NULL) == 0 ? Import::Done : Import::Failed;
}

// The settings file goes in either case. keep_book spares only the address book, for instance when
// its contacts did not reach the tree.
void KVPIAccDlg::deleteLegacyFiles(bool keep_book) {
    if (!keep_book) DeleteFileA(legacyFile(kLegacyBook).c_str());
    DeleteFileA(legacyFile(kLegacySettings).c_str());
}
