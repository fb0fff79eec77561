// The engine's 40 exports: each checks the thread, then its pointers, then the
// dialog, calls the engine or the dialog and never lets an exception out.
#include "kvpdfwin.h"

#include "kvpdfw_desk.h"
#include "kvpdfw_dlg.h"
#include "kvpdfw_impl.h"
#include "kvptlib.h"

KVPT_MODULE(s_trace, "KVPDFWIN");
static KVTraceCompEntry s_component("KVPDFWIN", "1.0", "KVPDFWIN_DEV", __FILE__, __LINE__);

namespace {

// The thread and pointer checks around an engine operation.
template <class F>
int on_engine(const char* name, bool args_ok, F body) {
    // The checks run inside the guard, so an exception anywhere becomes KVPD_ERR_FAIL and a trace
    // line. The thread comes first because the engine's state belongs to that thread; before
    // kvpd_init and after kvpd_exit there is no engine thread, and a call gets KVPD_ERR_THREAD
    // even with bad pointers. args_ok is worked out by the caller beforehand, so it must not
    // depend on engine state.
    return kvpd_guarded(name, KVPD_ERR_FAIL, [&]() -> int {
        if (!KVPDEngine::onThread()) return KVPD_ERR_THREAD;
        if (!args_ok) return KVPD_ERR_BADARG;
        return body();
    });
}

// The same checks, then the live dialog of that id.
template <class F>
int on_dialog(const char* name, int hDlg, bool args_ok, F body) {
    return on_engine(name, args_ok, [&]() -> int {
        // Reached only with good arguments: an unknown id together with a NULL pointer gives
        // KVPD_ERR_BADARG, not KVPD_ERR_NODLG.
        KVPDDialog* dialog = KVPDEngine::find(hDlg);
        if (!dialog) return KVPD_ERR_NODLG;
        // Marks the dialog busy for the whole body. The body may destroy the window or set off
        // hooks that create dialogs, and KVPDEngine::join deletes listed dialogs without a window
        // unless they are busy.
        KVPDDialog::Use use(*dialog);
        return body(*dialog);
    });
}

bool popup(const KVPDDialog& dialog) { return (dialog.style() & KVPD_STYLE_POPUP) != 0; }
// True for a popup from its first show on. Until then kvpd_move and kvpd_set_sz still accept it;
// other dialogs are never held back by this test.
bool slide_started(const KVPDDialog& dialog) { return popup(dialog) && dialog.slideState() != 0; }

// Places the window; size, place or both kept as the flags say, z-order kept.
void place(const KVPDDialog& dialog, int x, int y, int cx, int cy, UINT keep) {
    // The NULL insert-after handle is ignored because of SWP_NOZORDER, and SWP_NOACTIVATE leaves
    // the focus where it is.
    SetWindowPos(dialog.window(), NULL, x, y, cx, cy, keep | SWP_NOZORDER | SWP_NOACTIVATE);
}

int state_bits(const KVPDDialog& dialog) {
    const HWND window = dialog.window();
    // NORMAL means only "not minimised", so a maximised window has it too. A visible, enabled,
    // uncovered window in the foreground gives 0x10 + 0x1 + 0x2 + 0x20 = 0x33.
    int bits = IsIconic(window) ? KVPD_STATE_ICONIC : KVPD_STATE_NORMAL;
    if (IsWindowVisible(window)) bits |= KVPD_STATE_VISIBLE;
    if (IsWindowEnabled(window)) bits |= KVPD_STATE_ENABLED;
    if (GetForegroundWindow() == window) bits |= KVPD_STATE_FOREGROUND;
    if (dialog.covered()) bits |= KVPD_STATE_COVERED;
    return bits;
}

// Show codes of commands 1 to 6.
const int SHOW_CODES[] = {SW_SHOW, SW_HIDE, SW_MINIMIZE, SW_SHOWMAXIMIZED, SW_SHOWNORMAL, SW_RESTORE};

// The popup test comes before the number is checked, so command 10 gives KVPD_REFUSED on a popup
// and KVPD_ERR_BADARG on any other dialog.
int do_command(KVPDDialog& dialog, int cmd) {
    // A popup takes only show, destroy and update, whatever the number.
    if (popup(dialog) && cmd != KVPD_CMD_SHOW && cmd != KVPD_CMD_DESTROY && cmd != KVPD_CMD_UPDATE)
        return KVPD_REFUSED;
    // Relies on commands 1 to 6 being consecutive and in the order of SHOW_CODES: command 3 takes
    // index 2, SW_MINIMIZE.
    if (cmd >= KVPD_CMD_SHOW && cmd <= KVPD_CMD_RESTORE) {
        dialog.show(SHOW_CODES[cmd - KVPD_CMD_SHOW]);
        return KVPD_OK;
    }
    switch (cmd) {
    case KVPD_CMD_ENABLE:
        EnableWindow(dialog.window(), TRUE);
        return KVPD_OK;
    case KVPD_CMD_DISABLE:
        EnableWindow(dialog.window(), FALSE);
        return KVPD_OK;
    case KVPD_CMD_ACTIVATE:
        dialog.activate();
        return KVPD_OK;
    case KVPD_CMD_DESTROY:
        // The window is gone after this call, so nothing may use its handle afterwards.
        dialog.destroy();
        return KVPD_OK;
    case KVPD_CMD_UPDATE:
        dialog.update(true);
        return KVPD_OK;
    }
    // Reached by the gaps 10 and 11, by 0 and negative numbers, and by anything above 13.
    return KVPD_ERR_BADARG;
}

}  // namespace

