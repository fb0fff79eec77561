// Dialogs made from the test skin's templates by the real engine at zoom 150:
// the style word the controller hands the engine and what the window shows of
// it, the zoomed size (popups unscaled), the stored place clamped to the
// desktop, the first texts in their order, one or several dialogs per template,
// the show parameter, and the start-ups that end without dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "kvpm_dlg_rig.h"
#include "kvpmlib.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

using namespace kvpmdlg;

namespace {

// The sizes expected below are already scaled: a main dialog of 240 x 200 at zoom 100 becomes 360
// x 300.
const int ZOOM = 150;

class Templates : public PhoneSuite<ZOOM> {};

LONG ex_style(HWND wnd) { return GetWindowLongA(wnd, GWL_EXSTYLE); }

// The defaults describe a window that is not layered, so the checks can test the flags without
// asking first whether it is.
struct Layered {
    bool on = false;
    BYTE alpha = 0;
    DWORD flags = 0;
};
Layered layered(HWND wnd) {
    Layered l;
    COLORREF key = 0;
    l.on = (ex_style(wnd) & WS_EX_LAYERED) != 0;
    // The attributes are read just for a layered window; the colour key itself is not kept, as the
    // checks need no more than the flag that says one is set.
    if (l.on) GetLayeredWindowAttributes(wnd, &key, &l.alpha, &l.flags);
    return l;
}

bool has_region(HWND wnd) {
    // GetWindowRgn copies into a region that must exist already, hence the empty one. The copy
    // belongs to the caller and is deleted here. A window without a region gives ERROR.
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    const int kind = GetWindowRgn(wnd, rgn);
    DeleteObject(rgn);
    return kind != ERROR;
}

struct TemplateCase {
    const char* name;
    int n;  // the template's place in the test skin
    const char* title;
    // Compared in decimal with the second argument of kvpd_create, so 0xC00 is looked for as 3072.
    int style;          // the style word handed to kvpd_create
    bool owned;         // the main dialog owns it
    int width, height;  // kvpd_set_sz and the client area
    // When false, the check demands that kvpd_set_pos was not called for the dialog at any place,
    // and left and top are not used.
    bool placed;        // kvpd_set_pos with the stored place
    int left, top;
    // What the window shows of the style word.
    bool (*window_shows)(HWND wnd, std::string* why);
    // Looked for among the calls of this dialog in any order; calls that are not listed do not
    // fail the row.
    std::vector<const char*> also_called;  // further calls, with "#" for the dialog's id
};

// Each of these checks sets why before it knows the outcome, so the caller can print what was
// expected when the answer is false.
bool tool_window(HWND wnd, std::string* why) {
    *why = "WS_EX_TOOLWINDOW, not layered";
    return (ex_style(wnd) & WS_EX_TOOLWINDOW) && !(ex_style(wnd) & WS_EX_APPWINDOW) && !layered(wnd).on;
}
bool app_window(HWND wnd, std::string* why) {
    *why = "WS_EX_APPWINDOW";
    return (ex_style(wnd) & WS_EX_APPWINDOW) != 0;
}
bool popup_window(HWND wnd, std::string* why) {
    *why = "WS_EX_TOPMOST";
    return (ex_style(wnd) & WS_EX_TOPMOST) != 0;
}
// The window may still be layered, since the region row also sets an alpha of 255; just the colour
// key is ruled out.
bool region_window(HWND wnd, std::string* why) {
    *why = "a window region, no layered colour key";
    return has_region(wnd) && !(layered(wnd).flags & LWA_COLORKEY);
}
bool keyed_window(HWND wnd, std::string* why) {
    *why = "layered with a colour key and no alpha";
    const Layered l = layered(wnd);
    return l.on && (l.flags & LWA_COLORKEY) && !(l.flags & LWA_ALPHA);
}
bool alpha_window(HWND wnd, std::string* why) {
    *why = "layered with alpha 128";
    const Layered l = layered(wnd);
    return l.on && (l.flags & LWA_ALPHA) && l.alpha == 128;
}
// For rows whose style word is checked in the engine call alone.
bool any_window(HWND, std::string*) { return true; }

// Sizes at zoom 150; the desktop is 1024 x 768.
const TemplateCase TEMPLATES[] = {
    {"tool_nocache_noF4", 3, "KVPM Tool", 0xC00, false, 450, 301, true, 100, 100, tool_window, {}},
    {"app_nosmooth_maxfps", 4, "KVPM Multi", 0x202, false, 300, 225, false, 0, 0, app_window,
     {"kvpd_set_maxfps(#,20)"}},
    {"popup_unscaled_not_placed", 5, "KVPM Popup", 0x8, false, 200, 100, false, 0, 0, popup_window, {}},
    {"region", 6, "KVPM Region", 0xC0, false, 300, 300, false, 0, 0, region_window,
     {"kvpd_set_tcolor(#,16711935)", "kvpd_set_alpha(#,255)"}},
    {"colour_key_alpha_10", 7, "KVPM Keyed", 0x40, false, 300, 300, false, 0, 0, keyed_window,
     {"kvpd_set_alpha(#,10)"}},
    {"type2_alpha_128", 8, "KVPM Alpha", 0x104, false, 300, 240, false, 0, 0, alpha_window,
     {"kvpd_set_alpha(#,128)"}},
    {"modal_owned_by_main", 9, "KVPM Modal", 0x10, true, 300, 240, false, 0, 0, any_window, {}},
    {"mode2_owned_by_main", 10, "KVPM Owned", 0x0, true, 300, 240, false, 0, 0, any_window, {}},
    {"far_place_clamped", 11, "KVPM Far", 0x0, false, 150, 150, true, 1024 - 50, 0, any_window, {}},
    {"left_place_clamped", 12, "KVPM Near", 0x0, false, 150, 150, true, -20, 50, any_window, {}},
    {"hint_colours", 18, "KVPM Hint", 0x0, false, 300, 240, false, 0, 0, any_window,
     {"kvpd_set_hint_colors(#,0,4294967295,16711680)"}},
    {"no_base_size", 20, "KVPM Bare", 0x0, false, 0, 0, false, 0, 0, any_window, {}},
};

// Puts the id in place of the first "#": "kvpd_set_alpha(#,10)" with id 7 becomes
// "kvpd_set_alpha(7,10)". A text without the mark comes back unchanged.
std::string with_id(const char* text, int id) {
    std::string t = text;
    const size_t at = t.find('#');
    return at == std::string::npos ? t : t.replace(at, 1, std::to_string(id));
}

// Makes the row's dialog, compares the calls the engine received, then compares the window itself,
// and closes it. A failed ASSERT leaves this function alone, so the loop in the test goes on with
// the next row.
void check_template(Phone& phone, const TemplateCase& c) {
    // Calls noted for earlier dialogs must go first, or they could be taken for this row's.
    forget_engine_calls();
    HWND wnd = make_dialog(phone, c.n, c.title, std::string("ref_") + c.name);
    ASSERT_NE(HWND(NULL), wnd) << c.title;
    const std::vector<std::string> args = create_args(c.title);
    // kvpd_create has seven parameters; the first is the owner's id, with 0 for none, and the
    // second is the style word.
    ASSERT_EQ(7u, args.size());
    EXPECT_EQ(std::to_string(c.style), args[1]) << "the style word";
    EXPECT_EQ(c.owned, args[0] != "0") << "the owner handed to the engine: " << args[0];
    const HWND main_wnd = find_window(MAIN_TITLE);
    // The same fact seen from Windows: the engine must have made the main window the real owner,
    // and must not have done so for the other rows.
    EXPECT_EQ(c.owned, GetWindow(wnd, GW_OWNER) == main_wnd);

    const int id = engine_id(c.title);
    ASSERT_NE(0, id);
    const std::vector<std::string> calls = calls_for(id);
    EXPECT_TRUE(has(calls, with_id("kvpd_set_sz(#,", id) + std::to_string(c.width) + "," +
                               std::to_string(c.height) + ")"));
    // The clamped rows expect the corrected place. With left at 1024 - 50 = 974, a dialog 150 wide
    // keeps 50 pixels on the desktop; the other row keeps its left edge at -20.
    const std::string place = with_id("kvpd_set_pos(#,", id) + std::to_string(c.left) + "," +
                              std::to_string(c.top) + ")";
    EXPECT_EQ(c.placed, has(calls, place)) << place;
    if (!c.placed) {
        // The check above rules out one place only; this one rules out a call with other
        // coordinates.
        EXPECT_TRUE(starting_with(calls, "kvpd_set_pos(").empty());
    }
    for (const char* call : c.also_called) EXPECT_TRUE(has(calls, with_id(call, id))) << with_id(call, id);

    // The size, place and style are read after the movie has started, as 2368 is the last of the
    // texts that each new dialog gets.
    ASSERT_TRUE(wait_logged(wnd, "2368,")) << "the movie got its first texts";
    RECT client = {0, 0, 0, 0};
    // A popup slides in: its size is reached at the end.
    wait_for([&] {
        // A client rectangle starts at 0,0, so right and bottom are its width and height.
        GetClientRect(wnd, &client);
        return client.right == c.width && client.bottom == c.height;
    });
    // The result of the wait is not used: if it timed out, these comparisons fail and print the
    // size the window had reached.
    EXPECT_EQ(c.width, client.right);
    EXPECT_EQ(c.height, client.bottom);
    if (c.placed) {
        EXPECT_EQ(c.left, window_rect(wnd).left);
        EXPECT_EQ(c.top, window_rect(wnd).top);
    }
    std::string why;
    EXPECT_TRUE(c.window_shows(wnd, &why)) << why;
    // Owned is not the same as modal: the row with mode 2 has an owner but no 0x10 bit, and its
    // owner is not expected to be disabled.
    if (c.owned && (c.style & 0x10)) {
        EXPECT_FALSE(IsWindowEnabled(main_wnd)) << "a modal dialog disables its owner";
    }
    EXPECT_TRUE(close_dialog(phone, wnd));
    // Holds for each row, and matters after the modal one: closing it has to enable the main
    // dialog again, or the rows that follow would start with a disabled one.
    EXPECT_TRUE(IsWindowEnabled(main_wnd));
}

TEST_F(Templates, TheTemplateTable) {
    for (const TemplateCase& c : TEMPLATES) {
        // Adds the row's name to failures reported inside check_template, which would otherwise
        // show just a line shared by all rows.
        SCOPED_TRACE(c.name);
        check_template(*phone, c);
    }
}


TEST_F(Templates, TheMainDialogIsTheFirstMainTemplateZoomedWithTheTrayStyle) {
    HWND main_wnd = find_window(MAIN_TITLE);
    ASSERT_NE(HWND(NULL), main_wnd);
    EXPECT_EQ(HWND(NULL), FindWindowA(NULL, "KVPM Other Main")) << "the second main template is not made";
    const std::string oid = oid_of(main_wnd);
    EXPECT_TRUE(kvtest::begins_with(oid, "dialogs.")) << oid;
    RECT client;
    GetClientRect(main_wnd, &client);
    // 240 x 200 from the skin times 1.5.
    EXPECT_EQ(360, client.right);
    EXPECT_EQ(300, client.bottom);
    EXPECT_EQ(40, window_rect(main_wnd).left);
    EXPECT_EQ(40, window_rect(main_wnd).top);
    EXPECT_TRUE(ex_style(main_wnd) & WS_EX_APPWINDOW);
    EXPECT_TRUE(IsWindowVisible(main_wnd));
    const std::vector<std::string> log = movie_log(main_wnd);
    // Fatal, because the comparison below takes four entries from the log and would read past the
    // end of a shorter one.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ((std::vector<std::string>{"2499", "2497", "2369," + oid + ",main_dialog,", "2368," + oid + ",main_dialog"}),
              std::vector<std::string>(log.begin(), log.begin() + 4));
}

