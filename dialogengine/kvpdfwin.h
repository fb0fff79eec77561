// kvpdfwin: the dialog engine's flat table of 40 stdcall functions, with its
// result codes, events, commands, styles, states and the event callback.
// Clients load the library and bind every name of KVPD_TABLE; every function
// but kvpd_sleep must be called on the thread that called kvpd_init.
#ifndef KVPDFWIN_H
#define KVPDFWIN_H

#include <windows.h>

// Event callback: pdata is the text (const char*, valid during the call) of
// KVPD_EV_MESSAGE and 0 for every other event; the result is ignored.
typedef int(__stdcall* kvpd_hook)(int hDlg, int ev, int pdata);

// Results.
#define KVPD_OK          0
// Positive, because it is not an error: popups give it for calls they do not take, kvpd_init when
// repeated on its thread, kvpd_open_file_dlg when nothing was chosen, and kvpd_exit when it
// succeeds. Callers that look for errors should test for a result below 0, not for one other than
// KVPD_OK.
#define KVPD_REFUSED     1
// Also the result when an exception was caught inside an export.
#define KVPD_ERR_FAIL    (-1)
#define KVPD_ERR_UNBOUND (-2)  // only a client's unbound entry point gives it
// Given on a wrong thread, and on every thread before kvpd_init and after kvpd_exit. It is checked
// first, so it hides bad pointers and unknown ids.
#define KVPD_ERR_THREAD  (-5)
// No live dialog has the id, or the index of kvpd_get_dlg is out of range. Id 0 never names a
// dialog.
#define KVPD_ERR_NODLG   (-6)
// Besides missing pointers, this covers unknown command numbers and addresses that kvpd_open_url
// does not accept. Checked before the dialog is looked up, except for command numbers.
#define KVPD_ERR_BADARG  (-7)

// Events (3 is never raised).
#define KVPD_EV_TICK      1
#define KVPD_EV_MESSAGE   2
// Raised before kvpd_create returns, so a hook hears the id before the caller of kvpd_create has
// it.
#define KVPD_EV_CREATED   4
// With kvpd_close and a delay of 0 it is raised before that call returns; the id is unknown to the
// exports afterwards.
#define KVPD_EV_DESTROYED 5
// Comes with a tick, not with the change itself: showing, moving and disabling a dialog between
// two ticks give one event. The first tick raises it before its own KVPD_EV_TICK.
#define KVPD_EV_STATE     6
// Not raised by a popup's first show, only by a later one.
#define KVPD_EV_SHOWN     7
#define KVPD_EV_RESIZED   8
#define KVPD_EV_MOVED     9
// A dialog with both the main and the tray style raises KVPD_EV_HIDDEN instead, because minimising
// hides it.
#define KVPD_EV_MINIMIZED 10
#define KVPD_EV_RESTORED  11
#define KVPD_EV_HIDDEN    12

// Commands of kvpd_do_command.
#define KVPD_CMD_SHOW       1
// Commands 1 to 6 index a table of show codes in kvpdfwin.cpp, so their numbers must stay
// consecutive and in this order.
#define KVPD_CMD_HIDE       2
#define KVPD_CMD_MINIMIZE   3
#define KVPD_CMD_MAXIMIZE   4
#define KVPD_CMD_SHOWNORMAL 5
#define KVPD_CMD_RESTORE    6
#define KVPD_CMD_ENABLE     7
#define KVPD_CMD_DISABLE    8
#define KVPD_CMD_ACTIVATE   9
// 10 and 11 are unknown commands. A popup takes only 1, 12 and 13 and answers KVPD_REFUSED to any
// other number, known or not.
#define KVPD_CMD_DESTROY    12
#define KVPD_CMD_UPDATE     13

// Style bits of a dialog.
#define KVPD_STYLE_MAIN     0x1
#define KVPD_STYLE_APPWND   0x2
#define KVPD_STYLE_TYPE2    0x4
// Limits what the exports accept: kvpd_set_pos is always refused, kvpd_move and kvpd_set_sz from
// the first show on.
#define KVPD_STYLE_POPUP    0x8
#define KVPD_STYLE_MODAL    0x10
// Together with KVPD_STYLE_MAIN it makes the minimise command hide the window.
#define KVPD_STYLE_TRAY     0x20
#define KVPD_STYLE_COLORKEY 0x40
// Dropped when combined with the popup style, both at creation and in kvpd_set_style, so 0x88
// reads back as 0x8.
#define KVPD_STYLE_REGION   0x80
#define KVPD_STYLE_ALPHA    0x100
#define KVPD_STYLE_NOBUFFER 0x200
#define KVPD_STYLE_NODEFER  0x400
#define KVPD_STYLE_NOALTF4  0x800

// State bits of kvpd_get_state: exactly one of ICONIC and NORMAL is set.
#define KVPD_STATE_VISIBLE    0x1
#define KVPD_STATE_ENABLED    0x2
#define KVPD_STATE_ICONIC     0x4
// Set whenever the window is not minimised, so a maximised one has it as well.
#define KVPD_STATE_NORMAL     0x10
// Holds only for the dialog's own window; while one of its message boxes is in front the bit is
// clear.
#define KVPD_STATE_FOREGROUND 0x20
#define KVPD_STATE_COVERED    0x80

