// The wizard's language file: texts of the controls, the title, the server list, the
// sign-up address and the message texts, each with its built-in default.
#include "kvpi_accdlg.h"

#include "kvp_cipher.h"
#include "kvpi_resource.h"
#include "kvpi_text.h"

#include <tinyxml.h>

namespace {

const char* const kLanguageFile = "setup\\language\\english.xml";

// Limits what the user can type, not what the program puts in: EM_LIMITTEXT does not shorten a
// text set by setText.
struct Limit {
    int id;
    int chars;
};
const Limit kLimits[] = {{KVPI_IDC_FNAME, 255},   {KVPI_IDC_LNAME, 255},   {KVPI_IDC_COMPANY, 255},
                         {KVPI_IDC_NUMBER, 255},  {KVPI_IDC_ACCNAME, 64},  {KVPI_IDC_LOGIN, 64},
                         {KVPI_IDC_PIN, 64},      {KVPI_IDC_PIN_AGAIN, 64}};

// One control's text: the group and element under accountDialog that hold it, and the default. The
// names are matched letter by letter, so respelling one here, sectAcoountInfo included, would lose
// the file's text and show the default.
struct ControlText {
    const char* group;
    const char* name;
    int id;
    const char* def;
};
const ControlText kControlTexts[] = {
    {"labels", "lbSignUp", KVPI_IDC_SIGNUP_TEXT,
     "\n   In case you don't have a Sorvana account\n   please press \"Sign Up\" button to register it."},
    {"labels", "lbFirstName", KVPI_IDC_LB_FNAME, "First name"},
    {"labels", "lbLastName", KVPI_IDC_LB_LNAME, "Last name"},
    {"labels", "lbCompany", KVPI_IDC_LB_COMPANY, "Company"},
    {"labels", "lbPhoneNumber", KVPI_IDC_LB_NUMBER, "Phone number"},
    {"labels", "lbDisplayName", KVPI_IDC_LB_ACCNAME, "Display name"},
    {"labels", "lbAccountId", KVPI_IDC_LB_LOGIN, "Account ID"},
    {"labels", "lbPinCode", KVPI_IDC_LB_PIN, "PIN code"},
    {"labels", "lbPinRetype", KVPI_IDC_LB_PIN_AGAIN, "Retype PIN"},
    {"sections", "sectPersonalInfo", KVPI_IDC_SECT_PERSONAL, "Please specify your personal information"},
    {"sections", "sectAcoountInfo", KVPI_IDC_SECT_ACCOUNT, "Sorvana account information"},
    {"sections", "sectLocation", KVPI_IDC_SECT_LOCATION, "Which location are you closest to ?"},
    {"buttons", "btSignUp", KVPI_IDC_SIGNUP, "Sign Up"},
    {"buttons", "btSkip", KVPI_IDC_SKIP, "Skip"},
    {"buttons", "btNext", KVPI_IDC_NEXT, "Next >"},
};

const char* const kDefaultTitle = "ZevuDevod account configuration";

// The value of the element's first child node, or NULL when there is none.
const char* first_value(const TiXmlElement* elem) {
    // For an element holding text the first child is the text node. The pointer belongs to the
    // document and is valid only while that lives.
    const TiXmlNode* node = elem ? elem->FirstChild() : NULL;
    return node ? node->Value() : NULL;
}

// Unlike langText it neither decrypts nor takes a default: a missing text is empty, which
// loadServers uses to skip the entry.
std::string plain_text(const TiXmlElement* group, const char* name) {
    const char* value = first_value(group ? group->FirstChildElement(name) : NULL);
    return value ? value : "";
}

// elem must not be NULL; langText calls this only once it has found a value, and so an element.
bool is_encrypted(const TiXmlElement* elem) {
    const char* flag = elem->Attribute("isEncrypted");
    return flag && kvpi_same_text(flag, "true");
}

}  // namespace

std::string KVPIAccDlg::langText(const TiXmlElement* group, const char* name, const std::string& def) {
    const TiXmlElement* elem = group ? group->FirstChildElement(name) : NULL;
    const char* value = first_value(elem);
    if (!value) return def;
    if (!is_encrypted(elem)) return value;
    std::string out;
    // A marked text that cannot be decrypted gives an empty string, not the default; for the
    // sign-up address this hides the button.
    return decrypt_text(value, value_pass_phrase(), out) ? out : std::string();
}

// A missing file, another root element or no accountDialog leaves dialog NULL. The group lookup
// then returns NULL for every name and langText falls back to the defaults, so the texts below
// need no checks of their own.
void KVPIAccDlg::loadLanguage() {
    for (const Limit& l : kLimits) SendDlgItemMessageA(hwnd(), l.id, EM_LIMITTEXT, l.chars, 0);

    TiXmlDocument doc;
    const TiXmlElement* dialog = NULL;
    if (doc.LoadFile(root_ + kLanguageFile)) {
        const TiXmlElement* root = doc.RootElement();
        if (root && root->ValueStr() == "language") dialog = root->FirstChildElement("accountDialog");
    }
    auto group = [dialog](const char* name) { return dialog ? dialog->FirstChildElement(name) : NULL; };

    for (const ControlText& t : kControlTexts) setText(t.id, langText(group(t.group), t.name, t.def));

    // Read without langText, so isEncrypted has no effect on the title.
    const char* title = first_value(group("captions") ? group("captions")->FirstChildElement("windowMain") : NULL);
    SetWindowTextA(hwnd(), title ? title : kDefaultTitle);

    loadServers(group("servers"));

    sign_up_url_ = langText(group("urls"), "urlSignUp", std::string());
    // The address has no built-in default, so with none in the file the button would have nothing
    // to open.
    if (sign_up_url_.empty()) ShowWindow(item(KVPI_IDC_SIGNUP), SW_HIDE);

    const TiXmlElement* messages = group("messages");
    const KVPIAccMessages defaults;
    messages_.wrong_pin = langText(messages, "msgWrongPIN", defaults.wrong_pin);
    messages_.empty_value = langText(messages, "msgEmptyValue", defaults.empty_value);
    messages_.error_caption = langText(messages, "captError", defaults.error_caption);
    messages_.no_settings = langText(messages, "msgNoSettings", defaults.no_settings);
    messages_.no_web_browser = langText(messages, "msgNoWebBrowser", defaults.no_web_browser);
    messages_.save_failed = langText(messages, "msgNoSave", defaults.save_failed);
    messages_.account_name = langText(group("values"), "valAccountName", defaults.account_name);
}

// The combo box and servers_ are filled in step, as selectServer and readValues go by position: of
// three servers with the second lacking its url, positions 0 and 1 are the first and the third.
// The box must therefore add at its end and not sort.
void KVPIAccDlg::loadServers(const TiXmlElement* servers) {
    servers_.clear();
    SendDlgItemMessageA(hwnd(), KVPI_IDC_SERVER, CB_RESETCONTENT, 0, 0);
    for (const TiXmlElement* s = servers ? servers->FirstChildElement("server") : NULL; s;
         s = s->NextSiblingElement("server")) {
        const std::string name = plain_text(s, "name"), url = plain_text(s, "url");
        if (name.empty() || url.empty()) continue;
        SendDlgItemMessageA(hwnd(), KVPI_IDC_SERVER, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        servers_.push_back(url);
    }
    // Preselects the first server; on an empty list this selects nothing.
    SendDlgItemMessageA(hwnd(), KVPI_IDC_SERVER, CB_SETCURSEL, 0, 0);
}