TEST_F(Templates, FirstTextsInTheirOrderAndTheUpdateRequestOfARegionDialog) {
    struct Case {
        int n;
        const char* title;
        std::vector<std::string> then;  // after 2499, 2497, 2369 and 2368
    } cases[] = {
        {3, "KVPM Tool", {}},
        {6, "KVPM Region", {"2049,update_dlg"}},
    };
    for (const Case& c : cases) {
        HWND wnd = make_dialog(*phone, c.n, c.title, "first", "1", "free text");
        ASSERT_NE(HWND(NULL), wnd) << c.title;
        const std::string oid = oid_of(wnd);
        ASSERT_FALSE(oid.empty());
        if (!c.then.empty()) {
            // The extra text arrives after 2368, so the log is read once the last expected text is
            // there.
            ASSERT_TRUE(wait_logged(wnd, c.then.back()));
        }
        // The request's free text goes out with 2369 alone; 2368 repeats just the oid and the
        // name.
        std::vector<std::string> want = {"2499", "2497", "2369," + oid + ",first,free text", "2368," + oid + ",first"};
        want.insert(want.end(), c.then.begin(), c.then.end());
        // State changes (2370) follow the engine's events and may come between.
        std::vector<std::string> log;
        for (const std::string& text : movie_log(wnd))
            if (!kvtest::begins_with(text, "2370,")) log.push_back(text);
        ASSERT_GE(log.size(), want.size()) << c.title;
        // Compares the start of the log, so texts that come later do not matter but their order up
        // to here does.
        EXPECT_EQ(want, std::vector<std::string>(log.begin(), log.begin() + want.size())) << c.title;
        if (!c.then.empty()) {
            const int id = engine_id(c.title);
            EXPECT_TRUE(wait_for([&] { return has(calls_for(id), "kvpd_update(" + std::to_string(id) + ")"); }))
                << "the movie's answer 7 updates the window";
        }
        EXPECT_TRUE(close_dialog(*phone, wnd));
    }
}

