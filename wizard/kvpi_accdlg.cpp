// The dialog's life: set-up when first shown, the Next rule, Next, Skip, Sign Up and
// the legacy import when it closes.
#include "kvpi_accdlg.h"

#include "kvp_cipher.h"
#include "kvpi_resource.h"
#include "kvpi_store.h"
#include "kvpi_text.h"

#include <shellapi.h>

#include <vector>

namespace {

// Pixels by which the frame grows on each side when the dialog is shown.
const int kFrameWiden = 10;

// The fields updateNext looks at. Both must cover the same ones: a field missing here could change
// without the Next button being enabled or disabled to match.
const int kNextRuleFields[] = {KVPI_IDC_ACCNAME, KVPI_IDC_LOGIN, KVPI_IDC_PIN, KVPI_IDC_PIN_AGAIN};

bool is_next_rule_field(int id) {
    for (int field : kNextRuleFields)
        if (field == id) return true;
    return false;
}

}  // namespace

// A new row needs kvpi_user_field_count raised as well; raising the count alone would leave a row
// with id 0 and a NULL key.
const KVPIField kvpi_user_fields[kvpi_user_field_count] = {{KVPI_IDC_FNAME, "fname"},
                                      {KVPI_IDC_LNAME, "lname"},
                                      {KVPI_IDC_COMPANY, "company"},
                                      {KVPI_IDC_NUMBER, "number"}};

// These hold until loadLanguage runs, which takes each text the language file lacks from a fresh
// instance.
KVPIAccMessages::KVPIAccMessages()
    : wrong_pin("PIN codes are not equal.\n\nPlease retype PIN code correctly."),
      empty_value("You have typed an empty value.\n\nPlease type correct value."),
      no_settings("Could not load settings file.\n\nProbably installation is corrupted."),
      no_web_browser("Could not start default web browser.\n\nPlease register your account manually."),
      save_failed("Could not save settings file.\n\nYour account has not been stored."),
      error_caption("Error"),
      account_name("My Account") {}

// root_folder must end with a path separator, since loadLanguage appends the relative file name to
// it as it stands.
KVPIAccDlg::KVPIAccDlg(HINSTANCE instance, HWND parent, const std::string& root_folder)
    : KVPIDialog(instance, KVPI_IDD_ACCOUNT, parent), root_(root_folder) {}

// The brush was lent to user32 for painting the sign-up text; user32 does not delete it, so it is
// freed here.
KVPIAccDlg::~KVPIAccDlg() {
    if (brush_) DeleteObject(brush_);
    closeSettings();
}

bool KVPIAccDlg::onCommand(int id, int code) {
    if (code == BN_CLICKED) {
        switch (id) {
        case KVPI_IDC_NEXT:
            onNext();
            return true;
        case KVPI_IDC_SKIP:
            endDialog(IDCANCEL);
            return true;
        case KVPI_IDC_SIGNUP:
            onSignUp();
            return true;
        }
    }
    if (code == EN_CHANGE && is_next_rule_field(id)) {
        updateNext();
        return true;
    }
    return false;
}

bool KVPIAccDlg::onMessage(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) {
    switch (msg) {
    case WM_SHOWWINDOW:
        // Only the first showing sets up: a later one (the owner restored) would widen
        // the frame again and overwrite what the user typed.
        if (wp && !shown_) {
            shown_ = true;
            onShow();
        }
        return false;
    // Arrives however the dialog ends, so the import in onDestroy runs after Skip and the close
    // box as well as after Next.
    case WM_DESTROY:
        onDestroy();
        return false;
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lp)) != KVPI_IDC_SIGNUP_TEXT) return false;
        // This message comes with every repaint of the text, so the brush is made once and reused;
        // a new one each time would leak.
        if (!brush_) brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
        SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
        result = reinterpret_cast<INT_PTR>(brush_);
        return true;
    }
    return false;
}

