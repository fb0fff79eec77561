// What the engine does on the desktop for its callers: the screen size, web
// addresses through the shell, message boxes and the open-file dialog.
#ifndef KVPDFW_DESK_H
#define KVPDFW_DESK_H

#include <windows.h>

class KVPDDesk {
public:
    // 0 and the desktop window's client size; -1 without one.
    static int screenSize(int* width, int* height);
    // 0 when the shell opened it; -1 when it failed; -7 for an address that is
    // empty or is no web page or mail address.
    static int openUrl(const char* url);
    static int msgBox(HWND owner, const char* text, const char* caption, unsigned type);
    // 0 when a file was chosen; 1 when cancelled, failed or without a file buffer.
    static int openFileDlg(HWND owner, const char* title, const char* initial_dir,
                           const char* filter, unsigned flags, char* file, int max_file,
                           char* file_title, int max_file_title);

    // Test seam: what opens an address (true when it did); NULL puts the shell back.
    typedef bool (*Opener)(const char* url);
    static void setOpener(Opener opener);
};

#endif