TEST_F(Templates, OneDialogPerTemplateUnlessItsItypeIsOne) {
    struct Case {
        int n;
        const char* title;
        size_t windows;
    } cases[] = {{3, "KVPM Tool", 1}, {4, "KVPM Multi", 2}};
    for (const Case& c : cases) {
        HWND first = make_dialog(*phone, c.n, c.title, "one");
        ASSERT_NE(HWND(NULL), first) << c.title;
        // Read while just one dialog has this title, so the id is surely the first one's.
        const int id = engine_id(c.title);
        // The fields of request 320 are the name, the template's uuid, type, mode, owner, show and
        // the free text.
        ASSERT_EQ(KVPM_OK, phone->send("320,two," + uuid(c.n) + ",0,0,,1,"));
        if (c.windows == 1) {
            EXPECT_TRUE(wait_for([&] { return has(calls_for(id), "kvpd_do_command(" + std::to_string(id) + ",9)"); }))
                << "the second request activates the first dialog";
        } else {
            EXPECT_TRUE(wait_for([&] { return windows_titled(c.title).size() == 2; }));
        }
        // A window that should not exist cannot be waited for, so a late extra one gets this time
        // to appear before the count.
        Sleep(SETTLE_MS);
        const std::vector<HWND> all = windows_titled(c.title);
        EXPECT_EQ(c.windows, all.size()) << c.title;
        // A dialog left open would turn the next request for a single-dialog template into an
        // activation of the old window.
        for (HWND wnd : all) EXPECT_TRUE(close_dialog(*phone, wnd));
    }
}

