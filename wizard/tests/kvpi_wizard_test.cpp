// The account wizard as the installer runs it, one table of scenarios: each prepares
// an installation, plays the user on the dialog and checks what the dialog showed and
// what reached the settings files.
#include "kvpi_install.h"

#include "kvpi_resource.h"
#include "kvpiacc.h"

#include <gtest/gtest.h>

#include <functional>

using kvpitest::Installation;
using kvpitest::RunResult;
using kvpitest::SavedSettings;
using kvpiui::WizardUi;

namespace {

// Enciphers the sample values in the legacy settings and in the German language file, and is what
// Scenario falls back on when kvphone.ini names no phrase. It has to equal the wizard's own
// default, or "Vorname" and "cobol-59" would not appear in the dialog.
const char* const kDefaultPassPhrase = "5C2D9E71-B34F-4A08-8E6B-D17A20F39C54";
// The box texts are compared whole, line breaks and blank line included, so a new wording in the
// wizard needs the same change here.
const char* const kWrongPin = "PIN codes are not equal.\n\nPlease retype PIN code correctly.";
const char* const kNoSettings = "Could not load settings file.\n\nProbably installation is corrupted.";
// Comes up for a field that is not empty but holds only blanks, which is enough to enable Next and
// not enough to be saved.
const char* const kEmptyValue = "You have typed an empty value.\n\nPlease type correct value.";
// Also expected with the German language file, because that file sets only the caption and the PIN
// message; messages it leaves out keep their default text.
const char* const kNoWebBrowser = "Could not start default web browser.\n\nPlease register your account manually.";
const char* const kDefaultTitle = "ZevuDevod account configuration";
const char* const kDefaultSignUpText =
    "\n   In case you don't have a Sorvana account\n   please press \"Sign Up\" button to register it.";

// A language file with these groups.
void write_language(const Installation& inst, const std::string& groups) {
    // The groups go in as they are, without escaping, so they must be well-formed XML. A failed
    // ASSERT leaves only this helper, not the scenario that called it.
    ASSERT_TRUE(kvtest::write_file(inst.languageFile(), "<?xml version=\"1.0\" ?>\n<language><accountDialog>" +
                                                           groups + "</accountDialog></language>\n"));
}

// How the installer names the folder: the root as it is, or with these changes.
enum class Folder { Plain, Padded, Slash, Null, Empty };

// What a check gets to look at after the run. It holds the installation by reference, so it must
// not outlive the Installation in Scenario, whose files it reads.
struct Outcome {
    const Installation& inst;
    RunResult run;
    std::string pass_phrase;
    // Builds a new SavedSettings on each call, so a check that reads several values keeps one in a
    // local variable.
    SavedSettings settings() const { return SavedSettings(inst.settingsFile(), pass_phrase); }
};

// One row of the table. Scenario runs prepare, then the wizard with script playing the user, then
// check. Only prepare may be null: the other two are called without a test, and an empty
// std::function would throw.
struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    std::function<void(const Installation&)> prepare;
    Folder folder;
    // The script has to bring the wizard to its end: by Skip, by a Next that saves, or by closing
    // the box after which the wizard closes itself.
    std::function<void(WizardUi&, const Installation&)> script;
    std::function<void(const Outcome&)> check;
};

// Types the four required fields.
void fill_account(WizardUi& ui, const char* name, const char* login, const char* pin) {
    // type() replaces what an edit already holds, so this works over the prefilled account name
    // too. EXPECT instead of ASSERT lets the script go on to the click that ends the dialog.
    EXPECT_TRUE(ui.type(KVPI_IDC_ACCNAME, name));
    EXPECT_TRUE(ui.type(KVPI_IDC_LOGIN, login));
    EXPECT_TRUE(ui.type(KVPI_IDC_PIN, pin));
    // The same text goes into both PIN edits: Next stays disabled while their lengths differ and
    // refuses them when their characters differ.
    EXPECT_TRUE(ui.type(KVPI_IDC_PIN_AGAIN, pin));
}

// Waits for the box, closes it and compares it. The caption is fixed to "Error", so a scenario
// whose language file sets captError has to call closeMessageBox itself.
void expect_box(WizardUi& ui, const char* text) {
    const kvpiui::MessageBoxSeen box = ui.closeMessageBox();
    EXPECT_TRUE(box.shown) << text;
    EXPECT_EQ("Error", box.caption);
    EXPECT_EQ(text, box.text);
}

// Fills the account and presses Next, which must end the dialog without a message.
void save_account(WizardUi& ui) {
    // Leaves the server list and the user's fields alone, so a scenario can choose a server first
    // and find that choice in the saved host.
    fill_account(ui, "Office", "bob", "2468");
    ui.click(KVPI_IDC_NEXT);
    EXPECT_TRUE(ui.noMessageBox());
}

// The current account as saved: its oid, "" when none.
std::string saved_account(const SavedSettings& s) {
    // With no current account find() gives npos and the expectation below fails, so this is for
    // runs that must have saved one; expect_no_account covers the others.
    const std::string oid = s.value("settings.core.account");
    EXPECT_EQ(0u, oid.find("voip.accounts.")) << oid;
    return oid;
}

