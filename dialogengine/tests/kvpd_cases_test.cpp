// The exports' results and the events the hooks hear, one row per case: a
// dialog of the row's style is made, the row's call runs, its result and the
// events of that dialog are compared, then the row's own check runs.
#include <functional>

#include "kvpd_driver.h"

namespace {

// Cannot be 0, because 0 is a valid style, that of a plain dialog.
const int NO_DIALOG = -1;
// 0xFFFFFFFF is no RGB() value, whose top byte is 0, so it can stand for "use the system colour".
const COLORREF DEFAULT = static_cast<COLORREF>(-1);

// One row of the table. The rows are written as plain lists of values, so a new field belongs at
// the end or every row has to change.
struct Case {
    const char* name;
    int style;                                // NO_DIALOG: none is made (id 0)
    // Returns whatever the row wants compared: mostly the export's result, but also a value read
    // back, a count, or 0 and 99 for a yes or no.
    std::function<int(int id)> call;
    // Compared with what call returns, so a 1 may be a count or a flag and not KVPD_REFUSED.
    int expected;
    // An empty list means that events are not compared, not that none may come. Other events in
    // between are allowed.
    std::vector<int> events;                  // must appear in this order
    // Runs even when the result or the events did not match; nullptr when the row needs nothing
    // more.
    std::function<void(int id, EngineTest& t)> check;
};

const KVPDDriver& d() { return kvpd(); }

// Exists only for its address, which no case registers.
int __stdcall never_added(int, int, int) { return 0; }

int cmd(int id, int c) { return d().kvpd_do_command(id, c); }

// Uses EXPECT because ASSERT needs a function that returns void. When the call fails the result is
// (0, 0) and the case is already marked as failed.
std::pair<int, int> pos(int id) {
    int x = 0, y = 0;
    EXPECT_EQ(KVPD_OK, d().kvpd_get_pos(id, &x, &y));
    return {x, y};
}

std::pair<int, int> size(int id) {
    int cx = 0, cy = 0;
    EXPECT_EQ(KVPD_OK, d().kvpd_get_sz(id, &cx, &cy));
    return {cx, cy};
}

template <class G>
int read_int(G getter, int id) {
    // An unlikely start value, so an export that answers KVPD_OK without writing shows up in the
    // comparison.
    int v = -12345;
    EXPECT_EQ(KVPD_OK, getter(id, &v));
    return v;
}

COLORREF read_color(int(__stdcall* getter)(int, COLORREF*), int id) {
    // Has a non-zero top byte, so it equals no RGB() colour and an unwritten result is noticed.
    COLORREF c = 0x12345678;
    EXPECT_EQ(KVPD_OK, getter(id, &c));
    return c;
}

void expect_gone(int id) {
    // A real pointer is passed because the pointer check comes first; with NULL the answer would
    // be KVPD_ERR_BADARG and prove nothing about the dialog.
    int bits = 0;
    EXPECT_EQ(KVPD_ERR_NODLG, d().kvpd_get_state(id, &bits));
}

// Every bit of set must be on and every bit of clear off; bits in neither are ignored. ASSERT
// stops before the bits of a failed call are compared.
void expect_bits(int id, EngineTest&, int set, int clear) {
    int bits = 0;
    ASSERT_EQ(KVPD_OK, d().kvpd_get_state(id, &bits));
    EXPECT_EQ(set, bits & set) << std::hex << bits;
    EXPECT_EQ(0, bits & clear) << std::hex << bits;
}

// Builds a check for a row. The masks are captured by value because the function is stored in
// CASES and called long after this one has returned.
std::function<void(int, EngineTest&)> bits(int set, int clear = 0) {
    return [=](int id, EngineTest& t) { expect_bits(id, t, set, clear); };
}

// Built during static initialisation, before any engine runs. That works because the rows only
// store functions, so d() is first called inside a running test.
const Case CASES[] = {
    // Creation and the lifetime of a dialog.
    {"create gives an id and raises CREATED", NO_DIALOG,
     [](int) {
         // The row makes its own dialog because the fixture clears the events after creating one,
         // which would lose CREATED. 99 is no result code, so a failure here is easy to recognise.
         int id = 0;
         int rc = d().kvpd_create(0, 0, NULL, NULL, "made", "m.swf", &id);
         return rc == KVPD_OK && id > 0 && kvpd_count_of(id, KVPD_EV_CREATED) == 1 ? 0 : 99;
     },
     KVPD_OK, {}, nullptr},
    {"create without an out pointer", NO_DIALOG,
     [](int) { return d().kvpd_create(0, 0, NULL, NULL, "t", "m.swf", NULL); }, KVPD_OK, {},
     [](int, EngineTest&) {
         // No id was given out, so the count has to show that the dialog exists. It is 1 only if
         // the case began with an empty list.
         int n = 0;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_count(&n));
         EXPECT_EQ(1, n);
     }},
    {"create under an unknown parent has no owner", NO_DIALOG,
     [](int) { return d().kvpd_create(777777, 0, NULL, NULL, "orphan", "m.swf", NULL); }, KVPD_OK,
     {}, [](int, EngineTest&) {
         // #32770 is the window class of Windows dialogs. Without an id the window is found by its
         // title, which therefore must be unique.
         HWND w = FindWindowA("#32770", "orphan");
         ASSERT_NE(nullptr, w);
         // An unknown parent id is resolved to no window, and the dialog is made all the same.
         EXPECT_EQ(nullptr, GetWindow(w, GW_OWNER));
     }},
    {"create keeps the first 254 characters of a title", NO_DIALOG,
     [](int) { return d().kvpd_create(0, 0, NULL, NULL, std::string(300, 'T').c_str(), "m", NULL); },
     KVPD_OK, {}, [](int, EngineTest&) {
         // FindWindowA compares the whole title, so 253 or 255 characters would not be found: 300
         // go in and 254 must come out.
         EXPECT_NE(nullptr, FindWindowA("#32770", std::string(254, 'T').c_str()));
     }},
    {"a new dialog is hidden, enabled and normal", 0, [](int) { return 0; }, KVPD_OK, {},
     bits(KVPD_STATE_ENABLED | KVPD_STATE_NORMAL, KVPD_STATE_VISIBLE | KVPD_STATE_ICONIC)},
    {"close with 0 destroys at once", 0, [](int id) { return d().kvpd_close(id, 0); }, KVPD_OK,
     {KVPD_EV_DESTROYED}, [](int id, EngineTest&) {
         expect_gone(id);
         // The events column shows only that DESTROYED came; this shows that it came once.
         EXPECT_EQ(1, kvpd_count_of(id, KVPD_EV_DESTROYED));
     }},
    {"close with a delay closes at a later tick", 0,
     [](int id) {
         // Taken before the close request, so the time measured below cannot come out shorter than
         // the delay because of the order of calls.
         const DWORD start = GetTickCount();
         int rc = d().kvpd_close(id, 300);
         int bits = 0;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_state(id, &bits));  // still there
         // Ticks arrive as messages, so the test has to pump while it waits. After 3 seconds it
         // gives up, and the missing DESTROYED fails the row instead of hanging the run.
         while (GetTickCount() - start < 3000 && kvpd_count_of(id, KVPD_EV_DESTROYED) == 0)
             kvpd_pump(20);
         EXPECT_GE(GetTickCount() - start, 300u);
         return rc;
     },
     KVPD_OK, {KVPD_EV_TICK, KVPD_EV_DESTROYED}, [](int id, EngineTest&) { expect_gone(id); }},
    {"close of an unknown id", 0, [](int id) { return d().kvpd_close(id + 1000, 0); },
     KVPD_ERR_NODLG, {}, nullptr},
    {"the first tick raises STATE, then TICK", 0,
     [](int id) {
         // Long enough for several ticks at the default period of 50 ms; the row needs two.
         kvpd_pump(200);
         return 0;
     },
     KVPD_OK, {KVPD_EV_STATE, KVPD_EV_TICK, KVPD_EV_TICK}, [](int id, EngineTest&) {
         // The later ticks bring no further STATE, because nothing changed after the first.
         EXPECT_EQ(1, kvpd_count_of(id, KVPD_EV_STATE));
     }},
    {"show, move and enable between two ticks give one STATE", 0,
     [](int id) {
         // Lets the first tick's STATE pass, and the clear then forgets it, so that only the
         // changes below are counted.
         kvpd_pump(120);
         kvpd_events().clear();
         cmd(id, KVPD_CMD_SHOW);
         d().kvpd_move(id, 3, 3);
         cmd(id, KVPD_CMD_DISABLE);
         cmd(id, KVPD_CMD_ENABLE);
         kvpd_pump(80);
         // The count itself is the result, so the expected 1 is one event and not KVPD_REFUSED.
         return kvpd_count_of(id, KVPD_EV_STATE);
     },
     1, {}, nullptr},

    // Commands.
    {"command 1 shows", 0, [](int id) { return cmd(id, KVPD_CMD_SHOW); }, KVPD_OK,
     {KVPD_EV_SHOWN}, bits(KVPD_STATE_VISIBLE)},
    {"command 2 hides", 0,
     [](int id) {
         // A new dialog is hidden, so it has to be shown before hiding changes anything.
         cmd(id, KVPD_CMD_SHOW);
         return cmd(id, KVPD_CMD_HIDE);
     },
     KVPD_OK, {KVPD_EV_SHOWN, KVPD_EV_HIDDEN}, bits(0, KVPD_STATE_VISIBLE)},
    {"command 3 minimises", 0,
     [](int id) {
         cmd(id, KVPD_CMD_SHOW);
         return cmd(id, KVPD_CMD_MINIMIZE);
     },
     KVPD_OK, {KVPD_EV_MINIMIZED}, bits(KVPD_STATE_ICONIC, KVPD_STATE_NORMAL)},
    {"command 3 hides a main dialog with the tray style", KVPD_STYLE_MAIN | KVPD_STYLE_TRAY,
     [](int id) {
         cmd(id, KVPD_CMD_SHOW);
         // Drops the SHOWN of the preparation, so only what the minimise command raises is left.
         kvpd_events().clear();
         return cmd(id, KVPD_CMD_MINIMIZE);
     },
     KVPD_OK, {KVPD_EV_HIDDEN}, [](int id, EngineTest&) {
         // For this pair of styles HIDDEN comes in place of MINIMIZED, not in addition to it.
         EXPECT_EQ(0, kvpd_count_of(id, KVPD_EV_MINIMIZED));
     }},
    {"command 4 maximises", 0, [](int id) { return cmd(id, KVPD_CMD_MAXIMIZE); }, KVPD_OK,
     {KVPD_EV_SHOWN},
     [](int id, EngineTest& t) { EXPECT_TRUE(IsZoomed(t.window_of(id))); }},
    {"command 5 shows normal", 0, [](int id) { return cmd(id, KVPD_CMD_SHOWNORMAL); }, KVPD_OK,
     {KVPD_EV_SHOWN}, bits(KVPD_STATE_VISIBLE | KVPD_STATE_NORMAL)},
    {"command 6 restores a minimised dialog", 0,
     [](int id) {
         // The first show raises SHOWN as well; the row does not list it because the order check
         // allows extra events.
         cmd(id, KVPD_CMD_SHOW);
         cmd(id, KVPD_CMD_MINIMIZE);
         return cmd(id, KVPD_CMD_RESTORE);
     },
     KVPD_OK, {KVPD_EV_MINIMIZED, KVPD_EV_RESTORED},
     bits(KVPD_STATE_NORMAL | KVPD_STATE_VISIBLE, KVPD_STATE_ICONIC)},
    {"command 7 enables", 0,
     [](int id) {
         // A new dialog is already enabled, so without this step the row would pass even if
         // command 7 did nothing.
         cmd(id, KVPD_CMD_DISABLE);
         return cmd(id, KVPD_CMD_ENABLE);
     },
     KVPD_OK, {}, bits(KVPD_STATE_ENABLED)},
    {"command 8 disables", 0, [](int id) { return cmd(id, KVPD_CMD_DISABLE); }, KVPD_OK, {},
     bits(0, KVPD_STATE_ENABLED)},
    {"command 9 activates a minimised dialog", 0,
     [](int id) {
         // The whole run is SHOWN, MINIMIZED, RESTORED, SHOWN. The first SHOWN comes before
         // RESTORED and cannot meet the row's order, so activating must raise one of its own.
         cmd(id, KVPD_CMD_SHOW);
         cmd(id, KVPD_CMD_MINIMIZE);
         return cmd(id, KVPD_CMD_ACTIVATE);
     },
     KVPD_OK, {KVPD_EV_RESTORED, KVPD_EV_SHOWN},
     bits(KVPD_STATE_VISIBLE | KVPD_STATE_NORMAL | KVPD_STATE_FOREGROUND, KVPD_STATE_ICONIC)},
    {"command 12 destroys", 0, [](int id) { return cmd(id, KVPD_CMD_DESTROY); }, KVPD_OK,
     {KVPD_EV_DESTROYED}, [](int id, EngineTest&) { expect_gone(id); }},
    {"command 13 requests an update", 0, [](int id) { return cmd(id, KVPD_CMD_UPDATE); }, KVPD_OK,
     {}, nullptr},
    {"command 10 is unknown", 0, [](int id) { return cmd(id, 10); }, KVPD_ERR_BADARG, {}, nullptr},
    {"command 11 is unknown", 0, [](int id) { return cmd(id, 11); }, KVPD_ERR_BADARG, {}, nullptr},
    {"command 0 is unknown", 0, [](int id) { return cmd(id, 0); }, KVPD_ERR_BADARG, {}, nullptr},
    {"a popup refuses command 2", KVPD_STYLE_POPUP, [](int id) { return cmd(id, KVPD_CMD_HIDE); },
     KVPD_REFUSED, {}, nullptr},
    {"a popup refuses an unknown command", KVPD_STYLE_POPUP, [](int id) { return cmd(id, 10); },
     KVPD_REFUSED, {}, nullptr},
    {"a popup takes command 12", KVPD_STYLE_POPUP,
     [](int id) { return cmd(id, KVPD_CMD_DESTROY); }, KVPD_OK, {KVPD_EV_DESTROYED},
     [](int id, EngineTest&) { expect_gone(id); }},
    {"a popup takes command 13", KVPD_STYLE_POPUP, [](int id) { return cmd(id, KVPD_CMD_UPDATE); },
     KVPD_OK, {}, nullptr},
    {"a popup's first show raises no SHOWN, the second does", KVPD_STYLE_POPUP,
     [](int id) {
         cmd(id, KVPD_CMD_SHOW);
         // Checked between the two shows; the events column alone could not tell which of them
         // raised SHOWN.
         EXPECT_EQ(0, kvpd_count_of(id, KVPD_EV_SHOWN));
         return cmd(id, KVPD_CMD_SHOW);
     },
     KVPD_OK, {KVPD_EV_SHOWN}, bits(KVPD_STATE_VISIBLE)},
    {"a destroyed main dialog posts the quit message", KVPD_STYLE_MAIN,
     [](int id) {
         d().kvpd_close(id, 0);
         MSG msg;
         // Only looks for the quit message and leaves it in the queue. The 1 means that it was
         // found.
         return PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_NOREMOVE) ? 1 : 0;
     },
     1, {KVPD_EV_DESTROYED}, nullptr},

    // State and style.
    {"get_state wants a pointer", 0, [](int id) { return d().kvpd_get_state(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"the pointer is checked before the dialog", 0,
     [](int id) { return d().kvpd_get_state(id + 1000, NULL); }, KVPD_ERR_BADARG, {}, nullptr},
    {"get_state of an unknown dialog", 0,
     [](int id) {
         // May stay uninitialised, since the unknown id is refused before anything is written to
         // it.
         int bits;
         return d().kvpd_get_state(id + 1000, &bits);
     },
     KVPD_ERR_NODLG, {}, nullptr},
    {"get_state of dialog 0", 0,
     [](int) {
         // 0 is never given out as an id, so it is refused like any unknown one.
         int bits;
         return d().kvpd_get_state(0, &bits);
     },
     KVPD_ERR_NODLG, {}, nullptr},
    {"a popup never keeps the region style", KVPD_STYLE_POPUP | KVPD_STYLE_REGION,
     [](int id) { return read_int(d().kvpd_get_style, id); }, KVPD_STYLE_POPUP, {}, nullptr},
    {"set_style stores the style", 0,
     [](int id) {
         // The two bits give 0x40 + 0x100 = 0x140, and both must read back.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_style(id, KVPD_STYLE_COLORKEY | KVPD_STYLE_ALPHA));
         return read_int(d().kvpd_get_style, id);
     },
     KVPD_STYLE_COLORKEY | KVPD_STYLE_ALPHA, {}, nullptr},
    {"set_style with the popup style drops the region style", 0,
     [](int id) {
         // 0x88 goes in and 0x8 comes back. The row above with the same styles covers creation,
         // this one the later change.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_style(id, KVPD_STYLE_POPUP | KVPD_STYLE_REGION));
         return read_int(d().kvpd_get_style, id);
     },
     KVPD_STYLE_POPUP, {}, nullptr},
    {"get_style wants a pointer", 0, [](int id) { return d().kvpd_get_style(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"update", 0, [](int id) { return d().kvpd_update(id); }, KVPD_OK, {}, nullptr},
    {"update of an unknown dialog", 0, [](int id) { return d().kvpd_update(id + 1); },
     KVPD_ERR_NODLG, {}, nullptr},

    // Colours, alpha, rate and drag.
    {"background colour reads back", 0,
     [](int id) {
         // Three different parts show a swap of red and blue: RGB(10, 20, 30) is 0x1E140A, while
         // swapped it would be 0x0A141E.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_bkcolor(id, RGB(10, 20, 30)));
         return static_cast<int>(read_color(d().kvpd_get_bkcolor, id));
     },
     static_cast<int>(RGB(10, 20, 30)), {}, nullptr},
    {"get_bkcolor wants a pointer", 0, [](int id) { return d().kvpd_get_bkcolor(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"key colour reads back", 0,
     [](int id) {
         EXPECT_EQ(KVPD_OK, d().kvpd_set_tcolor(id, RGB(255, 0, 255)));
         return static_cast<int>(read_color(d().kvpd_get_tcolor, id));
     },
     static_cast<int>(RGB(255, 0, 255)), {}, nullptr},
    {"get_tcolor wants a pointer", 0, [](int id) { return d().kvpd_get_tcolor(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"alpha is 128 at first", 0, [](int id) { return read_int(d().kvpd_get_alpha, id); }, 128, {},
     nullptr},
    {"alpha keeps its low byte", 0,
     [](int id) {
         // 0x1C0 is 448, and its low byte 0xC0 is 192. A clamp would give 255 instead.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_alpha(id, 0x1C0));
         return read_int(d().kvpd_get_alpha, id);
     },
     0xC0, {}, nullptr},
    {"get_alpha wants a pointer", 0, [](int id) { return d().kvpd_get_alpha(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"fps 1 becomes 5", 0,
     [](int id) {
         // Below the lower limit of 5. The next rows take the upper limit of 100 and a value
         // between the two, which must not change.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_maxfps(id, 1));
         return read_int(d().kvpd_get_maxfps, id);
     },
     5, {}, nullptr},
    {"fps 1000 becomes 100", 0,
     [](int id) {
         EXPECT_EQ(KVPD_OK, d().kvpd_set_maxfps(id, 1000));
         return read_int(d().kvpd_get_maxfps, id);
     },
     100, {}, nullptr},
    {"fps 30 stays", 0,
     [](int id) {
         EXPECT_EQ(KVPD_OK, d().kvpd_set_maxfps(id, 30));
         return read_int(d().kvpd_get_maxfps, id);
     },
     30, {}, nullptr},
    {"get_maxfps wants a pointer", 0, [](int id) { return d().kvpd_get_maxfps(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"set_mhook", 0, [](int id) { return d().kvpd_set_mhook(id, 1); }, KVPD_OK, {}, nullptr},

    // Place and size.
    {"set_pos moves the top-left corner and keeps the size", 0,
     [](int id) {
         // Remembered because the export passes 0 for width and height and relies on SWP_NOSIZE to
         // have them ignored.
         const auto before = size(id);
         const int rc = d().kvpd_set_pos(id, 100, 120);
         EXPECT_EQ(std::make_pair(100, 120), pos(id));
         EXPECT_EQ(before, size(id));
         return rc;
     },
     KVPD_OK, {KVPD_EV_MOVED}, nullptr},
    {"set_pos refuses a popup before its first show", KVPD_STYLE_POPUP,
     [](int id) { return d().kvpd_set_pos(id, 10, 10); }, KVPD_REFUSED, {}, nullptr},
    {"move goes by the offset", 0,
     [](int id) {
         // A known start makes the sum exact: 50 + 7 = 57 and 60 - 5 = 55. The negative part shows
         // that offsets are signed.
         d().kvpd_set_pos(id, 50, 60);
         const int rc = d().kvpd_move(id, 7, -5);
         EXPECT_EQ(std::make_pair(57, 55), pos(id));
         return rc;
     },
     KVPD_OK, {KVPD_EV_MOVED}, nullptr},
    {"move takes a popup before its first show", KVPD_STYLE_POPUP,
     [](int id) { return d().kvpd_move(id, 1, 1); }, KVPD_OK, {}, nullptr},
    {"move refuses a popup once shown", KVPD_STYLE_POPUP,
     [](int id) {
         // The first show starts the popup's slide, and from then on kvpd_move refuses it; the row
         // above moves the same kind of dialog before that.
         cmd(id, KVPD_CMD_SHOW);
         return d().kvpd_move(id, 1, 1);
     },
     KVPD_REFUSED, {}, nullptr},
    {"get_pos wants x", 0,
     [](int id) {
         // Never read or written, as the missing x is refused first.
         int y;
         return d().kvpd_get_pos(id, NULL, &y);
     },
     KVPD_ERR_BADARG, {}, nullptr},
    {"get_pos wants y", 0,
     [](int id) {
         int x;
         return d().kvpd_get_pos(id, &x, NULL);
     },
     KVPD_ERR_BADARG, {}, nullptr},
    {"set_sz resizes and keeps the place", 0,
     [](int id) {
         // The counterpart of the set_pos row: the size changes and the corner must stay, which
         // depends on SWP_NOMOVE.
         const auto before = pos(id);
         const int rc = d().kvpd_set_sz(id, 240, 420);
         EXPECT_EQ(std::make_pair(240, 420), size(id));
         EXPECT_EQ(before, pos(id));
         return rc;
     },
     KVPD_OK, {KVPD_EV_RESIZED}, nullptr},
    {"set_sz refuses a popup once shown", KVPD_STYLE_POPUP,
     [](int id) {
         cmd(id, KVPD_CMD_SHOW);
         return d().kvpd_set_sz(id, 100, 100);
     },
     KVPD_REFUSED, {}, nullptr},
    {"get_sz wants both pointers", 0,
     [](int id) {
         int cx;
         return d().kvpd_get_sz(id, &cx, NULL);
     },
     KVPD_ERR_BADARG, {}, nullptr},

    // The dialog list.
    {"get_count", 0,
     [](int) {
         // Starts at -1, so a count that was never written cannot pass for the expected 1, the
         // row's own dialog.
         int n = -1;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_count(&n));
         return n;
     },
     1, {}, nullptr},
    {"get_count wants a pointer", 0, [](int) { return d().kvpd_get_count(NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"get_dlg 0 is the first dialog", 0,
     [](int id) {
         // Starts at 0, which is no dialog's id, so an unwritten result cannot match.
         int got = 0;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_dlg(0, &got));
         return got == id ? 0 : 99;
     },
     KVPD_OK, {}, nullptr},
    {"get_dlg at the count", 0,
     [](int) {
         // With one dialog the only valid index is 0, so 1 is the first one past the end.
         int got;
         return d().kvpd_get_dlg(1, &got);
     },
     KVPD_ERR_NODLG, {}, nullptr},
    {"get_dlg at -1", 0,
     [](int) {
         // -1 turns into the largest unsigned index and is refused as out of range, not as a bad
         // argument.
         int got;
         return d().kvpd_get_dlg(-1, &got);
     },
     KVPD_ERR_NODLG, {}, nullptr},
    {"get_dlg wants a pointer", 0, [](int) { return d().kvpd_get_dlg(0, NULL); }, KVPD_ERR_BADARG,
     {}, nullptr},
    {"user value is 0 at first", 0, [](int id) { return read_int(d().kvpd_get_udata, id); }, 0, {},
     nullptr},
    {"user value reads back", 0,
     [](int id) {
         EXPECT_EQ(KVPD_OK, d().kvpd_set_udata(id, 0x5eed));
         return read_int(d().kvpd_get_udata, id);
     },
     0x5eed, {}, nullptr},
    {"get_udata wants a pointer", 0, [](int id) { return d().kvpd_get_udata(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},

    // Texts and hints.
    {"send_msg", 0, [](int id) { return d().kvpd_send_msg(id, "2048,1"); }, KVPD_OK, {}, nullptr},
    {"send_msg wants a text", 0, [](int id) { return d().kvpd_send_msg(id, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"send_msg to an unknown dialog", 0, [](int id) { return d().kvpd_send_msg(id + 9, "x"); },
     KVPD_ERR_NODLG, {}, nullptr},
    {"show_hint", 0, [](int id) { return d().kvpd_show_hint(id, 5, 5, 1000, 0, "hint"); }, KVPD_OK,
     {}, nullptr},
    {"show_hint wants a text", 0, [](int id) { return d().kvpd_show_hint(id, 5, 5, 1000, 0, NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"hide_hint", 0, [](int id) { return d().kvpd_hide_hint(id); }, KVPD_OK, {}, nullptr},
    {"hint colours of -1 are the tooltip colours", 0,
     [](int id) {
         // Sets other colours first, so that the tooltip colours read below must come from the -1
         // values and not from a hint that was never coloured.
         EXPECT_EQ(KVPD_OK, d().kvpd_set_hint_colors(id, RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)));
         EXPECT_EQ(KVPD_OK, d().kvpd_set_hint_colors(id, DEFAULT, DEFAULT, DEFAULT));
         COLORREF text = 0, back = 0, frame = 0;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_hint_colors(id, &text, &back, &frame));
         EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), text);
         EXPECT_EQ(GetSysColor(COLOR_INFOBK), back);
         // The frame falls back to the text colour of tooltips, not to their background.
         EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), frame);
         return 0;
     },
     KVPD_OK, {}, nullptr},
    {"hint colours read back one by one", 0,
     [](int id) {
         // Three different colours, so a getter that mixed them up would return something other
         // than RGB(4, 5, 6), which is 0x060504.
         d().kvpd_set_hint_colors(id, RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9));
         COLORREF back = 0;
         // Asks for the middle colour alone; the NULLs before and after it must simply be skipped.
         EXPECT_EQ(KVPD_OK, d().kvpd_get_hint_colors(id, NULL, &back, NULL));
         return static_cast<int>(back);
     },
     static_cast<int>(RGB(4, 5, 6)), {}, nullptr},
    {"get_hint_colors takes no pointer at all", 0,
     [](int id) { return d().kvpd_get_hint_colors(id, NULL, NULL, NULL); }, KVPD_OK, {}, nullptr},

    // Desktop services.
    {"screen size is the desktop's client size", NO_DIALOG,
     [](int) {
         int w = 0, h = 0;
         EXPECT_EQ(KVPD_OK, d().kvpd_get_screen_sz(&w, &h));
         RECT rc;
         GetClientRect(GetDesktopWindow(), &rc);
         // A client rectangle starts at (0, 0), so right and bottom are the width and height. The
         // test for w above 0 keeps two empty results from counting as a match.
         return w == rc.right && h == rc.bottom && w > 0 ? 0 : 99;
     },
     KVPD_OK, {}, nullptr},
    {"get_screen_sz wants both pointers", NO_DIALOG,
     [](int) {
         int w;
         return d().kvpd_get_screen_sz(&w, NULL);
     },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_url wants a text", NO_DIALOG, [](int) { return d().kvpd_open_url(NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_url refuses an empty text", NO_DIALOG, [](int) { return d().kvpd_open_url(""); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_url refuses a program", NO_DIALOG, [](int) { return d().kvpd_open_url("notepad.exe"); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_url refuses a file address", NO_DIALOG,
     [](int) { return d().kvpd_open_url("file:///c:/windows/notepad.exe"); }, KVPD_ERR_BADARG, {},
     nullptr},
    {"open_url refuses ftp", NO_DIALOG, [](int) { return d().kvpd_open_url("ftp://host/x"); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_url refuses a script", NO_DIALOG,
     [](int) { return d().kvpd_open_url("javascript:alert(1)"); }, KVPD_ERR_BADARG, {}, nullptr},
    {"msg_box wants a text", NO_DIALOG, [](int) { return d().kvpd_msg_box(0, NULL, "c", MB_OK); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"msg_box wants a caption", NO_DIALOG, [](int) { return d().kvpd_msg_box(0, "t", NULL, MB_OK); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"open_file_dlg without a buffer shows nothing", NO_DIALOG,
     [](int) { return d().kvpd_open_file_dlg(0, "pick", NULL, NULL, 0, NULL, 260, NULL, 0); },
     KVPD_REFUSED, {}, nullptr},
    {"open_file_dlg with a size of 0 shows nothing", NO_DIALOG,
     [](int) {
         // The buffer itself is good, so the size of 0 must be what stops the dialog. If it
         // opened, the test run would wait for a user.
         char file[16] = "";
         return d().kvpd_open_file_dlg(0, "pick", NULL, NULL, 0, file, 0, NULL, 0);
     },
     KVPD_REFUSED, {}, nullptr},

    // Hooks and the loop.
    {"add_hook wants a hook", NO_DIALOG,
     [](int) {
         // Needs no value, since the missing hook is refused before out is written.
         kvpd_hook out;
         return d().kvpd_add_hook(NULL, &out);
     },
     KVPD_ERR_BADARG, {}, nullptr},
    {"add_hook wants an out pointer", NO_DIALOG,
     [](int) { return d().kvpd_add_hook(kvpd_record, NULL); }, KVPD_ERR_BADARG, {}, nullptr},
    {"release_hook wants a hook", NO_DIALOG, [](int) { return d().kvpd_release_hook(NULL); },
     KVPD_ERR_BADARG, {}, nullptr},
    {"release_hook of a hook never added", NO_DIALOG,
     [](int) { return d().kvpd_release_hook(never_added); }, KVPD_OK,
     {}, nullptr},
    {"main for an unknown dialog", 0, [](int id) { return d().kvpd_main(id + 5, 0, 0); },
     KVPD_ERR_NODLG, {}, nullptr},
    {"init again on the engine thread", NO_DIALOG, [](int) { return d().kvpd_init(50); },
     KVPD_REFUSED, {}, nullptr},
};

// Joins the engine fixture with a row of the table. Each row runs as a test of its own with a new
// fixture object.
class ExportCases : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ExportCases, ResultAndEvents) {
    const Case& c = GetParam();
    const int id = c.style == NO_DIALOG ? 0 : create(c.style);
    // After the dialog is made, so its CREATED is not among the events compared; rows about
    // creation make their dialog in their own call.
    kvpd_events().clear();
    // EXPECT and not ASSERT, so a wrong result still lets the events and the row's check report.
    EXPECT_EQ(c.expected, c.call(id));
    if (!c.events.empty()) {
        // Only this dialog's events count. Rows without a dialog have id 0 and therefore leave
        // their events column empty.
        const std::vector<int> seen = kvpd_events_of(id);
        EXPECT_TRUE(kvpd_in_order(seen, c.events))
            << ::testing::PrintToString(seen) << " lacks " << ::testing::PrintToString(c.events);
    }
    if (c.check) c.check(id, *this);
}

// Test names may hold only letters, digits and underscores, so "fps 1 becomes 5" turns into
// fps_1_becomes_5. Names have to be unique after this change too: two rows that differ only in
// punctuation would clash.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Makes one test of each row, so a new case needs only a new entry in CASES.
INSTANTIATE_TEST_SUITE_P(Table, ExportCases, ::testing::ValuesIn(CASES), case_name);

}  // namespace