TEST_F(Templates, TheShowParameterShowsAHiddenDialogOnceOnly) {
    struct Case {
        int n;
        const char* title;
        const char* show;
        bool visible;
        size_t shows;  // KVPD_CMD_SHOW calls for the dialog
    } cases[] = {
        {13, "KVPM Hidden", "TRUE", true, 1},
        {13, "KVPM Hidden", "1", true, 1},
        {13, "KVPM Hidden", "0", false, 0},
        {13, "KVPM Hidden", "yes", false, 0},
        {3, "KVPM Tool", "1", true, 1},
    };
    for (const Case& c : cases) {
        forget_engine_calls();
        HWND wnd = make_dialog(*phone, c.n, c.title, "shown", c.show);
        ASSERT_NE(HWND(NULL), wnd) << c.show;
        ASSERT_TRUE(wait_logged(wnd, "2368,")) << c.show;
        const int id = engine_id(c.title);
        // Just "TRUE" and "1" are expected to produce this command; "yes" counts as no. The last
        // row asks for a template that is not the hidden one and still expects one command, not
        // two.
        const std::string show = "kvpd_do_command(" + std::to_string(id) + ",1)";
        size_t shows = 0;
        // The comparison counts as 0 or 1, so the sum is the number of show commands.
        for (const std::string& call : calls_for(id)) shows += call == show;
        EXPECT_EQ(c.shows, shows) << c.title << " show=" << c.show;
        EXPECT_EQ(c.visible, IsWindowVisible(wnd) != FALSE) << c.title << " show=" << c.show;
        EXPECT_TRUE(close_dialog(*phone, wnd));
    }
}

