// An installation for the wizard to run over, and the installer that runs it: a copy
// of the program folder, an owner window, the call of SPRunPostInstall on this thread
// while a watcher thread plays the user; afterwards the saved settings as the files
// hold them, enciphered values decrypted by an independent oracle.
#ifndef KVPI_INSTALL_H
#define KVPI_INSTALL_H

#include "kvpi_ui.h"
#include "kvtest_support.h"

#include <functional>
#include <string>
#include <vector>

class TiXmlElement;

namespace kvpitest {

// The program folder copied into a temporary folder, with the wizard's language file.
class Installation {
public:
    Installation();
    const std::string& root() const { return root_; }
    std::string file(const std::string& relative) const { return root_ + "\\" + relative; }
    std::string settingsFile() const { return file("settings\\kvph.xml"); }
    std::string languageFile() const { return file("setup\\language\\english.xml"); }
    std::string legacyFile(const char* name) const { return file(std::string("Settings\\") + name); }
    bool writeLegacy(const char* name, const std::string& xml) const;
    bool ok() const { return ok_; }

private:
    kvtest::TempDir dir_;
    std::string root_;
    bool ok_ = false;
};

using Script = std::function<void(kvpiui::WizardUi&)>;

struct RunResult {
    bool dialog_seen = false;  // the watcher found the dialog
    bool closed = false;       // it went away before the watcher's end
    int result = -100;         // what SPRunPostInstall returned
};

// Runs SPRunPostInstall(owner, folder) of the installation's kvpiacc.dll with the
// watcher playing the script; screenshots go to the test folder as shot_name_*.bmp.
// A script that leaves the dialog open is ended by closing it.
RunResult run_wizard(const Installation& inst, const char* folder, const std::string& shot_name,
                     const Script& script);

// The saved settings, read as the files hold them.
class SavedSettings {
public:
    explicit SavedSettings(const std::string& settings_file, const std::string& pass_phrase);
    ~SavedSettings();
    bool loaded() const { return loaded_; }
    // The text of the object at the dotted path, array items by instance id; enciphered
    // values (oenc="1") come back decrypted. "" when missing; *found tells.
    std::string value(const std::string& oid, bool* found = nullptr) const;
    // The raw text as the file holds it.
    std::string raw(const std::string& oid) const;
    // Instance ids of the items of an array, in file order.
    std::vector<std::string> items(const std::string& oid) const;

private:
    const TiXmlElement* find(const std::string& oid) const;
    struct Files;
    Files* files_;
    std::string pass_phrase_;
    bool loaded_ = false;
};

// The oracle: base64 decode, then RC4 keyed with MD5(pass phrase).
std::string oracle_decrypt(const std::string& base64, const std::string& pass_phrase);
// And the other way, for enciphered elements of the files the tests write.
std::string oracle_encrypt(const std::string& plain, const std::string& pass_phrase);

}  // namespace kvpitest

#endif
