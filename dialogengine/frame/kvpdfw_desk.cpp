/*
 * Wraps a few desktop services for the engine: screen size, opening a URL, a message box and the
 * file-open dialog. The functions keep no state between calls except the URL opener, which can be
 * replaced and falls back to the shell when set to NULL.
 */
#include "kvpdfw_desk.h"

#include <commdlg.h>
#include <shellapi.h>

#include "kv_url.h"
#include "kvpdfwin.h"

namespace {

bool shell_open(const char* url) {
    const HINSTANCE result = ShellExecuteA(GetDesktopWindow(), NULL, url, NULL, NULL, SW_SHOWNORMAL);
    // ShellExecute reports success by a value above 32; the handle is no real instance.
    return reinterpret_cast<INT_PTR>(result) > 32;
}

KVPDDesk::Opener s_opener = shell_open;

}  // namespace

void KVPDDesk::setOpener(Opener opener) { s_opener = opener ? opener : shell_open; }

// On failure width and height are left unwritten.
int KVPDDesk::screenSize(int* width, int* height) {
    RECT rc;
    const HWND desktop = GetDesktopWindow();
    if (!desktop || !GetClientRect(desktop, &rc)) return KVPD_ERR_FAIL;
    *width = rc.right - rc.left;
    *height = rc.bottom - rc.top;
    return KVPD_OK;
}

int KVPDDesk::openUrl(const char* url) {
    if (!url || !*url || !kv_url_openable(url)) return KVPD_ERR_BADARG;
    return s_opener(url) ? KVPD_OK : KVPD_ERR_FAIL;
}

int KVPDDesk::msgBox(HWND owner, const char* text, const char* caption, unsigned type) {
    return MessageBoxA(owner, text, caption, type);
}

int KVPDDesk::openFileDlg(HWND owner, const char* title, const char* initial_dir,
                          const char* filter, unsigned flags, char* file, int max_file,
                          char* file_title, int max_file_title) {
    // Without a buffer for the answer there is nothing to ask.
    if (!file || max_file < 1) return KVPD_REFUSED;
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    // Passes the shorter structure of Windows 4.0, without the fields added later.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = filter;
    // Read as well as written: the dialog starts with the name in it, so it must hold a terminated
    // string, empty for none.
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(max_file);
    // A title buffer without room is left out rather than overrun.
    if (file_title && max_file_title > 0) {
        ofn.lpstrFileTitle = file_title;
        ofn.nMaxFileTitle = static_cast<DWORD>(max_file_title);
    }
    ofn.lpstrInitialDir = initial_dir;
    ofn.lpstrTitle = title;
    ofn.Flags = flags;
    // A cancelled dialog and a failed one both give KVPD_REFUSED.
    return GetOpenFileNameA(&ofn) ? KVPD_OK : KVPD_REFUSED;
}