TEST_F(Templates, AnUnknownUuidMakesNothing) {
    ASSERT_EQ(KVPM_OK, phone->send("320,none,{00000000-0000-0000-0000-000000000000},0,0,,1,"));
    // Nothing signals that a request was dropped, so the test waits a fixed time and then looks
    // for a create call.
    Sleep(SETTLE_MS);
    EXPECT_TRUE(calls_of("kvpd_create").empty());
}

// Template 3 alone gives 0xC00 = 3072. A type of 3 adds 0x8 and makes 3080, a mode of 3 adds 0x10
// and makes 3088. A field of 0, or one that is not a number, leaves the template's value.
TEST_F(Templates, TheRequestsTypeModeAndOwnerOverTheTemplates) {
    // Made before the table, which needs its oid and engine id, and from another template, so that
    // template 3 is free for the rows.
    HWND owner = make_dialog(*phone, 4, "KVPM Multi", "owner");
    ASSERT_NE(HWND(NULL), owner);
    const std::string owner_oid = oid_of(owner);
    const std::string owner_id = std::to_string(engine_id("KVPM Multi"));
    struct Case {
        std::string type, mode, owner;
        const char* style;   // of kvpd_create
        std::string parent;  // of kvpd_create
    } cases[] = {
        {"3", "0", "", "3080", "0"},              // a popup
        {"0", "3", "", "3088", "main"},           // modal, owned by the main dialog
        {"abc", "x", "", "3072", "0"},            // not numbers: the template's
        {"0", "0", owner_oid, "3072", owner_id},  // owned by the dialog of that oid
        {"0", "0", "dialogs.1", "3072", "0"},     // an oid that names no dialog
    };
    for (const Case& c : cases) {
        forget_engine_calls();
        HWND wnd = NULL;
        ASSERT_EQ(KVPM_OK, phone->send("320,typed," + uuid(3) + "," + c.type + "," + c.mode + "," + c.owner + ",1,"));
        ASSERT_TRUE(wait_for([&] { return !create_args("KVPM Tool").empty(); })) << c.type << "/" << c.mode;
        const std::vector<std::string> args = create_args("KVPM Tool");
        EXPECT_EQ(c.style, args[1]) << c.type << "/" << c.mode;
        // "main" stands for the main dialog's engine id, which is known just at run time.
        EXPECT_EQ(c.parent == "main" ? std::to_string(phone->main_id()) : c.parent, args[0]) << c.owner;
        ASSERT_NE(HWND(NULL), wnd = find_window("KVPM Tool"));
        EXPECT_TRUE(close_dialog(*phone, wnd));
    }
    EXPECT_TRUE(close_dialog(*phone, owner));
}