extern "C" {

int __stdcall kvpd_init(int tick_ms) {
    // Does not go through on_engine, whose thread check would refuse the very first call. init
    // tells the cases apart itself: KVPD_REFUSED on the engine thread, KVPD_ERR_FAIL on another.
    return kvpd_guarded("kvpd_init", KVPD_ERR_FAIL, [&] { return KVPDEngine::init(tick_ms); });
}

int __stdcall kvpd_exit(void) {
    // Success is KVPD_REFUSED (1) here. A second call gets KVPD_ERR_THREAD, since the first one
    // cleared the engine thread.
    return on_engine("kvpd_exit", true, [] { return KVPDEngine::exit(); });
}

int __stdcall kvpd_main(int hDlg, unsigned timeout_ms, unsigned max_msgs) {
    return on_engine("kvpd_main", true, [&]() -> int {
        HWND window = NULL;
        if (hDlg) {
            // The id is resolved once, before the loop, and no Use is held. If the dialog's window
            // is destroyed while the loop runs, GetMessage fails, the loop ends and the result is
            // still KVPD_OK.
            window = KVPDEngine::windowOf(hDlg);
            if (!window) return KVPD_ERR_NODLG;
        }
        KVPDEngine::run(window, timeout_ms, max_msgs);
        return KVPD_OK;
    });
}

// Works on any thread and without kvpd_init. No messages are handled meanwhile, so a call on the
// engine thread holds up its dialogs for that time.
int __stdcall kvpd_sleep(int ms) {
    // A negative time would be INFINITE to Sleep.
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0);
    return KVPD_OK;
}

int __stdcall kvpd_add_hook(kvpd_hook hook, kvpd_hook* out) {
    // out gets the same hook back. Adding a hook again moves it to the end of the calling order
    // instead of having it called twice.
    return on_engine("kvpd_add_hook", hook && out, [&] { return KVPDEngine::addHook(hook, out); });
}

int __stdcall kvpd_release_hook(kvpd_hook hook) {
    // Releasing a hook that is not registered also gives KVPD_OK; only NULL is refused.
    return on_engine("kvpd_release_hook", hook != NULL, [&] { return KVPDEngine::releaseHook(hook); });
}

int __stdcall kvpd_create(int parent, int style, const char* big_icon, const char* small_icon,
                          const char* title, const char* movie, int* out) {
    // No argument is checked here because out may be NULL. The caller can then learn the id from
    // the hooks or from kvpd_get_dlg.
    return on_engine("kvpd_create", true,
                     [&] { return KVPDEngine::create(parent, style, big_icon, small_icon, title, movie, out); });
}

int __stdcall kvpd_close(int hDlg, int delay_ms) {
    return on_dialog("kvpd_close", hDlg, true, [&](KVPDDialog& d) {
        // Exactly 0 destroys the window before the call returns; any other value is handed on as a
        // close time, and the dialog stays usable until then.
        if (delay_ms == 0)
            d.destroy();
        else
            d.setCloseTime(delay_ms);
        return KVPD_OK;
    });
}

int __stdcall kvpd_do_command(int hDlg, int cmd) {
    return on_dialog("kvpd_do_command", hDlg, true, [&](KVPDDialog& d) { return do_command(d, cmd); });
}

