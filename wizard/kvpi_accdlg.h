// The account wizard's dialog: personal data and the provider account, written into
// the settings as the current user and account.
#ifndef KVPI_ACCDLG_H
#define KVPI_ACCDLG_H

#include "kvpi_dialog.h"

#include <string>
#include <vector>

class TiXmlElement;

// The user's fields in the dialog and their keys in a user object.
struct KVPIField {
    int id;
    const char* key;
};
const size_t kvpi_user_field_count = 4;
extern const KVPIField kvpi_user_fields[kvpi_user_field_count];

// Texts of the message boxes and the default display name.
struct KVPIAccMessages {
    std::string wrong_pin;
    std::string empty_value;
    std::string no_settings;
    std::string no_web_browser;
    std::string save_failed;
    std::string error_caption;
    std::string account_name;
    KVPIAccMessages();
};

// The values of the dialog's fields, read and checked before anything is written.
struct KVPIAccValues {
    std::string name, login, pin, host;
    bool has_host = false;
    std::string user[kvpi_user_field_count];  // in the order of kvpi_user_fields
};

class KVPIAccDlg : public KVPIDialog {
public:
    KVPIAccDlg(HINSTANCE instance, HWND parent, const std::string& root_folder);
    ~KVPIAccDlg() override;

    // True when something the user asked for could not be written.
    bool saveFailed() const { return save_failed_; }
    // True when the settings were opened and the dialog prefilled.
    bool started() const { return started_; }

    // The text of an element of a language group (decrypted when it is marked so), or
    // the default when the group, the element or its text is missing.
    static std::string langText(const TiXmlElement* group, const char* name, const std::string& def);

protected:
    bool onCommand(int id, int code) override;
    bool onMessage(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) override;

private:
    // Dialog.
    void onShow();
    void onNext();
    void onSignUp();
    void onDestroy();
    void updateNext();
    std::string text(int id) const;
    void setText(int id, const std::string& text);
    bool getControlText(int id, std::string& out, bool required);
    void showMessage(const std::string& text, UINT icon);
    void selectServer(const std::string& host);
    bool readValues(KVPIAccValues& values);

    // Language file.
    void loadLanguage();
    void loadServers(const TiXmlElement* servers);

    // Settings.
    bool openSettings();
    void closeSettings();
    bool prefillFromStore();
    bool saveAccount();

    // Settings of an earlier installation.
    bool prefillFromLegacy();
    enum class Import { Done, NotImportable, Nothing, Failed };
    Import importAddressBook();
    void deleteLegacyFiles(bool keep_book);
    std::string legacyFile(const char* name) const;

    HBRUSH brush_ = NULL;
    HMODULE store_ = NULL;
    std::string sign_up_url_;
    KVPIAccMessages messages_;
    std::string root_;
    HWND next_ = NULL;
    bool register_ = true;
    bool started_ = false;
    bool shown_ = false;
    bool save_failed_ = false;
    std::vector<std::string> servers_;
};

#endif