TEST_F(Templates, TheStateAtCreationAndTheStatesThatFollow) {
    struct Case {
        const char* state;  // options.state of the object made by request 321
        // A minimised window still counts as visible for Windows, so state 2 expects both to be
        // true.
        bool visible, iconic;
        const char* then;  // the first state message, "" for none
    } cases[] = {
        {"2", true, true, "2"},
        {"3", true, false, ""},
        {"0", false, false, ""},
    };
    for (const Case& c : cases) {
        std::string xml = sender_xml("", "log.kvm");
        const size_t at = xml.find("<state>1</state>");
        // 16 is the length of "<state>1</state>". If the text were not found, replace would throw
        // out_of_range rather than let the row run with the wrong state.
        xml.replace(at, 16, std::string("<state>") + c.state + "</state>");
        HWND wnd = window_made_by(*phone, SENDER_TITLE, "321,stated," + xml);
        ASSERT_NE(HWND(NULL), wnd) << c.state;
        ASSERT_TRUE(wait_logged(wnd, "2368,")) << c.state;
        EXPECT_EQ(c.visible, IsWindowVisible(wnd) != FALSE) << c.state;
        EXPECT_EQ(c.iconic, IsIconic(wnd) != FALSE) << c.state;
        const std::string oid = oid_of(wnd);
        if (*c.then) EXPECT_TRUE(wait_logged(wnd, "2370," + oid + "," + c.then)) << c.state;
        // Hidden, then shown again: the dialog hears both.
        ASSERT_EQ(KVPM_OK, phone->send("322," + oid + ",2"));
        // The row with state 0 starts hidden, so hiding it again changes nothing and no message is
        // demanded.
        if (c.visible) EXPECT_TRUE(wait_logged(wnd, "2370," + oid + ",0")) << c.state;
        // Each row ends up shown, and the dialog must be told so with state 1, also the one that
        // was never visible.
        ASSERT_EQ(KVPM_OK, phone->send("322," + oid + ",6"));
        EXPECT_TRUE(wait_logged(wnd, "2370," + oid + ",1")) << c.state;
        EXPECT_TRUE(close_dialog(*phone, wnd));
    }
}

TEST_F(Templates, ADialogWithATimeoutClosesItselfAndItsObjectGoes) {
    HWND wnd = make_dialog(*phone, 19, "KVPM Timeout", "timed");
    ASSERT_NE(HWND(NULL), wnd);
    const std::string oid = oid_of(wnd);
    // The timeout goes to the engine as a delayed kvpd_close of 400; the test itself does not
    // close the window.
    EXPECT_TRUE(has(calls_for(engine_id("KVPM Timeout")), "kvpd_close(" + std::to_string(engine_id("KVPM Timeout")) + ",400)"));
    EXPECT_TRUE(wait_gone(wnd, 3000));
    EXPECT_TRUE(wait_for([&] { return get_object(*phone, "dialogs").find(uuid(19)) == std::string::npos; }))
        << "the dialog object is deleted with the dialog";
    // Shows that the list was really read and that just the one object went; an empty answer would
    // pass the check above.
    EXPECT_NE(std::string::npos, get_object(*phone, "dialogs").find(uuid(1))) << "the main dialog's stays";
}

TEST_F(Templates, TheMainDialogsStyleWordShowsInItsAlphaRequest) {
    // 328 reads the engine's style and writes it back changed: 0x23 is main, app
    // window and the notification-area icon of settings.gui.traybar.
    const std::string id = std::to_string(phone->main_id());
    ASSERT_EQ(KVPM_OK, phone->send("328," + phone->main_oid() + ",128"));
    // 291 is 0x123: the 0x23 of the main dialog with 0x100 added for alpha. A request for 255,
    // fully opaque, takes that bit away again and leaves 35.
    EXPECT_TRUE(wait_for([&] { return has(calls_of("kvpd_set_style"), "kvpd_set_style(" + id + ",291)"); }));
    ASSERT_EQ(KVPM_OK, phone->send("328," + phone->main_oid() + ",255"));
    EXPECT_TRUE(wait_for([&] { return has(calls_of("kvpd_set_style"), "kvpd_set_style(" + id + ",35)"); }));
}

// ---- the zoom read at start-up

struct ZoomCase {
    const char* name;
    const char* zoom;  // settings.gui.zoom
    int width, height;  // of the main dialog (240 x 200 at 100)
};

// The limits 50 and 200 themselves are valid and scale 240 x 200 to 120 x 100 and 480 x 400. One
// step beyond either, the zoom falls back to 100 and is not clamped to the limit.
const ZoomCase START_ZOOMS[] = {
    {"above_200_is_100", "201", 240, 200},
    {"below_50_is_100", "49", 240, 200},
    {"50", "50", 120, 100},
    {"200", "200", 480, 400},
};

class StartZoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(StartZoom, SizesTheMainDialog) {
    const ZoomCase& c = GetParam();
    DataSet data;
    ASSERT_TRUE(data.ok());
    // The zoom is read at start-up, so the settings have to be changed before the phone starts.
    ASSERT_TRUE(data.edit(data.settings(), "<zoom>100</zoom>", std::string("<zoom>") + c.zoom + "</zoom>"));
    Phone phone(data);
    ASSERT_TRUE(phone.start());
    RECT client;
    GetClientRect(phone.main_window(), &client);
    EXPECT_EQ(c.width, client.right);
    EXPECT_EQ(c.height, client.bottom);
}

INSTANTIATE_TEST_SUITE_P(Table, StartZoom, ::testing::ValuesIn(START_ZOOMS),
                         [](const ::testing::TestParamInfo<ZoomCase>& info) {
                             // The row's name becomes part of the test's name, so it may hold just
                             // letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// ---- start-ups that end without dialogs

struct StartCase {
    const char* name;
    bool in_skin;  // the edit is made in the skin, else in the settings
    const char* from;
    const char* to;
    // Expected twice: in the trace behind the name of the reporting method, and alone as the text
    // of the log's error line.
    const char* error;
    const char* engine;  // a module that must not stay loaded
};

// Each row breaks one step of the start-up by changing a value or a tag, for example renaming the
// dialogs array to windows so that it is not found. The last row loads an engine that refuses to
// create, so that engine must be gone afterwards.
const StartCase STARTS[] = {
    {"skin_not_found", false, "<skin>settings.gui.skins.1</skin>", "<skin>settings.gui.skins.9</skin>",
     "Skin is not found.", "kvpdfwin.dll"},
    {"no_dialogs_in_skin", true, "<dialogs otype=\"array\">", "<windows otype=\"array\">",
     "Dialogs are not found in the skin.", "kvpdfwin.dll"},
    {"no_main_template", true, "<main>1</main>", "<main>yes</main>", "Main dialog is not found in the skin.",
     "kvpdfwin.dll"},
    {"main_not_created", true, "<lib>kvpdfwin.dll</lib>", "<lib>kvpdstub_nocreate.dll</lib>",
     "Could not create main dialog.", "kvpdstub_nocreate.dll"},
};

class FailedStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(FailedStart, LogsItsErrorAndTheStartReturnsWithoutDialogs) {
    const StartCase& c = GetParam();
    DataSet data;
    ASSERT_TRUE(data.ok());
    const std::string file = c.in_skin ? data.skin() : data.settings();
    ASSERT_TRUE(data.edit(file, c.from, c.to));
    // The second main template is made a plain one too.
    if (std::string(c.name) == "no_main_template") {
        ASSERT_TRUE(data.edit(file, c.from, c.to));
    }
    // The trace may already hold lines of earlier tests; just those written from here on are
    // searched.
    const size_t trace_from = file_size(trace_path());
    {
        // The scope ends the phone before the trace and the log are read.
        Phone phone(data);
        ASSERT_TRUE(phone.start(false)) << "kvpm_start returns when the start-up ends";
        // A start-up without dialogs is not a failed start: the result is still OK, and the stop
        // below has to work as usual.
        EXPECT_EQ(KVPM_OK, phone.start_result());
        EXPECT_EQ(HWND(NULL), FindWindowA(NULL, MAIN_TITLE));
        EXPECT_EQ(HMODULE(NULL), GetModuleHandleA(c.engine)) << "nothing of the engine stays loaded";
        EXPECT_EQ(KVPM_OK, phone.stop());
    }
    const std::vector<std::string> errors = kvtest::grep(lines_from(trace_path(), trace_from), "[lv:2]");
    EXPECT_EQ(1u, kvtest::grep(errors, std::string("KVPMDialogs::initDialogs : ") + c.error).size());
    const std::vector<std::string> logged = kvtest::grep(kvtest::read_lines(data.log()), " [E] ");
    // The log belongs to this data set, so it is read from its beginning and must hold exactly one
    // error line.
    ASSERT_EQ(1u, logged.size());
    // The 5 skips the mark " [E] " itself, and the rest of the line must be the error text and
    // nothing more.
    EXPECT_EQ(std::string(c.error), logged[0].substr(logged[0].find(" [E] ") + 5));
}

INSTANTIATE_TEST_SUITE_P(Table, FailedStart, ::testing::ValuesIn(STARTS),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