// The 40 exports in the order of the controller's table: X(name, parameters, arguments).
#define KVPD_TABLE(X)                                                                         \
    X(kvpd_add_hook, (kvpd_hook hook, kvpd_hook * out), (hook, out))                          \
    X(kvpd_release_hook, (kvpd_hook hook), (hook))                                            \
    X(kvpd_send_msg, (int hDlg, const char* text), (hDlg, text))                              \
    X(kvpd_create,                                                                            \
      (int parent, int style, const char* big_icon, const char* small_icon, const char* title, \
       const char* movie, int* out),                                                          \
      (parent, style, big_icon, small_icon, title, movie, out))                               \
    X(kvpd_close, (int hDlg, int delay_ms), (hDlg, delay_ms))                                 \
    X(kvpd_get_style, (int hDlg, int* style), (hDlg, style))                                  \
    X(kvpd_set_style, (int hDlg, int style), (hDlg, style))                                   \
    X(kvpd_get_state, (int hDlg, int* bits), (hDlg, bits))                                    \
    X(kvpd_do_command, (int hDlg, int cmd), (hDlg, cmd))                                      \
    X(kvpd_set_bkcolor, (int hDlg, COLORREF color), (hDlg, color))                            \
    X(kvpd_get_bkcolor, (int hDlg, COLORREF * color), (hDlg, color))                          \
    X(kvpd_set_tcolor, (int hDlg, COLORREF key), (hDlg, key))                                 \
    X(kvpd_get_tcolor, (int hDlg, COLORREF * key), (hDlg, key))                               \
    X(kvpd_set_alpha, (int hDlg, int alpha), (hDlg, alpha))                                   \
    X(kvpd_get_alpha, (int hDlg, int* alpha), (hDlg, alpha))                                  \
    X(kvpd_set_pos, (int hDlg, int x, int y), (hDlg, x, y))                                   \
    X(kvpd_move, (int hDlg, int dx, int dy), (hDlg, dx, dy))                                  \
    X(kvpd_set_mhook, (int hDlg, int on), (hDlg, on))                                         \
    X(kvpd_get_pos, (int hDlg, int* x, int* y), (hDlg, x, y))                                 \
    X(kvpd_set_sz, (int hDlg, int cx, int cy), (hDlg, cx, cy))                                \
    X(kvpd_get_sz, (int hDlg, int* cx, int* cy), (hDlg, cx, cy))                              \
    X(kvpd_update, (int hDlg), (hDlg))                                                        \
    X(kvpd_get_count, (int* count), (count))                                                  \
    X(kvpd_get_dlg, (int index, int* hDlg), (index, hDlg))                                    \
    X(kvpd_set_udata, (int hDlg, int value), (hDlg, value))                                   \
    X(kvpd_get_udata, (int hDlg, int* value), (hDlg, value))                                  \
    X(kvpd_show_hint, (int hDlg, int x, int y, int timeout_ms, int reserved, const char* text), \
      (hDlg, x, y, timeout_ms, reserved, text))                                               \
    X(kvpd_hide_hint, (int hDlg), (hDlg))                                                     \
    X(kvpd_set_hint_colors, (int hDlg, COLORREF text, COLORREF back, COLORREF frame),         \
      (hDlg, text, back, frame))                                                              \
    X(kvpd_get_hint_colors, (int hDlg, COLORREF * text, COLORREF * back, COLORREF * frame),   \
      (hDlg, text, back, frame))                                                              \
    X(kvpd_get_screen_sz, (int* width, int* height), (width, height))                         \
    X(kvpd_exit, (void), ())                                                                  \
    X(kvpd_main, (int hDlg, unsigned timeout_ms, unsigned max_msgs), (hDlg, timeout_ms, max_msgs)) \
    X(kvpd_init, (int tick_ms), (tick_ms))                                                    \
    X(kvpd_sleep, (int ms), (ms))                                                             \
    X(kvpd_open_url, (const char* url), (url))                                                \
    X(kvpd_set_maxfps, (int hDlg, int fps), (hDlg, fps))                                      \
    X(kvpd_get_maxfps, (int hDlg, int* fps), (hDlg, fps))                                     \
    X(kvpd_msg_box, (int hDlg, const char* text, const char* caption, unsigned type),         \
      (hDlg, text, caption, type))                                                            \
    X(kvpd_open_file_dlg,                                                                     \
      (int hDlg, const char* title, const char* initial_dir, const char* filter, unsigned flags, \
       char* file, int max_file, char* file_title, int max_file_title),                      \
      (hDlg, title, initial_dir, filter, flags, file, max_file, file_title, max_file_title))

#ifdef KVPDFWIN_BUILD
// The library's own exports (clients reach them through their bound table).
extern "C" {
// Turns a table row into a prototype: the row of kvpd_update becomes int __stdcall kvpd_update(int
// hDlg). The args column is not needed here; it is for expansions that forward a call.
#define KVPD_EXPORT_DECL(name, params, args) int __stdcall name params;
// Taking the prototypes from the table that clients bind keeps the two in step: a definition with
// other parameters than its row clashes with this declaration and does not compile.
KVPD_TABLE(KVPD_EXPORT_DECL)
#undef KVPD_EXPORT_DECL
}
#endif

#endif