void KVPIAccDlg::onShow() {
    HWND frame = item(KVPI_IDC_FRAME);
    RECT r;
    if (frame && GetWindowRect(frame, &r)) {
        // GetWindowRect gives screen coordinates, but a child window is placed in its parent's
        // client coordinates. With left 20 and width 300 the frame then gets left 10 and width
        // 320.
        MapWindowPoints(NULL, hwnd(), reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(frame, NULL, r.left - kFrameWiden, r.top, r.right - r.left + 2 * kFrameWiden,
                     r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    next_ = item(KVPI_IDC_NEXT);
    // The installation's pass phrase, shared with the phone: enciphered texts of the
    // language file and the store's callbacks need it before the store is bound.
    load_value_pass_phrase(kvpi_module());
    loadLanguage();
    // started_ stays false unless both steps succeed, and onDestroy then neither imports nor
    // deletes the old files.
    if (openSettings() && prefillFromLegacy()) {
        started_ = true;
        return;
    }
    showMessage(messages_.no_settings, MB_ICONERROR);
    // Posted, not sent, so that the dialog closes after this WM_SHOWWINDOW has been handled.
    // WM_CLOSE comes back as IDCANCEL, which ends the dialog.
    PostMessageA(hwnd(), WM_CLOSE, 0, 0);
}

void KVPIAccDlg::updateNext() {
    if (!next_) return;
    const std::string pin = text(KVPI_IDC_PIN), again = text(KVPI_IDC_PIN_AGAIN);
    // The PINs are compared by length only: "1234" and "1243" enable Next, and readValues then
    // reports them as different. The texts are untrimmed here, so a field of blanks also passes
    // and is refused there.
    const bool enable = !text(KVPI_IDC_ACCNAME).empty() && !text(KVPI_IDC_LOGIN).empty() &&
                        !pin.empty() && !again.empty() && pin.size() == again.size();
    EnableWindow(next_, enable);
}

void KVPIAccDlg::onNext() {
    if (saveAccount()) endDialog(IDOK);
}

// ShellExecuteA reports success with a value above 32. A smaller one, or an address that is not a
// web page, ends in the message to register by hand.
void KVPIAccDlg::onSignUp() {
    // Only web pages: the shell would start whatever else the file names.
    if (kvpi_is_web_address(sign_up_url_) &&
        reinterpret_cast<INT_PTR>(ShellExecuteA(GetDesktopWindow(), NULL, sign_up_url_.c_str(), NULL,
                                                NULL, SW_SHOWNORMAL)) > 32)
        return;
    showMessage(messages_.no_web_browser, MB_ICONERROR);
}

// Done clears the failure flag and Failed sets it; Nothing and NotImportable leave it as it was.
// After a failed Next, an import that is Done therefore lets the old files go, while Nothing keeps
// them. NotImportable asks deleteLegacyFiles to keep the address book.
void KVPIAccDlg::onDestroy() {
    if (!started_) return;
    const Import imported = importAddressBook();
    // A save of the whole tree also stores what an earlier failed Next left in it.
    if (imported == Import::Done) save_failed_ = false;
    if (imported == Import::Failed) save_failed_ = true;
    // The old files go only when what they held has reached the settings.
    if (!save_failed_) deleteLegacyFiles(imported == Import::NotImportable);
}

std::string KVPIAccDlg::text(int id) const {
    HWND control = item(id);
    if (!control) return std::string();
    const int n = GetWindowTextLengthA(control);
    if (n <= 0) return std::string();
    std::vector<char> buf(n + 1);
    const int got = GetWindowTextA(control, buf.data(), n + 1);
    // The length asked for beforehand can be larger than the text really copied, so the string
    // takes the copied count.
    return std::string(buf.data(), got > 0 ? got : 0);
}

void KVPIAccDlg::setText(int id, const std::string& text) { SetDlgItemTextA(hwnd(), id, text.c_str()); }

// An empty or missing control gives false without a message. Blanks alone in a required field give
// the message, the focus and false; in an optional one they give true with an empty out. The
// result is trimmed.
bool KVPIAccDlg::getControlText(int id, std::string& out, bool required) {
    out.clear();
    if (!item(id)) return false;
    const std::string raw = text(id);
    if (raw.empty()) return false;
    out = kvpi_trim(raw);
    if (required && out.empty()) {
        showMessage(messages_.empty_value, MB_ICONEXCLAMATION);
        SetFocus(item(id));
        return false;
    }
    return true;
}

void KVPIAccDlg::showMessage(const std::string& text, UINT icon) {
    MessageBoxA(hwnd(), text.c_str(), messages_.error_caption.c_str(), MB_OK | icon);
}

// Goes by position: entry i of the combo box belongs to servers_[i]. A host that is not in the
// list leaves the selection as it is.
void KVPIAccDlg::selectServer(const std::string& host) {
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (kvpi_same_text(servers_[i], host)) {
            SendDlgItemMessageA(hwnd(), KVPI_IDC_SERVER, CB_SETCURSEL, i, 0);
            return;
        }
    }
}

bool KVPIAccDlg::readValues(KVPIAccValues& v) {
    if (!getControlText(KVPI_IDC_ACCNAME, v.name, true)) return false;
    if (!getControlText(KVPI_IDC_LOGIN, v.login, true)) return false;
    // With nothing selected CB_GETCURSEL returns -1, which is taken as the first server. With an
    // empty list the test below fails and has_host stays false.
    const LRESULT sel = SendDlgItemMessageA(hwnd(), KVPI_IDC_SERVER, CB_GETCURSEL, 0, 0);
    const size_t server = sel < 0 ? 0 : static_cast<size_t>(sel);
    if (server < servers_.size()) {
        v.host = servers_[server];
        v.has_host = true;
    }
    std::string again;
    if (!getControlText(KVPI_IDC_PIN, v.pin, true) || !getControlText(KVPI_IDC_PIN_AGAIN, again, true))
        return false;
    if (v.pin != again) {
        showMessage(messages_.wrong_pin, MB_ICONEXCLAMATION);
        SetFocus(item(KVPI_IDC_PIN_AGAIN));
        return false;
    }
    for (size_t i = 0; i < kvpi_user_field_count; ++i) getControlText(kvpi_user_fields[i].id, v.user[i], false);
    return true;
}
