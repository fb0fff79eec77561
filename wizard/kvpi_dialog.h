// A small modal dialog layer over DialogBoxParamA: the object lives in DWLP_USER, and
// a derived class answers commands and messages through two virtual functions.
#ifndef KVPI_DIALOG_H
#define KVPI_DIALOG_H

#include <windows.h>

class KVPIDialog {
public:
    KVPIDialog(HINSTANCE instance, int template_id, HWND owner);
    virtual ~KVPIDialog() = default;
    KVPIDialog(const KVPIDialog&) = delete;
    KVPIDialog& operator=(const KVPIDialog&) = delete;

    // Runs the dialog until it ends; its end code, or -1 when it could not be created.
    INT_PTR runModal();
    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }
    void endDialog(INT_PTR code) { EndDialog(hwnd_, code); }

protected:
    // WM_COMMAND. IDCANCEL (Esc, the close box) ends the dialog unless this handles it.
    virtual bool onCommand(int id, int code) { return false; }
    // Any other message; true when handled, with the dialog procedure's result.
    virtual bool onMessage(UINT msg, WPARAM wp, LPARAM lp, INT_PTR& result) { return false; }

private:
    static INT_PTR CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    INT_PTR dispatch(UINT msg, WPARAM wp, LPARAM lp);

    HINSTANCE instance_;
    int template_id_;
    HWND owner_;
    HWND hwnd_ = NULL;
};

#endif
