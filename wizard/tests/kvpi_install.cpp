/*
 * Runs the wizard over a private copy of the program and reads back what it saved. run_wizard
 * calls the export on its own thread, which blocks there, while a second thread finds the dialog,
 * plays the script and fills in the shared result. SavedSettings then loads the settings file with
 * its includes and resolves dotted paths over them, deciphering marked values with its own RC4 and
 * base64 steps. An Installation has to be built first and must outlive the run, since its
 * temporary folder holds everything.
 */
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0502  // SetDllDirectory
#include "kvpi_install.h"

#include "kvp_program_copy.h"
#include "kvpiacc.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>
#include <tinyxml.h>

#include <memory>
#include <thread>

namespace kvpitest {

// dir_ is declared before root_ and is therefore constructed first, which this initializer relies
// on.
Installation::Installation() : root_(dir_.file("prog")) {
    ok_ = kvtest::copy_program(root_) &&
          kvtest::copy_tree(kvtest::program_dir() + "\\setup", root_ + "\\setup");
    // writeLegacy needs the folder to exist. Windows ignores case in names, so this is also the
    // folder of settingsFile(), and failure because it is already there does not matter.
    CreateDirectoryA(file("Settings").c_str(), NULL);
}

bool Installation::writeLegacy(const char* name, const std::string& xml) const {
    return kvtest::write_file(legacyFile(name), xml);
}

namespace {

// Closes whatever the script left open, so that the installer's call returns.
void close_leftovers(kvpiui::WizardUi& ui) {
    // Boxes go before the dialog, because a modal box runs its own message loop on top of it. The
    // loop ends once 300 ms pass without a box.
    while (ui.closeMessageBox(300).shown) {
    }
    PostMessageA(ui.dialog(), WM_CLOSE, 0, 0);
    ui.waitClosed();
}

}  // namespace

RunResult run_wizard(const Installation& inst, const char* folder, const std::string& shot_name,
                     const Script& script) {
    RunResult res;
    // The wizard loads its store module by bare name, so the installation has to be on the DLL
    // search path. The path is reset after the wizard is unloaded.
    SetDllDirectoryA(inst.root().c_str());
    HMODULE wizard = LoadLibraryA((inst.root() + "\\kvpiacc.dll").c_str());
    auto run = wizard ? reinterpret_cast<kvpi_run_post_install_fn>(
                            reinterpret_cast<void*>(GetProcAddress(wizard, "SPRunPostInstall")))
                      : nullptr;
    if (run) {
        HWND owner = CreateWindowExA(0, "STATIC", "Installer", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                                     480, NULL, NULL, NULL, NULL);
        const std::string shots = kvtest::self_dir() + "shots";
        CreateDirectoryA(shots.c_str(), NULL);
        // The dialog belongs to the thread that calls the export, so its id is taken here and not
        // inside the watcher.
        const DWORD ui_thread = GetCurrentThreadId();
        // The watcher has to run before the export is called, since that call returns only when
        // the dialog is gone. It captures locals by reference, which the join below keeps valid.
        std::thread watcher([&] {
            kvpiui::WizardUi ui(ui_thread, shots + "\\" + shot_name);
            res.dialog_seen = ui.waitDialog();
            if (!res.dialog_seen) return;
            Sleep(100);
            ui.screenshot("shown");
            script(ui);
            res.closed = ui.waitClosed(5000);
            // closed stays false even though the leftovers are then shut, so the caller can tell
            // that the script did not end the dialog itself.
            if (!res.closed) close_leftovers(ui);
        });
        res.result = run(owner, folder, "", 0);
        // The watcher writes into res, so it must have finished before res is returned.
        watcher.join();
        DestroyWindow(owner);
    }
    if (wizard) FreeLibrary(wizard);
    SetDllDirectoryA(NULL);
    return res;
}

namespace {

// RC4 keyed with the 16 bytes of MD5(pass phrase); the same both ways.
std::string rc4_md5(const std::string& in, const std::string& pass_phrase) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(pass_phrase.data()), pass_phrase.size(), digest);
    RC4_KEY key;
    RC4_set_key(&key, sizeof digest, digest);
    std::string out(in.size(), '\0');
    RC4(&key, in.size(), reinterpret_cast<const unsigned char*>(in.data()), reinterpret_cast<unsigned char*>(&out[0]));
    return out;
}

}  // namespace

std::string oracle_decrypt(const std::string& base64, const std::string& pass_phrase) {
    std::vector<unsigned char> bytes(base64.size() + 3);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                  static_cast<int>(base64.size()));
    if (n < 0) return std::string();
    size_t len = static_cast<size_t>(n);
    // EVP_DecodeBlock counts padding as data: "QQ==" yields 3 bytes, and the two "=" bring the
    // length down to the real 1.
    for (size_t i = base64.size(); i > 0 && base64[i - 1] == '=' && len > 0; --i) --len;
    return rc4_md5(std::string(reinterpret_cast<const char*>(bytes.data()), len), pass_phrase);
}

