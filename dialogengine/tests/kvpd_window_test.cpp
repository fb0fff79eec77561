// The dialog window as its hooks see it: one table of the events that each
// kind of dialog raises for each show operation, the popup's slide-in, the
// modal owner, the delayed close, the covered test and the state events.
#include <sstream>

#include "kvpd_driver.h"
#include "kvpd_input.h"
#include "kvtest_support.h"

namespace {

const KVPDDriver& d() { return kvpd(); }

// Ticks and state events have no name here because window_events drops them first. An event
// without a case reads "?", so it shows up as a mismatch against the table.
const char* event_name(int ev) {
    switch (ev) {
    case KVPD_EV_CREATED: return "CREATED";
    case KVPD_EV_DESTROYED: return "DESTROYED";
    case KVPD_EV_SHOWN: return "SHOWN";
    case KVPD_EV_RESIZED: return "RESIZED";
    case KVPD_EV_MOVED: return "MOVED";
    case KVPD_EV_MINIMIZED: return "MINIMIZED";
    case KVPD_EV_RESTORED: return "RESTORED";
    case KVPD_EV_HIDDEN: return "HIDDEN";
    }
    return "?";
}

// The events of one dialog without ticks and state events, as names; three or
// more "MOVED RESIZED" in a row (the steps of a slide) read "MOVED RESIZED ...".
std::string window_events(int id) {
    // Works in two passes: first the events become names, then long runs of pairs are folded, so
    // that a slide's text doesn't depend on its number of steps.
    std::vector<std::string> names;
    for (int ev : kvpd_events_of(id))
        if (ev != KVPD_EV_TICK && ev != KVPD_EV_STATE) names.push_back(event_name(ev));
    std::string text;
    for (size_t i = 0; i < names.size();) {
        size_t pairs = 0;
        // Counts the whole "MOVED RESIZED" pairs that start at i; the + 1 keeps the second half of
        // a pair inside the list.
        while (i + 2 * pairs + 1 < names.size() && names[i + 2 * pairs] == "MOVED" &&
               names[i + 2 * pairs + 1] == "RESIZED")
            ++pairs;
        std::string piece = names[i];
        size_t used = 1;
        // Two pairs, as in a minimise, stay written out in full. A slide of 40 pairs becomes one
        // piece and skips 80 names.
        if (pairs >= 3) {
            piece = "MOVED RESIZED ...";
            used = 2 * pairs;
        }
        text += (text.empty() ? "" : " ") + piece;
        i += used;
    }
    return text;
}

// Must leave out the same events as window_events. Ticks keep coming, so counting them would keep
// settle from ever finding a quiet round.
size_t window_event_count(int id) {
    size_t n = 0;
    for (int ev : kvpd_events_of(id)) n += ev != KVPD_EV_TICK && ev != KVPD_EV_STATE;
    return n;
}

// Pumps until the dialog raises no window event for two rounds in a row (a
// slide is over, also on a loaded machine that delays its steps).
void settle(int id) {
    // Any new window event sets the count back to 0. The limit of 100 rounds ends the wait even if
    // the events never stop; a failed comparison then reports it.
    int quiet = 0;
    for (int i = 0; i < 100 && quiet < 2; ++i) {
        const size_t before = window_event_count(id);
        kvpd_pump(150);
        quiet = window_event_count(id) == before ? quiet + 1 : 0;
    }
}

// The order matters: action_name uses the value as an array index. SYS_MINIMISE goes through the
// window's system command, the others through kvpd_do_command.
enum Action { SHOW, HIDE, MINIMISE, RESTORE, SYS_MINIMISE };

const int NORMAL = 0;
const int POPUP = KVPD_STYLE_POPUP;
const int MAIN = KVPD_STYLE_MAIN;
const int MAIN_TRAY = KVPD_STYLE_MAIN | KVPD_STYLE_TRAY;

// One expected outcome. The result is what act returns: 0 when the command is carried out, 1 for
// the popup's refused commands, which also raise no event and leave the state as it was.
struct TableRow {
    int style;
    Action action;
    int result;
    const char* events;  // in order, ticks and state events left out
    int state;           // the state bits afterwards
};

// These are whole state values, compared for equality, so an unexpected extra bit fails the row
// too. A minimised window still counts as visible; ICONIC takes the place of NORMAL, not of
// VISIBLE.
const int VISIBLE = KVPD_STATE_VISIBLE | KVPD_STATE_ENABLED | KVPD_STATE_NORMAL;
const int HIDDEN = KVPD_STATE_ENABLED | KVPD_STATE_NORMAL;
const int ICONIC = KVPD_STATE_VISIBLE | KVPD_STATE_ENABLED | KVPD_STATE_ICONIC;
// Reached only by SC_MINIMIZE on a main dialog with tray, which is minimised and hidden. The
// minimise command merely hides that dialog, so its state keeps NORMAL.
const int ICONIC_HIDDEN = KVPD_STATE_ENABLED | KVPD_STATE_ICONIC;

// The dialog is created hidden; every action but show starts from a shown
// dialog, restore from one minimised by the command. Shown windows may also be
// the foreground window, so that bit is not compared.
const TableRow TABLE[] = {
    {NORMAL, SHOW, 0, "SHOWN", VISIBLE},
    {NORMAL, HIDE, 0, "HIDDEN", HIDDEN},
    {NORMAL, MINIMISE, 0, "MOVED RESIZED MOVED RESIZED MINIMIZED", ICONIC},
    {NORMAL, RESTORE, 0, "MOVED RESIZED MOVED RESIZED RESTORED", VISIBLE},
    {NORMAL, SYS_MINIMISE, 0, "MINIMIZED MOVED RESIZED MOVED RESIZED", ICONIC},
    {POPUP, SHOW, 0, "MOVED RESIZED ...", VISIBLE},
    {POPUP, HIDE, 1, "", VISIBLE},
    {POPUP, MINIMISE, 1, "", VISIBLE},
    {POPUP, RESTORE, 1, "", VISIBLE},
    {POPUP, SYS_MINIMISE, 0, "MINIMIZED MOVED RESIZED MOVED RESIZED", ICONIC},
    {MAIN, SHOW, 0, "SHOWN", VISIBLE},
    {MAIN, HIDE, 0, "SHOWN HIDDEN", VISIBLE},
    {MAIN, MINIMISE, 0, "MOVED RESIZED MOVED RESIZED MINIMIZED", ICONIC},
    {MAIN, RESTORE, 0, "MOVED RESIZED MOVED RESIZED RESTORED", VISIBLE},
    {MAIN, SYS_MINIMISE, 0, "MINIMIZED MOVED RESIZED MOVED RESIZED", ICONIC},
    {MAIN_TRAY, SHOW, 0, "SHOWN", VISIBLE},
    {MAIN_TRAY, HIDE, 0, "HIDDEN", HIDDEN},
    {MAIN_TRAY, MINIMISE, 0, "HIDDEN", HIDDEN},
    {MAIN_TRAY, RESTORE, 0, "RESTORED", VISIBLE},
    {MAIN_TRAY, SYS_MINIMISE, 0, "HIDDEN MINIMIZED MOVED RESIZED HIDDEN MOVED RESIZED", ICONIC_HIDDEN},
};

const char* action_name(Action a) {
    const char* names[] = {"show", "hide", "minimise", "restore", "SC_MINIMIZE"};
    return names[a];
}

const char* kind_name(int style) {
    switch (style) {
    case NORMAL: return "normal";
    case POPUP: return "popup";
    case MAIN: return "main";
    }
    // Every other style lands here, so a new kind in the table needs its own case to be named
    // correctly.
    return "main with tray";
}

int act(int id, HWND window, Action a) {
    switch (a) {
    case SHOW: return d().kvpd_do_command(id, KVPD_CMD_SHOW);
    case HIDE: return d().kvpd_do_command(id, KVPD_CMD_HIDE);
    case MINIMISE: return d().kvpd_do_command(id, KVPD_CMD_MINIMIZE);
    case RESTORE: return d().kvpd_do_command(id, KVPD_CMD_RESTORE);
    // SendMessage returns after the window procedure has handled the command, so the result is
    // that procedure's. This path reports MINIMIZED before the moves, while the command reports it
    // after them.
    case SYS_MINIMISE: return static_cast<int>(SendMessage(window, WM_SYSCOMMAND, SC_MINIMIZE, 0));
    }
    // A value that no row expects, so an action without a case fails the comparison.
    return -99;
}

class Window : public EngineTest {};

TEST_F(Window, EventsOfEachKindForEachShowOperation) {
    for (const TableRow& row : TABLE) {
        const std::string name = std::string(kind_name(row.style)) + " / " + action_name(row.action);
        const int id = create(row.style);
        const HWND w = window_of(id);
        // A show row starts from the hidden dialog as created. The other rows need a shown one,
        // and restore needs it minimised too.
        if (row.action != SHOW) {
            d().kvpd_do_command(id, KVPD_CMD_SHOW);
            if (row.action == RESTORE) d().kvpd_do_command(id, KVPD_CMD_MINIMIZE);
            // Lets the preparation finish before the event list is cleared; a popup still sliding
            // would otherwise add its steps to the row's own events.
            settle(id);
        }
        kvpd_events().clear();
        EXPECT_EQ(row.result, act(id, w, row.action)) << name;
        settle(id);
        EXPECT_EQ(row.events, window_events(id)) << name;
        // Prints the row with the events and state actually seen, so a failing run can be compared
        // with the table by eye.
        printf("| %s | %s | %d | %s | 0x%x |\n", kind_name(row.style), action_name(row.action), row.result,
               window_events(id).c_str(), state(id) & ~KVPD_STATE_FOREGROUND);
        EXPECT_EQ(row.state, state(id) & ~KVPD_STATE_FOREGROUND) << name;
        d().kvpd_close(id, 0);
        kvpd_drain_quit();
    }
}

RECT rect_of(HWND window) {
    // Stays all zero if GetWindowRect fails, for instance on a window already destroyed.
    RECT rc = {0, 0, 0, 0};
    GetWindowRect(window, &rc);
    return rc;
}

HWND make_window(const RECT& rc);
void click_into(HWND window);

TEST_F(Window, APopupSlidesInToTheBottomRightWithoutAShownEvent) {
    const int id = create(KVPD_STYLE_POPUP);
    const HWND w = window_of(id);
    const RECT elsewhere = {10, 10, 60, 60};
    // Some other window has to be in the foreground first, or the check that the popup leaves the
    // activation alone would prove nothing.
    const HWND active = make_window(elsewhere);
    click_into(active);
    const RECT before = rect_of(w);
    EXPECT_EQ(KVPD_REFUSED, d().kvpd_set_pos(id, 10, 10)) << "a popup is never placed";
    // kvpd_move takes distances, not a position: the checks below expect 10 and 20 added to the
    // old corner.
    EXPECT_EQ(KVPD_OK, d().kvpd_move(id, 10, 20)) << "moved before its first show";
    const RECT moved = rect_of(w);
    EXPECT_EQ(before.left + 10, moved.left);
    EXPECT_EQ(before.top + 20, moved.top);
    // Measured before the show, because the popup starts with hardly any height and grows; the
    // final size is checked against these values.
    const int width = before.right - before.left, height = before.bottom - before.top;

    kvpd_events().clear();
    ASSERT_EQ(KVPD_OK, d().kvpd_do_command(id, KVPD_CMD_SHOW));
    // One step of 4 pixels may already have been made when the command returns.
    EXPECT_LE(rect_of(w).bottom - rect_of(w).top, 4) << "starts with no height";
    settle(id);
    EXPECT_EQ(0, kvpd_count_of(id, KVPD_EV_SHOWN));
    const RECT end = rect_of(w);
    // Nine pixels inside the maximised size, but never past the work area.
    RECT work = {0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The smaller value wins. With a maximised height of 1056 and a work area ending at 1040, 1047
    // is past the edge, so the bottom is 1040.
    const int bottom = std::min<int>(GetSystemMetrics(SM_CYMAXIMIZED) - 9, work.bottom);
    // Rounds up to whole steps: a height of 150 gives 153 / 4 = 38 steps, or 152 pixels, while 148
    // stays 148. The popup may thus end up to 3 pixels taller than it was created.
    const int slid = (height + 3) / 4 * 4;  // steps of 4 pixels
    EXPECT_EQ(std::min<int>(GetSystemMetrics(SM_CXMAXIMIZED) - width - 9, work.right - width), end.left);
    EXPECT_LE(end.bottom, work.bottom) << "the popup is whole on the screen";
    EXPECT_EQ(width, end.right - end.left);
    EXPECT_EQ(bottom, end.bottom);
    EXPECT_EQ(slid, end.bottom - end.top);
    EXPECT_TRUE(GetWindowLong(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(active, GetForegroundWindow()) << "the popup is not activated";

    // The same call was accepted before the first show; once shown, the popup can be neither moved
    // nor resized.
    EXPECT_EQ(KVPD_REFUSED, d().kvpd_move(id, 5, 5));
    EXPECT_EQ(KVPD_REFUSED, d().kvpd_set_sz(id, 50, 50));
    EXPECT_EQ(end.left, rect_of(w).left);
    ASSERT_EQ(KVPD_OK, d().kvpd_do_command(id, KVPD_CMD_SHOW));
    // Counted since the list was cleared before the first show, so 1 means that the second show
    // alone raised it.
    EXPECT_EQ(1, kvpd_count_of(id, KVPD_EV_SHOWN)) << "the second show raises it";
    EXPECT_EQ(end.top, rect_of(w).top) << "and does not slide again";
    // The window is topmost and would lie over the dialogs of later tests.
    DestroyWindow(active);
}

TEST_F(Window, AModalDialogDisablesItsOwnerWhileShown) {
    const int owner = create(0);
    d().kvpd_do_command(owner, KVPD_CMD_SHOW);
    const HWND owner_window = window_of(owner);
    const int id = create(KVPD_STYLE_MODAL, owner);
    EXPECT_TRUE(IsWindowEnabled(owner_window)) << "a hidden modal dialog leaves it alone";
    d().kvpd_do_command(id, KVPD_CMD_SHOW);
    EXPECT_FALSE(IsWindowEnabled(owner_window));
    d().kvpd_do_command(id, KVPD_CMD_HIDE);
    EXPECT_TRUE(IsWindowEnabled(owner_window));
    // Shown once more so that the close happens while the owner is disabled. Without that, the
    // last check would pass even if closing enabled nothing.
    d().kvpd_do_command(id, KVPD_CMD_SHOW);
    EXPECT_FALSE(IsWindowEnabled(owner_window));
    d().kvpd_close(id, 0);
    EXPECT_TRUE(IsWindowEnabled(owner_window)) << "enabled again when it goes";

    const int plain = create(0, owner);
    d().kvpd_do_command(plain, KVPD_CMD_SHOW);
    EXPECT_TRUE(IsWindowEnabled(owner_window)) << "only the modal style disables";
}

// Zero means not destroyed yet, and the waiting loop polls for that; it has to be reset before
// each close.
DWORD s_destroyed_at = 0;
// Notes the time inside the hook, so the measurement doesn't include what is left of the pump
// round. It doesn't look at the dialog, so only one may be closing at a time.
int __stdcall note_destroyed(int, int ev, int) {
    if (ev == KVPD_EV_DESTROYED) s_destroyed_at = GetTickCount();
    return 0;
}

TEST_F(Window, ADelayedCloseComesWithinTheDelayAndOneTick) {
    kvpd_hook out;
    // Added once for both delays; the hook stays in place through the loop.
    ASSERT_EQ(KVPD_OK, d().kvpd_add_hook(note_destroyed, &out));
    for (int delay : {200, 700}) {
        const int id = create(0);
        kvpd_pump(120);  // ticking
        s_destroyed_at = 0;
        // Taken before the close is asked for, so the measured time can't come out shorter than
        // the delay because of the call itself.
        const DWORD start = GetTickCount();
        ASSERT_EQ(KVPD_OK, d().kvpd_close(id, delay));
        while (!s_destroyed_at && GetTickCount() - start < 3000) kvpd_pump(10);
        ASSERT_NE(0u, s_destroyed_at) << delay;
        const DWORD took = s_destroyed_at - start;
        EXPECT_GE(took, static_cast<DWORD>(delay)) << delay;
        // With a tick of 50 ms and 60 ms of slack, a delay of 200 must end by 310 and one of 700
        // by 810.
        EXPECT_LE(took, static_cast<DWORD>(delay + 50 + 60)) << delay << ": one tick and some slack";
    }
}

LRESULT CALLBACK plain_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(window, msg, wp, lp);
}

// A window of another kind in front of the dialog.
HWND make_window(const RECT& rc) {
    // The static makes the registration run on the first call only; registering the same class
    // name again would fail.
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = plain_proc;
        wc.hInstance = GetModuleHandle(NULL);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
        wc.lpszClassName = "kvpd cover";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    // A bare WS_POPUP has no frame, so the window covers exactly the given rectangle, which the
    // covered tests count on to the pixel. The caller destroys it.
    return CreateWindowExA(WS_EX_TOPMOST, "kvpd cover", "cover", WS_POPUP | WS_VISIBLE, rc.left, rc.top,
                           rc.right - rc.left, rc.bottom - rc.top, NULL, NULL, GetModuleHandle(NULL),
                           NULL);
}

// Brings a window to the front as a user does: a click on it.
void click_into(HWND window) {
    const RECT rc = rect_of(window);
    // Three pixels inside the corner, so that corner must not lie under another window, or the
    // click goes there.
    kvpdtest::click_at(rc.left + 3, rc.top + 3);
    kvpd_pump(50);
    // Falls back to a direct request when the click had no effect. That can be refused too, so a
    // test that depends on it checks the foreground window itself.
    if (GetForegroundWindow() != window) SetForegroundWindow(window);
}

// Gives the bit's own value or 0, not 1, so callers compare with KVPD_STATE_COVERED.
int covered_bit(EngineTest& t, int id) { return t.state(id) & KVPD_STATE_COVERED; }

TEST_F(Window, AForegroundWindowOverTheMiddleCoversTheDialogWithinSixTicks) {
    const int id = create(0);
    d().kvpd_do_command(id, KVPD_CMD_SHOW);
    d().kvpd_set_pos(id, 100, 100);
    // The dialog now spans 100 to 400 both ways, which the rectangles below are worked out from.
    d().kvpd_set_sz(id, 300, 300);
    kvpd_pump(400);
    EXPECT_EQ(0, covered_bit(*this, id));

    // Over the middle third (100 + 300/3 = 200 to 300) and a little more.
    const RECT middle = {195, 195, 305, 305};
    // Spans 195 to 305 both ways and so holds the whole middle, although most of the dialog stays
    // in view.
    const HWND cover = make_window(middle);
    click_into(cover);
    ASSERT_EQ(cover, GetForegroundWindow());
    kvpd_events().clear();
    // Six ticks of 50 ms and 60 ms of slack, 360 ms in all: the covered bit may lag behind the
    // window by that long.
    kvpd_pump(6 * 50 + 60);
    EXPECT_EQ(KVPD_STATE_COVERED, covered_bit(*this, id));
    EXPECT_GE(kvpd_count_of(id, KVPD_EV_STATE), 1) << "the change is a state change";

    // One that leaves part of the middle free does not cover it.
    const RECT partial = {205, 195, 305, 305};
    // Its left edge at 205 leaves the strip from 200 to 205 free. The first cover is still there
    // and still hides that strip, so the 0 below also shows that only the foreground window is
    // tested.
    const HWND side = make_window(partial);
    click_into(side);
    kvpd_pump(6 * 50 + 60);
    EXPECT_EQ(0, covered_bit(*this, id));

    DestroyWindow(side);
    click_into(cover);
    kvpd_pump(6 * 50 + 60);
    EXPECT_EQ(KVPD_STATE_COVERED, covered_bit(*this, id));
    // The cover still lies over the middle and is topmost; the bit clears because the dialog has
    // become the foreground window.
    d().kvpd_do_command(id, KVPD_CMD_ACTIVATE);
    kvpd_pump(6 * 50 + 60);
    EXPECT_EQ(0, covered_bit(*this, id)) << "the dialog in front is not covered";
    DestroyWindow(cover);
}

// Between two ticks of the dialog: shown, moved and enabled.
int s_changes_for = 0;
// Makes the change happen at one tick only, and marks from when on events are recorded.
bool s_changed = false;
std::vector<int> s_after_change;
int __stdcall change_at_tick(int hDlg, int ev, int) {
    if (hDlg != s_changes_for) return 0;
    // Stands before the change, so the tick that sets it off isn't recorded and the list begins
    // with what follows.
    if (s_changed) s_after_change.push_back(ev);
    if (ev == KVPD_EV_TICK && !s_changed) {
        // Set before the commands: an event raised from within one of them comes back into this
        // hook, and must be recorded rather than start the change again.
        s_changed = true;
        d().kvpd_do_command(hDlg, KVPD_CMD_SHOW);
        d().kvpd_move(hDlg, 7, 7);
        // Disabling and enabling cancel out, so neither may leave a state event of its own.
        d().kvpd_do_command(hDlg, KVPD_CMD_DISABLE);
        d().kvpd_do_command(hDlg, KVPD_CMD_ENABLE);
    }
    return 0;
}

TEST_F(Window, ShowMoveAndEnableBetweenTwoTicksGiveOneState) {
    const int id = create(0);
    // Lets the state event of the new dialog go by first, so it can't be taken for the one under
    // test.
    kvpd_pump(200);
    s_changes_for = id;
    s_changed = false;
    s_after_change.clear();
    kvpd_hook out;
    ASSERT_EQ(KVPD_OK, d().kvpd_add_hook(change_at_tick, &out));
    kvpd_pump(300);
    d().kvpd_release_hook(change_at_tick);
    ASSERT_TRUE(s_changed);
    // Up to the next tick: one STATE, right before it.
    std::vector<int> ticks;
    // The show and the move raise window events too; only the order of states and ticks matters
    // here.
    for (int ev : s_after_change)
        if (ev == KVPD_EV_STATE || ev == KVPD_EV_TICK) ticks.push_back(ev);
    // The three checks need a state and two ticks. At 50 ms a tick, 300 ms of pumping leaves room
    // for more.
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(KVPD_EV_STATE, ticks[0]);
    EXPECT_EQ(KVPD_EV_TICK, ticks[1]);
    EXPECT_EQ(KVPD_EV_TICK, ticks[2]) << "and none at the tick after";
}

TEST_F(Window, TheTitleIsCutTo254Characters) {
    const std::string title(300, 't');
    int id = 0;
    ASSERT_EQ(KVPD_OK, d().kvpd_create(0, 0, NULL, NULL, title.c_str(), "m.swf", &id));
    // FindWindow compares the whole title, so one cut at any other length would not be found.
    const HWND w = FindWindowA("#32770", title.substr(0, 254).c_str());
    ASSERT_TRUE(w != NULL);
    // Large enough for all 300 characters, so the length read back is the engine's cut and not the
    // buffer's.
    char text[400] = "";
    GetWindowTextA(w, text, sizeof text);
    EXPECT_EQ(254u, strlen(text));
}

// A 16 by 16 icon file of one colour.
std::string icon_file(uint32_t argb) {
    std::string data;
    // Copies the bytes as they lie in memory; on Windows that is low byte first, the order an icon
    // file uses.
    auto put16 = [&](uint16_t v) { data.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    // Header, pixels and mask: 40 + 1024 + 64 = 1128 bytes.
    const uint32_t image = 40 + 16 * 16 * 4 + 16 * 4;
    put16(0), put16(1), put16(1);                                    // icon directory, one image
    // The length is given because the text holds zero bytes, at which a plain string would end.
    data += std::string("\x10\x10\x00\x00", 4), put16(1), put16(32);  // 16x16, 32 bits
    // The image starts at byte 22, after the 6-byte directory and its one 16-byte entry.
    put32(image), put32(6 + 16);
    // The height of 32 counts the 16 rows of colour and the 16 rows of mask together.
    put32(40), put32(16), put32(32), put16(1), put16(32);             // header, twice the height
    put32(0), put32(16 * 16 * 4), put32(0), put32(0), put32(0), put32(0);
    // Low byte first makes 0xFFFF0000 the bytes 00 00 FF FF: blue, green, red, alpha, so opaque
    // red.
    for (int i = 0; i < 16 * 16; ++i) put32(argb);
    // Each mask row has 16 bits, padded to 4 bytes.
    data += std::string(16 * 4, '\0');                                // the mask: all shown
    return data;
}

HICON icon_of(HWND w, WPARAM which) {
    return reinterpret_cast<HICON>(SendMessage(w, WM_GETICON, which, 0));
}

TEST_F(Window, TheFirstUpdateGivesTheWindowItsIcons) {
    kvtest::TempDir dir;
    const std::string red = dir.file("red.ico"), blue = dir.file("blue.ico");
    ASSERT_TRUE(kvtest::write_file(red, icon_file(0xFFFF0000)));
    ASSERT_TRUE(kvtest::write_file(blue, icon_file(0xFF0000FF)));
    std::string upper = red;
    // The cast matters: toupper is undefined for a negative char, which a path with accented
    // letters can hold.
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    struct Row {
        const char* name;
        std::string big, small;
        // "same" is compared only when both icons exist, so its value means nothing in the last
        // two rows.
        bool has_big, has_small, same;
    } rows[] = {
        {"one file for both, letter case aside", red, upper, true, true, true},
        {"two files", red, blue, true, true, false},
        {"a missing file leaves that icon unset", dir.file("none.ico"), blue, false, true, false},
        {"no files", "", "", false, false, false},
    };
    int serial = 0;
    for (const Row& row : rows) {
        // A title of its own for each row keeps FindWindow from finding another row's dialog.
        const std::string title = "icons " + std::to_string(++serial);
        int id = 0;
        // An empty path in the table stands for no icon and is handed over as NULL.
        ASSERT_EQ(KVPD_OK, d().kvpd_create(0, 0, row.big.empty() ? NULL : row.big.c_str(),
                                           row.small.empty() ? NULL : row.small.c_str(), title.c_str(),
                                           "m.swf", &id));
        const HWND w = FindWindowA("#32770", title.c_str());
        ASSERT_TRUE(w != NULL) << row.name;
        const HICON big = icon_of(w, ICON_BIG), small = icon_of(w, ICON_SMALL);
        EXPECT_EQ(row.has_big, big != NULL) << row.name;
        EXPECT_EQ(row.has_small, small != NULL) << row.name;
        // Compares handles, not pictures: one file named twice must give one shared icon, two
        // files two different ones.
        if (row.has_big && row.has_small) EXPECT_EQ(row.same, big == small) << row.name;
        d().kvpd_close(id, 0);
    }
}

}  // namespace