// The saved host of the current account; *found tells whether it has the key at all.
std::string saved_host(const Outcome& o, bool* found = nullptr) {
    // An empty result alone does not tell an empty host from a missing key; a caller that cares
    // passes found.
    const SavedSettings s = o.settings();
    EXPECT_TRUE(s.loaded());
    return s.value(saved_account(s) + ".host", found);
}

const char* const kNoSave = "Could not save settings file.\n\nYour account has not been stored.";

// Old settings: two accounts, the second the default one, without registerWithServer,
// its PIN enciphered, its host one of the shipped servers in other letters.
std::string legacy_settings(const char* register_with_server) {
    // Null leaves the element out altogether, which tests the default ("on"); a value such as
    // "off" tests that the wizard carries it over.
    const std::string reg =
        register_with_server ? std::string("<registerWithServer>") + register_with_server + "</registerWithServer>" : "";
    // Each oddity has its check: the default account comes second, so taking the first would show
    // "Old first"; isDefault is in capitals; only the second PIN is enciphered; and
    // AP.IAX.Example.NET must match the third server in spite of its letters.
    return "<?xml version=\"1.0\" ?>\n<msg><user><fname>Grace</fname><lname>Hopper</lname>"
           "<company>Navy</company><number>5550199</number></user><iax>"
           "<account><name>Old first</name><userName>first</userName><pass>0000</pass>"
           "<host>na.iax.example.net</host></account>"
           "<account isDefault=\"TRUE\"><name>Old default</name><userName>grace</userName>"
           "<pass isEncrypted=\"true\">" + kvpitest::oracle_encrypt("cobol-59", kDefaultPassPhrase) + "</pass>"
           "<host>AP.IAX.Example.NET</host>" + reg + "</account></iax></msg>\n";
}

// Of these five records three reach the new address book. Number 80 and the record with an empty
// number are left out, and 222 comes over with an empty last name and company; kImported lists the
// result.
const char* const kLegacyBook =
    "<?xml version=\"1.0\" ?>\n<msg>"
    "<record><number>80</number><fname>Voice</fname><lname>Mail</lname></record>"
    "<record><number>111</number><fname>Ann</fname><lname>A</lname><company>X</company></record>"
    "<record><number></number><fname>No</fname><lname>Number</lname></record>"
    "<record><number>222</number><fname>Ben</fname></record>"
    "<record><number>333</number><fname>Cid</fname><lname>C</lname></record></msg>\n";

void write_legacy(const Installation& inst, const char* register_with_server = nullptr) {
    ASSERT_TRUE(inst.writeLegacy("Settings.xml", legacy_settings(register_with_server)));
    ASSERT_TRUE(inst.writeLegacy("AddressBook.xml", kLegacyBook));
}

// The store writes a file beside the settings file and moves it over; a folder in its
// place makes every save of the settings fail. (A read-only attribute would not do
// under Wine, which replaces such a file.)
void block_saving(const Installation& inst, bool blocked) {
    // The name must be the one the store gives its temporary file. With any other, the save would
    // succeed and the scenarios of a failed save would wait for a box in vain.
    const std::string temp = inst.settingsFile() + ".tmp~";
    if (blocked)
        CreateDirectoryA(temp.c_str(), NULL);
    else
        RemoveDirectoryA(temp.c_str());
}

// An absent value is written as "", not as null, because the members are compared with
// std::string.
struct Contact {
    const char* number;
    const char* fname;
    const char* lname;
    const char* company;
};

// Compares the imported address book entry by entry, so the order counts as well as the contents.
void expect_book(const Outcome& o, const std::vector<Contact>& expected) {
    const SavedSettings s = o.settings();
    const std::vector<std::string> items = s.items("address.book");
    // Must stop here when the sizes differ: the loop runs over the saved items and uses the same
    // index in expected.
    ASSERT_EQ(expected.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // items() gives bare ids, such as "7" for voip.accounts.7, so the path of the parent has
        // to be put in front.
        const std::string item = "address.book." + items[i];
        EXPECT_EQ(expected[i].number, s.value(item + ".number")) << i;
        EXPECT_EQ(expected[i].fname, s.value(item + ".fname")) << i;
        EXPECT_EQ(expected[i].lname, s.value(item + ".lname")) << i;
        EXPECT_EQ(expected[i].company, s.value(item + ".company")) << i;
    }
}

const std::vector<Contact> kImported = {{"111", "Ann", "A", "X"}, {"222", "Ben", "", ""}, {"333", "Cid", "C", ""}};

// The flags are separate because each legacy file goes only when its own content was taken over:
// an address book that cannot be imported stays while Settings.xml is deleted.
void expect_legacy_files(const Outcome& o, bool settings, bool book) {
    EXPECT_EQ(settings, kvtest::file_exists(o.inst.legacyFile("Settings.xml")));
    EXPECT_EQ(book, kvtest::file_exists(o.inst.legacyFile("AddressBook.xml")));
}