int __stdcall kvpd_get_state(int hDlg, int* bits) {
    return on_dialog("kvpd_get_state", hDlg, bits != NULL, [&](KVPDDialog& d) {
        *bits = state_bits(d);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_style(int hDlg, int* style) {
    return on_dialog("kvpd_get_style", hDlg, style != NULL, [&](KVPDDialog& d) {
        *style = d.style();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_style(int hDlg, int style) {
    return on_dialog("kvpd_set_style", hDlg, true, [&](KVPDDialog& d) {
        // The dialog may keep less than it is given: POPUP with REGION (0x88) reads back as POPUP
        // (0x8).
        d.setStyle(style);
        return KVPD_OK;
    });
}

int __stdcall kvpd_update(int hDlg) {
    return on_dialog("kvpd_update", hDlg, true, [&](KVPDDialog& d) {
        d.update(true);
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_bkcolor(int hDlg, COLORREF color) {
    // The dialog can turn a background colour down, unlike the other settings here, so its answer
    // becomes the result.
    return on_dialog("kvpd_set_bkcolor", hDlg, true,
                     [&](KVPDDialog& d) { return d.setBkColor(color) ? KVPD_OK : KVPD_ERR_FAIL; });
}

int __stdcall kvpd_get_bkcolor(int hDlg, COLORREF* color) {
    return on_dialog("kvpd_get_bkcolor", hDlg, color != NULL, [&](KVPDDialog& d) {
        *color = d.bkColor();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_tcolor(int hDlg, COLORREF key) {
    return on_dialog("kvpd_set_tcolor", hDlg, true, [&](KVPDDialog& d) {
        d.setKeyColor(key);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_tcolor(int hDlg, COLORREF* key) {
    return on_dialog("kvpd_get_tcolor", hDlg, key != NULL, [&](KVPDDialog& d) {
        *key = d.keyColor();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_alpha(int hDlg, int alpha) {
    return on_dialog("kvpd_set_alpha", hDlg, true, [&](KVPDDialog& d) {
        d.setAlpha(alpha);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_alpha(int hDlg, int* alpha) {
    return on_dialog("kvpd_get_alpha", hDlg, alpha != NULL, [&](KVPDDialog& d) {
        *alpha = d.alpha();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_maxfps(int hDlg, int fps) {
    return on_dialog("kvpd_set_maxfps", hDlg, true, [&](KVPDDialog& d) {
        d.setMaxFps(fps);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_maxfps(int hDlg, int* fps) {
    return on_dialog("kvpd_get_maxfps", hDlg, fps != NULL, [&](KVPDDialog& d) {
        *fps = d.maxFps();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_mhook(int hDlg, int on) {
    return on_dialog("kvpd_set_mhook", hDlg, true, [&](KVPDDialog& d) {
        d.setDrag(on);
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_pos(int hDlg, int x, int y) {
    return on_dialog("kvpd_set_pos", hDlg, true, [&](KVPDDialog& d) {
        // A popup is refused at any time, even before its first show, where kvpd_move would still
        // accept it.
        if (popup(d)) return KVPD_REFUSED;
        place(d, x, y, 0, 0, SWP_NOSIZE);
        return KVPD_OK;
    });
}

int __stdcall kvpd_move(int hDlg, int dx, int dy) {
    return on_dialog("kvpd_move", hDlg, true, [&](KVPDDialog& d) {
        if (slide_started(d)) return KVPD_REFUSED;
        RECT rc;
        if (!GetWindowRect(d.window(), &rc)) return KVPD_ERR_FAIL;
        // The offset counts from the present corner: (50, 60) moved by (7, -5) goes to (57, 55).
        place(d, rc.left + dx, rc.top + dy, 0, 0, SWP_NOSIZE);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_pos(int hDlg, int* x, int* y) {
    return on_dialog("kvpd_get_pos", hDlg, x && y, [&](KVPDDialog& d) {
        RECT rc;
        // On failure the caller's x and y stay untouched.
        if (!GetWindowRect(d.window(), &rc)) return KVPD_ERR_FAIL;
        *x = rc.left;
        *y = rc.top;
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_sz(int hDlg, int cx, int cy) {
    return on_dialog("kvpd_set_sz", hDlg, true, [&](KVPDDialog& d) {
        if (slide_started(d)) return KVPD_REFUSED;
        // The zeros are ignored because of SWP_NOMOVE. cx and cy are the outer size, frame
        // included, the same measure that kvpd_get_sz returns.
        place(d, 0, 0, cx, cy, SWP_NOMOVE);
        d.update(true);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_sz(int hDlg, int* cx, int* cy) {
    return on_dialog("kvpd_get_sz", hDlg, cx && cy, [&](KVPDDialog& d) {
        RECT rc;
        if (!GetWindowRect(d.window(), &rc)) return KVPD_ERR_FAIL;
        *cx = rc.right - rc.left;
        *cy = rc.bottom - rc.top;
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_count(int* count) {
    // Counts places in the list without asking whether each window still exists, as find does.
    return on_engine("kvpd_get_count", count != NULL, [&] {
        *count = KVPDEngine::count();
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_dlg(int index, int* hDlg) {
    return on_engine("kvpd_get_dlg", hDlg != NULL, [&] {
        // A negative index becomes a huge unsigned one (-1 gives 4294967295), is never below the
        // count and so ends as KVPD_ERR_NODLG.
        return KVPDEngine::idAt(static_cast<unsigned>(index), hDlg) ? KVPD_OK : KVPD_ERR_NODLG;
    });
}

int __stdcall kvpd_set_udata(int hDlg, int value) {
    return on_dialog("kvpd_set_udata", hDlg, true, [&](KVPDDialog& d) {
        d.setUserValue(value);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_udata(int hDlg, int* value) {
    return on_dialog("kvpd_get_udata", hDlg, value != NULL, [&](KVPDDialog& d) {
        *value = d.userValue();
        return KVPD_OK;
    });
}

int __stdcall kvpd_send_msg(int hDlg, const char* text) {
    // An empty text is passed on; only NULL is refused.
    return on_dialog("kvpd_send_msg", hDlg, text != NULL,
                     [&](KVPDDialog& d) { return d.send(text) ? KVPD_OK : KVPD_ERR_FAIL; });
}

int __stdcall kvpd_show_hint(int hDlg, int x, int y, int timeout_ms, int reserved, const char* text) {
    return on_dialog("kvpd_show_hint", hDlg, text != NULL, [&](KVPDDialog& d) {
        POINT pt = {x, y};
        // The caller gives client coordinates and the hint wants screen ones: (5, 5) in a client
        // area that starts at (100, 120) becomes (105, 125). The reserved parameter is not used.
        ClientToScreen(d.window(), &pt);
        d.hint().show(pt.x, pt.y, static_cast<unsigned>(timeout_ms), text);
        return KVPD_OK;
    });
}

int __stdcall kvpd_hide_hint(int hDlg) {
    return on_dialog("kvpd_hide_hint", hDlg, true, [&](KVPDDialog& d) {
        d.hint().hide();
        return KVPD_OK;
    });
}

int __stdcall kvpd_set_hint_colors(int hDlg, COLORREF text, COLORREF back, COLORREF frame) {
    return on_dialog("kvpd_set_hint_colors", hDlg, true, [&](KVPDDialog& d) {
        d.hint().setColors(text, back, frame);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_hint_colors(int hDlg, COLORREF* text, COLORREF* back, COLORREF* frame) {
    // The pointers are not checked, since a caller may pass NULL for each colour it does not want.
    return on_dialog("kvpd_get_hint_colors", hDlg, true, [&](KVPDDialog& d) {
        d.hint().colors(text, back, frame);
        return KVPD_OK;
    });
}

int __stdcall kvpd_get_screen_sz(int* width, int* height) {
    return on_engine("kvpd_get_screen_sz", width && height,
                     [&] { return KVPDDesk::screenSize(width, height); });
}

int __stdcall kvpd_open_url(const char* url) {
    // NULL is tested before the first character is read. Texts that are no web or mail address
    // pass this check and get the same KVPD_ERR_BADARG from openUrl.
    return on_engine("kvpd_open_url", url && *url, [&] { return KVPDDesk::openUrl(url); });
}

int __stdcall kvpd_msg_box(int hDlg, const char* text, const char* caption, unsigned type) {
    // Id 0 or an unknown id is no error here: the box is shown without an owner.
    return on_engine("kvpd_msg_box", text && caption,
                     [&] { return KVPDDesk::msgBox(KVPDEngine::windowOf(hDlg), text, caption, type); });
}

int __stdcall kvpd_open_file_dlg(int hDlg, const char* title, const char* initial_dir,
                                 const char* filter, unsigned flags, char* file, int max_file,
                                 char* file_title, int max_file_title) {
    // A missing file buffer is left to openFileDlg, which answers KVPD_REFUSED as for a cancel,
    // not KVPD_ERR_BADARG. Only the owner's window handle is passed, so no dialog is marked in use
    // while the box is open.
    return on_engine("kvpd_open_file_dlg", true, [&] {
        return KVPDDesk::openFileDlg(KVPDEngine::windowOf(hDlg), title, initial_dir, filter, flags, file,
                                     max_file, file_title, max_file_title);
    });
}

}  // extern "C"
