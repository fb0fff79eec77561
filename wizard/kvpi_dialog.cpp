/*
 * Routes a modal dialog's messages to its C++ object. runModal passes the object through
 * DialogBoxParamA, proc stores it in the window, and dispatch hands each message to onCommand or
 * onMessage. A message they leave unhandled gives FALSE, so Windows applies its default. The
 * object must live until runModal returns.
 */
#include "kvpi_dialog.h"

KVPIDialog::KVPIDialog(HINSTANCE instance, int template_id, HWND owner)
    : instance_(instance), template_id_(template_id), owner_(owner) {}

INT_PTR KVPIDialog::runModal() {
    return DialogBoxParamA(instance_, MAKEINTRESOURCEA(template_id_), owner_, proc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK KVPIDialog::proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtrA(hwnd, DWLP_USER, lp);
        reinterpret_cast<KVPIDialog*>(lp)->hwnd_ = hwnd;
    }
    KVPIDialog* self = reinterpret_cast<KVPIDialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
    // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored
    // yet.
    if (!self) return FALSE;
    // Nothing may unwind through user32: a failed handler ends the dialog instead.
    try {
        return self->dispatch(msg, wp, lp);
    } catch (...) {
        EndDialog(hwnd, IDABORT);
        return TRUE;
    }
}

INT_PTR KVPIDialog::dispatch(UINT msg, WPARAM wp, LPARAM lp) {
    INT_PTR result = FALSE;
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (onCommand(LOWORD(wp), HIWORD(wp))) return TRUE;
        if (LOWORD(wp) == IDCANCEL) {
            endDialog(IDCANCEL);
            return TRUE;
        }
        return FALSE;
    default:
        return onMessage(msg, wp, lp, result) ? result : FALSE;
    }
}