void expect_no_account(const Outcome& o) {
    const SavedSettings s = o.settings();
    // Comes first, so that the empty answers below cannot come from a settings file that was not
    // read.
    ASSERT_TRUE(s.loaded());
    EXPECT_EQ("", s.value("settings.core.account"));
    // Looks at the list as well as the current account, to catch a record that was stored but not
    // made current.
    EXPECT_TRUE(s.items("voip.accounts").empty());
}

// Reads one value back through a separate program, which is told the installation's root but not
// the pass phrase. The value travels through a file in a temporary folder; a nonzero exit code
// fails the test, yet the file is still read and returned.
std::string phone_reads(const Installation& inst, const std::string& oid) {
    kvtest::TempDir out;
    const std::string file = out.file("value.txt");
    const int rc = kvtest::run_process(kvtest::quote(KVPI_PHONE_PROBE) + " " + kvtest::quote(inst.root()) +
                                           " get " + oid + " " + kvtest::quote(file),
                                       {}, out.path(), 60000);
    EXPECT_EQ(0, rc) << oid;
    return kvtest::read_file(file);
}

// Each row runs on an Installation of its own, so the order of the rows does not matter and
// nothing carries over from one to the next. A null prepare leaves the installation as it was
// created.
const Case kCases[] = {
    {"NextNeedsTheRequiredFieldsAndPinsOfEqualLength", nullptr, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         // The account name is already filled in, which is why the steps below start with the
         // login.
         EXPECT_EQ("My Account", ui.text(KVPI_IDC_ACCNAME));
         EXPECT_FALSE(ui.enabled(KVPI_IDC_NEXT));
         // Each step changes one field and gives the state Next must then have. PIN "1234" against
         // "123" keeps it disabled, "1234" enables it, and emptying the name, login or PIN
         // disables it again. The last step leaves 1243 against 1234: equal lengths, so Next is
         // enabled although the PINs differ.
         struct Step {
             int id;
             const char* text;
             bool next;
         } steps[] = {{KVPI_IDC_LOGIN, "alice", false}, {KVPI_IDC_PIN, "1234", false},
                      {KVPI_IDC_PIN_AGAIN, "123", false}, {KVPI_IDC_PIN_AGAIN, "1234", true},
                      {KVPI_IDC_ACCNAME, "", false},      {KVPI_IDC_ACCNAME, "Work", true},
                      {KVPI_IDC_LOGIN, "", false},        {KVPI_IDC_LOGIN, "alice", true},
                      {KVPI_IDC_PIN, "", false},          {KVPI_IDC_PIN, "1243", true}};
         for (const Step& s : steps) {
             EXPECT_TRUE(ui.type(s.id, s.text))
                 << s.id << " '" << s.text << "' shows '" << ui.text(s.id) << "', focus " << ui.focusId();
             EXPECT_EQ(s.next, ui.enabled(KVPI_IDC_NEXT)) << "after typing '" << s.text << "' into " << s.id;
         }
         ui.screenshot("pins-differ");
         ui.click(KVPI_IDC_NEXT);
         // The characters of the PINs are compared only now, when Next is pressed; the enabled
         // state depends on their lengths.
         expect_box(ui, kWrongPin);
         EXPECT_EQ(KVPI_IDC_PIN_AGAIN, ui.focusId());
         EXPECT_TRUE(IsWindow(ui.dialog())) << "the dialog stays open";

         // The PINs are made equal first, so that the next box can only be about the blank account
         // name.
         EXPECT_TRUE(ui.type(KVPI_IDC_PIN, "1234"));
         EXPECT_TRUE(ui.type(KVPI_IDC_ACCNAME, "   "));
         EXPECT_TRUE(ui.enabled(KVPI_IDC_NEXT));
         ui.click(KVPI_IDC_NEXT);
         expect_box(ui, kEmptyValue);
         EXPECT_EQ(KVPI_IDC_ACCNAME, ui.focusId());
         ui.click(KVPI_IDC_SKIP);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         expect_no_account(o);  // the failed Next wrote nothing that Skip could leave behind
     }},

    {"NextSavesTheAccountAndTheUserAndThePhoneReadsThemBack",
     [](const Installation& inst) {
         // A phrase other than the default shows that the wizard and the phone both take it from
         // this file. Scenario reads it from here too and cuts it at the carriage return.
         kvtest::write_file(inst.file("kvphone.ini"), "[cipher]\r\nValuePassPhrase=wizard-test-phrase\r\n");
     },
     Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         struct Field {
             int id;
             const char* text;
         } fields[] = {{KVPI_IDC_FNAME, "Ada"},      {KVPI_IDC_LNAME, "Lovelace"},
                       {KVPI_IDC_COMPANY, "Engines"}, {KVPI_IDC_NUMBER, "5550101"}};
         for (const Field& f : fields) EXPECT_TRUE(ui.type(f.id, f.text));
         // The blanks around the name are there to be trimmed; the check expects "Home line".
         fill_account(ui, "  Home line  ", "ada", "s3cret-PIN");
         ui.screenshot("filled");
         ui.click(KVPI_IDC_NEXT);
         EXPECT_TRUE(ui.noMessageBox());
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_TRUE(o.run.closed) << "Next ends the dialog";
         const SavedSettings s = o.settings();
         ASSERT_TRUE(s.loaded());
         const std::string acc = saved_account(s);
         EXPECT_EQ(1u, s.items("voip.accounts").size());
         EXPECT_EQ("Home line", s.value(acc + ".name")) << "blanks at both ends are cut";
         EXPECT_EQ("ada", s.value(acc + ".login"));
         EXPECT_EQ("s3cret-PIN", s.value(acc + ".pass"));
         EXPECT_EQ("on", s.value(acc + ".regsvr"));
         // raw() gives the text as it stands in the file, value() the deciphered one. Comparing
         // both proves that the PIN is enciphered and can still be recovered.
         EXPECT_NE("s3cret-PIN", s.raw(acc + ".pass")) << "stored enciphered";
         const std::string user = s.value("settings.core.user");
         EXPECT_EQ(0u, user.find("voip.users.")) << user;
         EXPECT_EQ("Ada", s.value(user + ".fname"));
         EXPECT_EQ("Lovelace", s.value(user + ".lname"));
         EXPECT_EQ("Engines", s.value(user + ".company"));
         EXPECT_EQ("5550101", s.value(user + ".number"));

         EXPECT_EQ(acc, phone_reads(o.inst, "settings.core.account"));
         // The probe can return the plain PIN only if it deciphers with the phrase from the
         // installation's kvphone.ini.
         EXPECT_EQ("s3cret-PIN", phone_reads(o.inst, acc + ".pass"));
         EXPECT_EQ("ada", phone_reads(o.inst, acc + ".login"));
     }},

    {"TheShippedLanguageFileGivesTextsServersAndSignUp", nullptr, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         EXPECT_EQ(kDefaultTitle, ui.title());
         EXPECT_EQ(kDefaultSignUpText, ui.text(KVPI_IDC_SIGNUP_TEXT));
         EXPECT_EQ(GetSysColor(COLOR_WINDOW), ui.pixel(KVPI_IDC_SIGNUP_TEXT, 3, 3)) << "the sign-up text's background";
         // Negative coordinates lie outside the control: three pixels up and left of the Skip
         // button, where the dialog itself is painted.
         EXPECT_EQ(GetSysColor(COLOR_BTNFACE), ui.pixel(KVPI_IDC_SKIP, -3, -3)) << "the dialog's face";
         EXPECT_EQ("First name", ui.text(KVPI_IDC_LB_FNAME));
         EXPECT_EQ("Next >", ui.text(KVPI_IDC_NEXT));
         EXPECT_TRUE(ui.visible(KVPI_IDC_SIGNUP));
         EXPECT_EQ(3, ui.entries(KVPI_IDC_SERVER));
         EXPECT_EQ(0, ui.selection(KVPI_IDC_SERVER));
         // Moves off the preselected entry 0, so the saved host eu.iax.example.net proves that the
         // choice was used and not the default.
         EXPECT_TRUE(ui.choose(KVPI_IDC_SERVER, 1));
         ui.screenshot("server-chosen");
         save_account(ui);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_EQ("eu.iax.example.net", saved_host(o));
         const SavedSettings s = o.settings();
         EXPECT_NE("eu.iax.example.net", s.raw(saved_account(s) + ".host")) << "stored enciphered";
     }},

    {"WithoutALanguageFileTheDefaultsApplyAndSignUpIsHidden",
     [](const Installation& inst) { DeleteFileA(inst.languageFile().c_str()); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         EXPECT_EQ(kDefaultTitle, ui.title());
         EXPECT_EQ(kDefaultSignUpText, ui.text(KVPI_IDC_SIGNUP_TEXT));
         EXPECT_EQ("Which location are you closest to ?", ui.text(KVPI_IDC_SECT_LOCATION));
         EXPECT_EQ("Skip", ui.text(KVPI_IDC_SKIP));
         // The button is shown when the language file gives a urlSignUp; with no file there is no
         // page to open.
         EXPECT_FALSE(ui.visible(KVPI_IDC_SIGNUP));
         EXPECT_EQ(0, ui.entries(KVPI_IDC_SERVER));
         save_account(ui);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         // Starts as false, so the last expectation holds only if the host key was really found:
         // it is written with an empty value, not left out.
         bool found = false;
         EXPECT_EQ("", saved_host(o, &found)) << "no server: no host";
         EXPECT_TRUE(found);
     }},

    {"ALanguageFileOfItsOwnWithEncipheredAndBrokenElements",
     [](const Installation& inst) {
         // Each element tests one rule: a label enciphered with the default phrase, a button text
         // marked as enciphered that cannot be deciphered, a title, a server with no address
         // before a good one, a sign-up address that is a program and not a web page, and only
         // some of the messages.
         write_language(inst,
                        "<labels><lbFirstName isEncrypted=\"true\">" +
                            kvpitest::oracle_encrypt("Vorname", kDefaultPassPhrase) +
                            "</lbFirstName></labels>"
                            "<buttons><btNext isEncrypted=\"TRUE\">***</btNext></buttons>"
                            "<captions><windowMain>Konto einrichten</windowMain></captions>"
                            "<servers><server><name>Leer</name><url></url></server>"
                            "<server><name>Berlin</name><url>ber.example.net</url></server></servers>"
                            "<urls><urlSignUp>notepad.exe</urlSignUp></urls>"
                            "<messages><captError>Fehler</captError><msgWrongPIN>Falsche PIN</msgWrongPIN>"
                            "</messages><values><valAccountName>Mein Konto</valAccountName></values>");
     },
     Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         EXPECT_EQ("Konto einrichten", ui.title());
         EXPECT_EQ("Vorname", ui.text(KVPI_IDC_LB_FNAME));
         EXPECT_EQ("", ui.text(KVPI_IDC_NEXT)) << "an element that does not decrypt is empty";
         EXPECT_EQ("Mein Konto", ui.text(KVPI_IDC_ACCNAME));
         EXPECT_EQ(1, ui.entries(KVPI_IDC_SERVER)) << "a server without an address is skipped";
         EXPECT_TRUE(ui.visible(KVPI_IDC_SIGNUP));
         ui.click(KVPI_IDC_SIGNUP);
         // Caption and text come from different sources: "Fehler" from the language file, the
         // browser message from the defaults.
         kvpiui::MessageBoxSeen box = ui.closeMessageBox();
         EXPECT_EQ("Fehler", box.caption);
         EXPECT_EQ(kNoWebBrowser, box.text) << "only web pages are opened";
         // The account name is not typed, because valAccountName has already filled it. The PINs
         // are equally long but different, so that Next can be pressed and the translated PIN
         // message appears.
         EXPECT_TRUE(ui.type(KVPI_IDC_LOGIN, "carl"));
         EXPECT_TRUE(ui.type(KVPI_IDC_PIN, "1111"));
         EXPECT_TRUE(ui.type(KVPI_IDC_PIN_AGAIN, "2222"));
         ui.click(KVPI_IDC_NEXT);
         box = ui.closeMessageBox();
         EXPECT_EQ("Fehler", box.caption);
         EXPECT_EQ("Falsche PIN", box.text);
         EXPECT_TRUE(ui.type(KVPI_IDC_PIN_AGAIN, "1111"));
         ui.click(KVPI_IDC_NEXT);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_TRUE(o.run.closed);
         // Nobody chose a server: the skipped one leaves Berlin as the only entry, and it is
         // selected from the start.
         EXPECT_EQ("ber.example.net", saved_host(o));
         const SavedSettings s = o.settings();
         EXPECT_EQ("Mein Konto", s.value(saved_account(s) + ".name"));
     }},

    {"AWindowMainWithoutTextLeavesTheDefaultTitle",
     [](const Installation& inst) { write_language(inst, "<captions><windowMain /></captions><servers />"); },
     Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         // An empty title element counts as missing and gives way to the default, unlike the
         // button text that fails to decipher and is shown empty.
         EXPECT_EQ(kDefaultTitle, ui.title());
         EXPECT_EQ(0, ui.entries(KVPI_IDC_SERVER));
         EXPECT_FALSE(ui.visible(KVPI_IDC_SIGNUP));
         ui.click(KVPI_IDC_SKIP);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         expect_no_account(o);
     }},

    {"LegacySettingsPrefillTheDialogAndGoOnceTheAccountIsSaved",
     [](const Installation& inst) { write_legacy(inst); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         EXPECT_EQ("Grace", ui.text(KVPI_IDC_FNAME));
         EXPECT_EQ("Hopper", ui.text(KVPI_IDC_LNAME));
         EXPECT_EQ("Navy", ui.text(KVPI_IDC_COMPANY));
         EXPECT_EQ("5550199", ui.text(KVPI_IDC_NUMBER));
         EXPECT_EQ("Old default", ui.text(KVPI_IDC_ACCNAME)) << "the account marked isDefault";
         EXPECT_EQ("grace", ui.text(KVPI_IDC_LOGIN));
         EXPECT_EQ("cobol-59", ui.text(KVPI_IDC_PIN));
         EXPECT_EQ("cobol-59", ui.text(KVPI_IDC_PIN_AGAIN));
         EXPECT_EQ(2, ui.selection(KVPI_IDC_SERVER)) << "the host matched ignoring case";
         // Both PIN edits are prefilled with the deciphered PIN, so the form is complete and the
         // legacy scenarios can press Next without typing.
         EXPECT_TRUE(ui.enabled(KVPI_IDC_NEXT));
         ui.click(KVPI_IDC_NEXT);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         const SavedSettings s = o.settings();
         const std::string acc = saved_account(s);
         EXPECT_EQ("Old default", s.value(acc + ".name"));
         EXPECT_EQ("grace", s.value(acc + ".login"));
         EXPECT_EQ("cobol-59", s.value(acc + ".pass"));
         // The host is saved as the language file spells it, not in the mixed letters of the old
         // settings.
         EXPECT_EQ("ap.iax.example.net", s.value(acc + ".host"));
         EXPECT_EQ("on", s.value(acc + ".regsvr")) << "registerWithServer defaults to on";
         EXPECT_EQ("Grace", s.value(s.value("settings.core.user") + ".fname"));
         expect_book(o, kImported);
         expect_legacy_files(o, false, false);
     }},

    {"ALegacyAccountThatDoesNotRegisterStaysSo",
     [](const Installation& inst) { write_legacy(inst, "off"); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) { ui.click(KVPI_IDC_NEXT); },
     [](const Outcome& o) {
         const SavedSettings s = o.settings();
         // Losing the old value would give "on", the default that applies when the element is
         // missing.
         EXPECT_EQ("off", s.value(saved_account(s) + ".regsvr"));
     }},

    {"SkipWritesNoAccountButImportsTheAddressBook",
     [](const Installation& inst) { write_legacy(inst); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) { ui.click(KVPI_IDC_SKIP); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_TRUE(o.run.closed);
         expect_no_account(o);
         expect_book(o, kImported);
         // Settings.xml goes as well, although its account was shown and not saved.
         expect_legacy_files(o, false, false);
     }},

    {"AFailedSaveKeepsTheDialogOpenAndTheLegacyFiles",
     [](const Installation& inst) {
         write_legacy(inst);
         block_saving(inst, true);
     },
     Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         ui.click(KVPI_IDC_NEXT);
         expect_box(ui, kNoSave);
         EXPECT_TRUE(IsWindow(ui.dialog()));
         // The folder still blocks the save when Skip is pressed, so this way out writes nothing
         // either; the check removes it only after the run.
         ui.click(KVPI_IDC_SKIP);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result) << "the installer learns that nothing was written";
         block_saving(o.inst, false);
         expect_no_account(o);
         expect_legacy_files(o, true, true);
     }},

    {"ASecondNextReusesTheAccountMadeByAFailedOne",
     [](const Installation& inst) { block_saving(inst, true); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         fill_account(ui, "Retry", "dora", "4321");
         ui.click(KVPI_IDC_NEXT);
         expect_box(ui, kNoSave);
         EXPECT_TRUE(IsWindow(ui.dialog()));
         // Lifted while the dialog is still open, so the second Next saves the same typed values
         // without any change by the user.
         block_saving(inst, false);
         ui.click(KVPI_IDC_NEXT);
         EXPECT_TRUE(ui.noMessageBox());
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_TRUE(o.run.closed);
         const SavedSettings s = o.settings();
         // The failed Next has already made an account and a user in the loaded settings. Making
         // new ones on the second press would leave two of each.
         EXPECT_EQ(1u, s.items("voip.accounts").size()) << "the second Next reuses the first one's account";
         EXPECT_EQ(1u, s.items("voip.users").size());
         EXPECT_EQ("dora", s.value(saved_account(s) + ".login"));
         EXPECT_EQ("4321", s.value(saved_account(s) + ".pass"));
     }},

    {"AnAddressBookTheTreeCannotTakeIsKept",
     [](const Installation& inst) {
         write_legacy(inst);
         // This address book has a root element and nothing under it, so the import has no list to
         // put the contacts into.
         kvtest::write_file(inst.file("settings\\addrbook.xml"),
                            "<?xml version=\"1.0\" ?>\n<xObjEnt oid=\"address\" />\n");
     },
     Folder::Plain, [](WizardUi& ui, const Installation& inst) { ui.click(KVPI_IDC_NEXT); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         // The two imports are judged apart: the account was saved, so the old settings go, while
         // the old address book stays because its contacts were not taken over.
         expect_legacy_files(o, false, true);
     }},

    {"LegacySettingsWithoutTheMsgRootStopTheWizard",
     [](const Installation& inst) {
         // Well-formed XML with the wrong root element, so it is the content that gets refused and
         // not the parsing.
         ASSERT_TRUE(inst.writeLegacy("Settings.xml", "<?xml version=\"1.0\" ?>\n<settings />\n"));
         ASSERT_TRUE(inst.writeLegacy("AddressBook.xml", kLegacyBook));
     },
     Folder::Plain, [](WizardUi& ui, const Installation& inst) { expect_box(ui, kNoSettings); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result);
         EXPECT_TRUE(o.run.closed) << "the wizard closes by itself";
         expect_no_account(o);
         expect_legacy_files(o, true, true);
     }},

    {"WithoutLegacySettingsTheStoredAccountShowsAndIsUpdated",
     [](const Installation& inst) {
         std::string xml = kvtest::read_file(inst.settingsFile());
         // Swaps the first match and fails when there is none, so a change in the layout of the
         // new settings file shows up here and not as a puzzling dialog. The ASSERT leaves only
         // the lambda.
         auto replace = [&xml](const std::string& from, const std::string& to) {
             const size_t at = xml.find(from);
             ASSERT_NE(std::string::npos, at) << from;
             xml.replace(at, from.size(), to);
         };
         // Ids 7 and 9 match the oiid attributes below: voip.accounts.7 is the item with oiid 7.
         // An account added by mistake would show up next to "7" in the list.
         replace("<account />", "<account>voip.accounts.7</account>");
         replace("<user />", "<user>voip.users.9</user>");
         // The PIN is stored plain and must show as it is. The host differs in letters from the
         // second server, which must still be selected, and regsvr is "off" so that a reset to
         // "on" would be seen.
         replace("<accounts otype=\"array\" />",
                 "<accounts otype=\"array\"><oitem oiid=\"7\" otype=\"vacc\"><name>Stored</name>"
                 "<login>erin</login><pass>9999</pass><host>EU.iax.example.net</host><regsvr>off</regsvr>"
                 "</oitem></accounts>");
         replace("<users otype=\"array\" />",
                 "<users otype=\"array\"><oitem oiid=\"9\" otype=\"vuser\"><fname>Erin</fname>"
                 "<lname>E</lname><company>Co</company><number>42</number></oitem></users>");
         ASSERT_TRUE(kvtest::write_file(inst.settingsFile(), xml));
     },
     Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         EXPECT_EQ("Erin", ui.text(KVPI_IDC_FNAME));
         EXPECT_EQ("42", ui.text(KVPI_IDC_NUMBER));
         EXPECT_EQ("Stored", ui.text(KVPI_IDC_ACCNAME));
         EXPECT_EQ("erin", ui.text(KVPI_IDC_LOGIN));
         EXPECT_EQ("9999", ui.text(KVPI_IDC_PIN));
         EXPECT_EQ(1, ui.selection(KVPI_IDC_SERVER));
         // Only the login changes; the check then expects the same account with its other values
         // kept and its host in the server list's spelling.
         EXPECT_TRUE(ui.type(KVPI_IDC_LOGIN, "erin2"));
         ui.click(KVPI_IDC_NEXT);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         const SavedSettings s = o.settings();
         EXPECT_EQ("voip.accounts.7", s.value("settings.core.account"));
         EXPECT_EQ(std::vector<std::string>{"7"}, s.items("voip.accounts"));
         EXPECT_EQ("erin2", s.value("voip.accounts.7.login"));
         EXPECT_EQ("off", s.value("voip.accounts.7.regsvr"));
         EXPECT_EQ("eu.iax.example.net", s.value("voip.accounts.7.host"));
         EXPECT_EQ("Erin", s.value("voip.users.9.fname"));
     }},

    {"AFolderWithBlanksAroundItIsTrimmed", nullptr, Folder::Padded,
     [](WizardUi& ui, const Installation& inst) {
         // Blanks left on the folder would make the settings file impossible to find and bring up
         // the kNoSettings box at once.
         EXPECT_TRUE(ui.noMessageBox());
         save_account(ui);
     },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         const SavedSettings s = o.settings();
         EXPECT_EQ("bob", s.value(saved_account(s) + ".login"));
     }},

    {"AFolderThatEndsInABackslashKeepsOne", nullptr, Folder::Slash,
     [](WizardUi& ui, const Installation& inst) { save_account(ui); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_OK, o.run.result);
         EXPECT_TRUE(o.run.closed);
     }},

    {"ANullFolderCountsAsAnEmptyOne", nullptr, Folder::Null,
     [](WizardUi& ui, const Installation& inst) { expect_box(ui, kNoSettings); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result);
         EXPECT_TRUE(o.run.closed);
     }},

    {"AnEmptyFolderFindsNoSettings", nullptr, Folder::Empty,
     [](WizardUi& ui, const Installation& inst) { expect_box(ui, kNoSettings); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result);
         EXPECT_TRUE(o.run.closed);
     }},

    {"WithoutTheSettingsFileTheWizardStops",
     [](const Installation& inst) { DeleteFileA(inst.settingsFile().c_str()); }, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) { expect_box(ui, kNoSettings); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result);
         EXPECT_TRUE(o.run.closed);
         EXPECT_FALSE(kvtest::file_exists(o.inst.settingsFile())) << "nothing is written";
     }},

    {"AStoreThatLacksANameIsRefusedAndUnloaded",
     [](const Installation& inst) {
         // Done before the run, because Windows does not let a DLL be overwritten while it is
         // loaded.
         ASSERT_TRUE(kvtest::copy_file(KVPI_STORE_WITHOUT_LAST_NAME, inst.file("kvpxlib.dll")));
     },
     Folder::Plain, [](WizardUi& ui, const Installation& inst) { expect_box(ui, kNoSettings); },
     [](const Outcome& o) {
         EXPECT_EQ(KVPI_NOT_SAVED, o.run.result);
         // GetModuleHandleA looks only at modules of the calling process, so null means that no
         // reference to the store is left in the test program.
         EXPECT_EQ(nullptr, GetModuleHandleA("kvpxlib.dll")) << "the refused store is unloaded";
     }},

    {"ASecondShowingKeepsWhatWasTypedAndTheFrame", nullptr, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         // The width is given in dialog units and turned into pixels by the dialog itself, so the
         // check does not depend on the font. If 243 units come to 425 pixels, the frame must be
         // 445 wide.
         RECT units = {0, 0, 243, 0}, frame;
         MapDialogRect(ui.dialog(), &units);
         GetWindowRect(ui.item(KVPI_IDC_FRAME), &frame);
         EXPECT_EQ(units.right + 20, frame.right - frame.left) << "widened by 10 pixels on each side";
         EXPECT_TRUE(ui.type(KVPI_IDC_FNAME, "Typed"));
         EXPECT_TRUE(ui.type(KVPI_IDC_ACCNAME, "Mine"));
         // Showing the dialog again tells it a second time that it is being shown. Setup repeated
         // at that point would widen the frame by another 20 pixels and put the prefilled values
         // over the typed ones.
         ShowWindow(ui.dialog(), SW_HIDE);
         ShowWindow(ui.dialog(), SW_SHOW);
         RECT again;
         GetWindowRect(ui.item(KVPI_IDC_FRAME), &again);
         EXPECT_EQ(frame.right - frame.left, again.right - again.left);
         EXPECT_EQ("Typed", ui.text(KVPI_IDC_FNAME));
         EXPECT_EQ("Mine", ui.text(KVPI_IDC_ACCNAME));
         ui.screenshot("shown-again");
         ui.click(KVPI_IDC_SKIP);
     },
     [](const Outcome& o) { EXPECT_EQ(KVPI_OK, o.run.result); }},

    {"EditsAreLimited", nullptr, Folder::Plain,
     [](WizardUi& ui, const Installation& inst) {
         const struct {
             int id;
             int limit;
         } limits[] = {{KVPI_IDC_FNAME, 255},  {KVPI_IDC_LNAME, 255}, {KVPI_IDC_COMPANY, 255},
                       {KVPI_IDC_NUMBER, 255}, {KVPI_IDC_ACCNAME, 64}, {KVPI_IDC_LOGIN, 64},
                       {KVPI_IDC_PIN, 64},     {KVPI_IDC_PIN_AGAIN, 64}};
         for (const auto& l : limits)
             EXPECT_EQ(l.limit, SendMessageA(ui.item(l.id), EM_GETLIMITTEXT, 0, 0)) << l.id;
         // Types 70 characters, of which the edit takes 64. type() still returns true, since it
         // expects only as much text as the limit lets in.
         EXPECT_TRUE(ui.type(KVPI_IDC_LOGIN, std::string(70, 'x')));
         EXPECT_EQ(std::string(64, 'x'), ui.text(KVPI_IDC_LOGIN)) << "typing stops at the limit";
         ui.click(KVPI_IDC_SKIP);
     },
     [](const Outcome& o) { expect_no_account(o); }},
};