std::string oracle_encrypt(const std::string& plain, const std::string& pass_phrase) {
    const std::string cipher = rc4_md5(plain, pass_phrase);
    // Four characters for each started group of three bytes, plus the terminating NUL: 4 cipher
    // bytes need 4 * 2 + 1 = 9. The returned count leaves out the NUL.
    std::vector<unsigned char> text(4 * ((cipher.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(cipher.data()),
                                  static_cast<int>(cipher.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), n);
}

// The settings file and the files it includes, each under the oid its root names.
struct SavedSettings::Files {
    std::vector<std::pair<std::string, std::unique_ptr<TiXmlDocument>>> docs;
};

SavedSettings::SavedSettings(const std::string& settings_file, const std::string& pass_phrase)
    : files_(new Files), pass_phrase_(pass_phrase) {
    std::unique_ptr<TiXmlDocument> main(new TiXmlDocument);
    if (!main->LoadFile(settings_file)) return;
    // Includes are relative to the settings file: "C:\p\settings\kvph.xml" gives "C:\p\settings\".
    // Without a backslash, npos + 1 wraps to 0 and the folder is empty.
    const std::string dir = settings_file.substr(0, settings_file.find_last_of('\\') + 1);
    for (const TiXmlElement* inc = main->FirstChildElement("include"); inc;
         inc = inc->NextSiblingElement("include")) {
        std::string name = inc->GetText() ? inc->GetText() : "";
        if (name.compare(0, 2, "./") == 0) name = name.substr(2);
        std::unique_ptr<TiXmlDocument> doc(new TiXmlDocument);
        // An include that cannot be read is left out, and loaded() still becomes true.
        if (!doc->LoadFile(dir + name) || !doc->RootElement()) continue;
        const char* oid = doc->RootElement()->Attribute("oid");
        files_->docs.emplace_back(oid ? oid : "", std::move(doc));
    }
    // The main file goes last, so find() searches the included files before it. Its empty oid
    // makes it a candidate for every path.
    files_->docs.emplace_back("", std::move(main));
    loaded_ = true;
}

// Files is complete only in this source file, so the delete has to be here.
SavedSettings::~SavedSettings() { delete files_; }

// Strips a file's base oid from the path and walks the rest from that file's root. With base
// "voip.accounts", the path "voip.accounts.0.login" leaves "0.login": first the item "0", then its
// child "login". The root's own name is not part of the path. The returned element belongs to
// files_ and lives as long as this object.
const TiXmlElement* SavedSettings::find(const std::string& oid) const {
    for (const auto& entry : files_->docs) {
        const std::string& base = entry.first;
        std::string rest;
        if (base.empty()) {
            // The dot is part of the comparison, so a base "a.b" does not claim "a.bc".
            rest = oid;
        } else if (oid.compare(0, base.size() + 1, base + ".") == 0) {
            rest = oid.substr(base.size() + 1);
        } else {
            continue;
        }
        const TiXmlElement* at = entry.second->RootElement();
        size_t from = 0;
        while (at && from <= rest.size()) {
            const size_t dot = rest.find('.', from);
            const std::string name = rest.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
            const TiXmlElement* next = nullptr;
            for (const TiXmlElement* c = at->FirstChildElement(); c && !next; c = c->NextSiblingElement()) {
                const char* oiid = c->Attribute("oiid");
                // A plain object matches by its tag, an array item by its oiid. The first match in
                // file order wins.
                if (c->ValueStr() == name || (c->ValueStr() == "oitem" && oiid && name == oiid)) next = c;
            }
            at = next;
            if (dot == std::string::npos) break;
            from = dot + 1;
        }
        // A path that breaks off in one file is still tried in the next.
        if (at) return at;
    }
    return nullptr;
}

std::string SavedSettings::raw(const std::string& oid) const {
    const TiXmlElement* e = find(oid);
    return e && e->GetText() ? e->GetText() : "";
}

std::string SavedSettings::value(const std::string& oid, bool* found) const {
    const TiXmlElement* e = find(oid);
    // An object that exists but has no text also returns "", and only found separates it from a
    // missing one.
    if (found) *found = e != nullptr;
    if (!e || !e->GetText()) return "";
    const char* enc = e->Attribute("oenc");
    return enc && std::string(enc) == "1" ? oracle_decrypt(e->GetText(), pass_phrase_) : e->GetText();
}

// Items without an oiid are listed as "", so the size of the result is still the number of items.
std::vector<std::string> SavedSettings::items(const std::string& oid) const {
    std::vector<std::string> ids;
    const TiXmlElement* e = find(oid);
    for (const TiXmlElement* c = e ? e->FirstChildElement("oitem") : nullptr; c;
         c = c->NextSiblingElement("oitem"))
        ids.push_back(c->Attribute("oiid") ? c->Attribute("oiid") : "");
    return ids;
}

}  // namespace kvpitest
