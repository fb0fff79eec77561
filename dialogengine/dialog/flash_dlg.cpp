/*
 * Decides whether the movie player control is present and recent enough, and offers its download
 * when it is not. The built-in check looks for a registry key first and asks for the version only
 * when the key is there and a dialog was given. The whole check, the key and the version reader
 * sit in file-level variables, which the setters replace or put back.
 */
#include "flash_dlg.h"

#include <string>

#include "kvpdfw_desk.h"
#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"
#include "kvpmovie.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "FLASHDLG");

namespace {

const char* const PLAYER_KEY = "CLSID\\" KVPMOVIE_CLSID_TEXT "\\InprocServer32";
const int REQUIRED_MAJOR = 9;
const char* const OFFER_CAPTION = "Incompatible Flash version";
const char* const OFFER_HEAD = "Flash Player ";
const char* const OFFER_TAIL =
    " ( ActiveX ) or above should be installed.\n\nDo you want to download latest Flash Player now ?";
const int ADDRESS_MAX = 1024;

// A fresh instance of the control answers for the one the dialog shows.
long control_version(KVPDDialog*) {
    IKvpMoviePlayer* player = NULL;
    // The calling thread must have COM initialised; otherwise creation fails and the version is 0,
    // which counts as too old.
    if (FAILED(CoCreateInstance(CLSID_KvpMoviePlayer, NULL, CLSCTX_INPROC_SERVER,
                                IID_IKvpMoviePlayer, reinterpret_cast<void**>(&player))) ||
        !player)
        return 0;
    long version = 0;
    if (FAILED(player->FlashVersion(&version))) version = 0;
    player->Release();
    return version;
}

std::string s_key = PLAYER_KEY;
KVPDPlayerVersion s_version = control_version;

bool registered() {
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, s_key.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// A version word of 0x000B0012 gives 11: the shift drops the low 16 bits and the mask keeps the
// next eight.
int major_version(KVPDDialog* dialog) { return static_cast<int>((s_version(dialog) >> 16) & 0xFF); }

std::string download_address() {
    char address[ADDRESS_MAX] = "";
    LoadStringA(KVPDEngine::module(), KVPD_IDS_PLAYER_DOWNLOAD, address, sizeof address);
    return address;
}

void offer_download() {
    const std::string text = OFFER_HEAD + std::to_string(REQUIRED_MAJOR) + OFFER_TAIL;
    // The box has no owner and runs its own message loop, so the thread's dialogs go on receiving
    // messages while the check waits for the answer.
    if (MessageBoxA(NULL, text.c_str(), OFFER_CAPTION, MB_ICONINFORMATION | MB_YESNO) == IDYES)
        KVPDDesk::openUrl(download_address().c_str());
}

bool builtin_check(KVPDDialog* dialog, KVTraceFuncEntry& fe) {
    bool ok = registered();
    if (ok && dialog) {
        const int major = major_version(dialog);
        fe.print(KVPT_LV_INFO, __LINE__, "Flash Version: %d", major);
        __kvpt_module.print(KVLT_TAG_INFO, "Flash Version: %d", major);
        ok = major >= REQUIRED_MAJOR;
    }
    if (!ok) offer_download();
    return ok;
}

KVPDPlayerCheck s_check = NULL;

}  // namespace

void kvpd_set_player_check(KVPDPlayerCheck check) { s_check = check; }
// The text is copied, so the caller's buffer may go away afterwards.
void kvpd_set_player_key(const char* key) { s_key = key ? key : PLAYER_KEY; }
void kvpd_set_player_version(KVPDPlayerVersion version) {
    s_version = version ? version : control_version;
}

bool CheckShockwaveFlashVersion(KVPDDialog* dialog) {
    KVTraceFuncEntry fe(&s_trace, "CheckShockwaveFlashVersion", __LINE__);
    // A replaced check brings its own handling of failure: no download is offered for it here.
    const bool ok = s_check ? s_check(dialog) : builtin_check(dialog, fe);
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%s", ok ? KVLT_TRUE : KVLT_FALSE);
    fe.exitln(__LINE__);
    return ok;
}