// Needs no members: each test makes its own Installation, and the class only carries the Case
// parameter.
class Wizard : public ::testing::TestWithParam<Case> {};

// Plays one row of the table. The folder argument and the pass phrase are worked out after
// prepare, because prepare may rewrite kvphone.ini, and before the wizard starts.
TEST_P(Wizard, Scenario) {
    const Case& c = GetParam();
    Installation inst;
    ASSERT_TRUE(inst.ok());
    if (c.prepare) c.prepare(inst);
    std::string folder = inst.root();
    // Points into folder, so it has to be taken again after folder is assigned, and folder must
    // live until the wizard returns.
    const char* folder_arg = folder.c_str();
    if (c.folder == Folder::Padded || c.folder == Folder::Slash) {
        folder = c.folder == Folder::Padded ? " \t " + inst.root() + "  " : inst.root() + "\\";
        folder_arg = folder.c_str();
    } else if (c.folder == Folder::Null) {
        folder_arg = nullptr;
    } else if (c.folder == Folder::Empty) {
        folder_arg = "";
    }
    const std::string ini = kvtest::read_file(inst.file("kvphone.ini"));
    const size_t at = ini.find("ValuePassPhrase=");
    std::string phrase = kDefaultPassPhrase;
    // 16 is the length of "ValuePassPhrase=". In the file with "wizard-test-phrase" the key is at
    // 10, the value starts at 26 and the carriage return is at 44, so 44 - 10 - 16 = 18 characters
    // are taken. Without a carriage return the rest of the file is taken.
    if (at != std::string::npos) phrase = ini.substr(at + 16, ini.find('\r', at) - at - 16);

    // The lambda refers to local variables of this test, so the script must be finished by the
    // time run_wizard returns.
    const RunResult run =
        kvpitest::run_wizard(inst, folder_arg, c.name, [&](WizardUi& ui) { c.script(ui, inst); });
    // Holds for refused folders too, where the error box comes up over a dialog. Without a dialog
    // the script had nothing to act on, so the check is not run.
    ASSERT_TRUE(run.dialog_seen);
    c.check(Outcome{inst, run, phrase});
}

// Names each test after its row, for example Table/Wizard.Scenario/EditsAreLimited, so a single
// scenario can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, Wizard, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
