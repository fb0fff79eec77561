// Requests 322 to 334 from the hook client on live dialogs: the commands on one
// dialog and on the main dialog (the others first, popups only for show and
// close), the commands for all dialogs, size, move, hint, hook, update,
// see-through and alpha, the zoom; and oids that name no dialog.
#include <gtest/gtest.h>

#include <algorithm>

#include "kvpm_dlg_rig.h"
#include "kvpmlib.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

using namespace kvpmdlg;

namespace {

class Requests : public PhoneSuite<100> {
protected:
    // Sends the request and waits for the engine call among the calls after it.
    static bool served(const std::string& request, const std::string& call) {
        // The count is taken before the send, so an equal call recorded earlier cannot satisfy the
        // wait.
        const size_t from = engine_calls().size();
        if (phone->send(request) != KVPM_OK) return false;
        return wait_for([&] {
            const std::vector<std::string> all = names_and_args();
            // The whole text must match, arguments included. The min keeps the starting point
            // inside the list if it was cleared after the count was taken; an iterator past the
            // end would be undefined behaviour.
            return std::find(all.begin() + std::min(from, all.size()), all.end(), call) != all.end();
        });
    }
    static std::vector<std::string> names_and_args() {
        std::vector<std::string> texts;
        for (const EngineCall& c : engine_calls()) texts.push_back(c.text());
        return texts;
    }
    static std::string cmd(int id, int engine_cmd) {
        return "kvpd_do_command(" + std::to_string(id) + "," + std::to_string(engine_cmd) + ")";
    }
    // Where the first call of this text is among the calls, -1 when it is not.
    static int first(const std::string& call) {
        // Positions count from the last forget_engine_calls, so two results can be compared only
        // when the list was not cleared between them.
        const std::vector<std::string> all = names_and_args();
        const auto it = std::find(all.begin(), all.end(), call);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }
};

LONG ex_style(HWND wnd) { return GetWindowLongA(wnd, GWL_EXSTYLE); }

// Returns 0 both for a window without the layered style and for one whose attributes cannot be
// read; alpha is then left as it was. A caller that tests alpha must therefore test the LWA_ALPHA
// bit first.
DWORD layered_flags(HWND wnd, BYTE* alpha = nullptr) {
    COLORREF key = 0;
    BYTE a = 0;
    DWORD flags = 0;
    if (!(ex_style(wnd) & WS_EX_LAYERED) || !GetLayeredWindowAttributes(wnd, &key, &a, &flags)) return 0;
    if (alpha) *alpha = a;
    return flags;
}

// A client rectangle starts at (0, 0), so its right and bottom are the width and height. If the
// window is gone the zeroed rectangle gives 0 by 0.
SIZE client_size(HWND wnd) {
    RECT r = {0, 0, 0, 0};
    GetClientRect(wnd, &r);
    return SIZE{r.right, r.bottom};
}

struct CommandCase {
    int command;     // of request 322
    int engine_cmd;  // 0: no engine call
    // The state the window must reach after the command. It is null in the rows without an engine
    // call, where it is not used, and being a plain function pointer it takes only lambdas that
    // capture nothing.
    bool (*holds)(HWND wnd);
};

// The rows run in this order on one window, and each undoes or builds on the one before: disabled
// then enabled, hidden then shown, minimised then restored. Command 7 destroys the window, so it
// has to stay last.
const CommandCase COMMANDS[] = {
    {4, 8, [](HWND w) { return !IsWindowEnabled(w); }},
    {3, 7, [](HWND w) { return IsWindowEnabled(w) != FALSE; }},
    {2, 2, [](HWND w) { return !IsWindowVisible(w); }},
    {1, 1, [](HWND w) { return IsWindowVisible(w) != FALSE; }},
    {5, 3, [](HWND w) { return IsIconic(w) != FALSE; }},
    {6, 6, [](HWND w) { return IsWindowVisible(w) && !IsIconic(w); }},
    {8, 9, [](HWND w) { return IsWindowVisible(w) != FALSE; }},
    {9, 0, nullptr},
    {0, 0, nullptr},
    {7, 12, [](HWND w) { return !IsWindow(w); }},
};

}  // namespace

TEST_F(Requests, CommandsOnOneDialog) {
    struct Target {
        int n;
        const char* title;
        bool window_checked;  // a popup only shows the calls
    } targets[] = {{3, "KVPM Tool", true}, {5, "KVPM Popup", false}};
    for (const Target& t : targets) {
        HWND wnd = make_dialog(*phone, t.n, t.title, "commands");
        ASSERT_NE(HWND(NULL), wnd) << t.title;
        const std::string oid = oid_of(wnd);
        // The id is worked out from the recorded create calls, so it must be read before the loop
        // clears the list.
        const int id = engine_id(t.title);
        for (const CommandCase& c : COMMANDS) {
            forget_engine_calls();
            const std::string request = "322," + oid + "," + std::to_string(c.command);
            if (c.engine_cmd) {
                EXPECT_TRUE(served(request, cmd(id, c.engine_cmd))) << t.title << " " << request;
                if (t.window_checked) {
                    EXPECT_TRUE(wait_for([&] { return c.holds(wnd); }, 2000)) << t.title << " " << request;
                }
            } else {
                ASSERT_EQ(KVPM_OK, phone->send(request));
                // A call that should not come cannot be waited for, so the test gives it 200 ms to
                // show up and then looks for a do_command on this dialog's id.
                Sleep(200);
                EXPECT_TRUE(starting_with(calls_for(id), "kvpd_do_command(").empty()) << request;
            }
        }
        EXPECT_TRUE(wait_gone(wnd)) << t.title;
    }
}

TEST_F(Requests, CommandsOnTheMainDialogReachTheOthersFirst) {
    HWND tool = make_dialog(*phone, 3, "KVPM Tool", "others");
    HWND popup = make_dialog(*phone, 5, "KVPM Popup", "others");
    // Made with show 0, so it starts invisible; the command 1 case below can then prove that
    // showing the main dialog shows this one as well.
    HWND hidden = make_dialog(*phone, 13, "KVPM Hidden", "others", "0");
    ASSERT_TRUE(tool && popup && hidden);
    const int main_id = phone->main_id(), tool_id = engine_id("KVPM Tool"), popup_id = engine_id("KVPM Popup"),
              hidden_id = engine_id("KVPM Hidden");
    ASSERT_FALSE(IsWindowVisible(hidden));
    struct Case {
        // Requests of code 331 have no {main} mark and are sent as they stand.
        const char* request;  // with the main dialog's oid after the code
        int main_cmd;         // the main dialog's engine command, last
        int others_cmd;       // what the others get before it
        bool popup_too;
        bool stores_main;  // the main dialog's place is read before
        // A minimised window normally keeps its visible style, so false in the rows with engine
        // command 3 asks for more than minimising: the main window must stop being visible.
        bool main_visible;
    } cases[] = {
        {"322,{main},2", 2, 2, false, false, false},
        {"322,{main},1", 1, 1, true, false, true},
        {"322,{main},5", 3, 2, false, true, false},
        {"322,{main},6", 6, 1, true, false, true},
        {"331,3", 3, 3, false, true, false},
        {"331,4", 6, 6, false, false, true},
        {"331,2", 2, 2, false, false, false},
        {"331,1", 1, 1, true, false, true},
    };
    for (const Case& c : cases) {
        forget_engine_calls();
        std::string request = c.request;
        const size_t at = request.find("{main}");
        // 6 is the length of the {main} mark.
        if (at != std::string::npos) request.replace(at, 6, phone->main_oid());
        // The main dialog's command is expected last, so once it is recorded the calls to the
        // other dialogs must be in the list already and are checked without another wait.
        ASSERT_TRUE(served(request, cmd(main_id, c.main_cmd))) << request;
        const int main_at = first(cmd(main_id, c.main_cmd));
        for (int other : {tool_id, hidden_id}) {
            const int other_at = first(cmd(other, c.others_cmd));
            // A missing call gives -1, which would pass the order check below, so its presence is
            // checked on its own.
            EXPECT_GE(other_at, 0) << request << " reaches " << other;
            EXPECT_LT(other_at, main_at) << request << ": the main dialog comes last";
        }
        // Checked both ways: the popup must get the command in the rows marked for it and must not
        // get it in the others.
        EXPECT_EQ(c.popup_too, first(cmd(popup_id, c.others_cmd)) >= 0) << request << " and the popup";
        if (c.stores_main) {
            // The recorder writes pointer arguments as a star, so the two output arguments of the
            // position call appear as *,*.
            const int read_at = first("kvpd_get_pos(" + std::to_string(main_id) + ",*,*)");
            EXPECT_GE(read_at, 0) << request << ": the main dialog's place is stored";
            EXPECT_LT(read_at, main_at) << request;
        }
        EXPECT_TRUE(wait_for([&] { return (IsWindowVisible(phone->main_window()) != FALSE) == c.main_visible; }, 2000))
            << request;
        if (std::string(c.request) == "322,{main},1") EXPECT_TRUE(IsWindowVisible(hidden)) << "shown with the main";
    }
    for (HWND wnd : {tool, popup, hidden}) EXPECT_TRUE(close_dialog(*phone, wnd));
}

TEST_F(Requests, SizeMoveHookHintAndUpdateOfOneDialog) {
    HWND wnd = make_dialog(*phone, 18, "KVPM Hint", "hint");
    ASSERT_NE(HWND(NULL), wnd);
    const std::string oid = oid_of(wnd);
    const std::string id = std::to_string(engine_id("KVPM Hint"));
    // Read before any request, because request 325 moves by an offset: 15,-10 must end 15 to the
    // right of this place and 10 above it.
    const RECT before = window_rect(wnd);
    struct Case {
        std::string request;
        std::string call;
    } cases[] = {
        {"324," + oid + ",333,222", "kvpd_set_sz(" + id + ",333,222)"},
        {"325," + oid + ",15,-10", "kvpd_move(" + id + ",15,-10)"},
        {"334," + oid + ",1", "kvpd_set_mhook(" + id + ",1)"},
        {"334," + oid + ",0", "kvpd_set_mhook(" + id + ",0)"},
        {"332," + oid + ",a tip,100,130", "kvpd_show_hint(" + id + ",100,130,5000,0,a tip)"},
        {"333," + oid, "kvpd_hide_hint(" + id + ")"},
        {"326," + oid, "kvpd_update(" + id + ")"},
    };
    for (const Case& c : cases) EXPECT_TRUE(served(c.request, c.call)) << c.request;
    EXPECT_EQ(333, client_size(wnd).cx) << "not zoomed";
    EXPECT_EQ(222, client_size(wnd).cy);
    EXPECT_EQ(before.left + 15, window_rect(wnd).left);
    EXPECT_EQ(before.top - 10, window_rect(wnd).top);

    // Request 323 always fails and moves nothing.
    forget_engine_calls();
    // The send itself still returns KVPM_OK, so the failure shows only in the missing engine call
    // and the unchanged place.
    ASSERT_EQ(KVPM_OK, phone->send("323," + oid + ",5,5"));
    Sleep(200);
    EXPECT_TRUE(calls_of("kvpd_set_pos").empty());
    EXPECT_EQ(before.left + 15, window_rect(wnd).left);
    EXPECT_TRUE(close_dialog(*phone, wnd));
}

// The entries are looked up by name for all dialogs, so the test would also fail if a request with
// an unknown oid fell back to the main dialog or another one.
TEST_F(Requests, AnOidThatNamesNoDialogCallsNoEngineEntry) {
    const std::string none = "dialogs.424242";
    const struct {
        std::string request;
        const char* entry;
    } cases[] = {
        {"322," + none + ",1", "kvpd_do_command"}, {"323," + none + ",1,1", "kvpd_set_pos"},
        {"324," + none + ",10,10", "kvpd_set_sz"},  {"325," + none + ",1,1", "kvpd_move"},
        {"326," + none, "kvpd_update"},             {"327," + none + ",2,FF00FF", "kvpd_set_style"},
        {"328," + none + ",128", "kvpd_set_alpha"}, {"332," + none + ",t,1,1", "kvpd_show_hint"},
        {"333," + none, "kvpd_hide_hint"},          {"334," + none + ",1", "kvpd_set_mhook"},
    };
    // All requests go out first, so that one wait covers them all.
    for (const auto& c : cases) ASSERT_EQ(KVPM_OK, phone->send(c.request));
    Sleep(300);
    for (const auto& c : cases) EXPECT_TRUE(calls_of(c.entry).empty()) << c.request;
}

TEST_F(Requests, SeeThroughAndAlpha) {
    HWND region = make_dialog(*phone, 6, "KVPM Region", "alpha");
    HWND tool = make_dialog(*phone, 3, "KVPM Tool", "keyed");
    ASSERT_TRUE(region && tool);
    const std::string region_oid = oid_of(region), tool_oid = oid_of(tool);
    const std::string rid = std::to_string(engine_id("KVPM Region")), tid = std::to_string(engine_id("KVPM Tool"));
    // The movie's first update_dlg must be in its log before the test goes on; the count of 2
    // further down relies on it.
    ASSERT_TRUE(wait_logged(region, "2049,update_dlg"));

    // Alpha 128 on a region dialog trades the region for alpha; 255 gives it back.
    EXPECT_TRUE(served("328," + region_oid + ",128", "kvpd_set_alpha(" + rid + ",128)"));
    // Checked at once after the alpha call, so the style has to be set before the alpha. 320 is
    // 0x140 and the 192 below is 0xC0: bit 0x100 takes the place of 0x80, while 0x40 stays.
    EXPECT_TRUE(has(calls_for(atoi(rid.c_str())), "kvpd_set_style(" + rid + ",320)"));
    BYTE alpha = 0;
    EXPECT_TRUE(wait_for([&] { return (layered_flags(region, &alpha) & LWA_ALPHA) && alpha == 128; }, 2000));
    EXPECT_TRUE(served("328," + region_oid + ",255", "kvpd_set_alpha(" + rid + ",255)"));
    EXPECT_TRUE(has(calls_for(atoi(rid.c_str())), "kvpd_set_style(" + rid + ",192)"));
    // Passes whether the window loses the layered style or just its alpha flag, as layered_flags
    // gives 0 without the style.
    EXPECT_TRUE(wait_for([&] { return !(layered_flags(region) & LWA_ALPHA); }, 2000));

    // Request 326 on a region dialog goes through the movie: 2049, answered by 7.
    forget_engine_calls();
    ASSERT_EQ(KVPM_OK, phone->send("326," + region_oid));
    EXPECT_TRUE(wait_for([&] { return has(calls_for(atoi(rid.c_str())), "kvpd_update(" + rid + ")"); }));
    // One entry from the creation and one from this request; clearing the engine calls does not
    // touch the movie's log.
    EXPECT_EQ(2u, starting_with(movie_log(region), "2049,update_dlg").size());

    // A colour key added to a plain dialog; another mode adds nothing.
    EXPECT_TRUE(served("327," + tool_oid + ",2,00FF00", "kvpd_set_tcolor(" + tid + ",65280)"));
    EXPECT_TRUE(has(calls_for(atoi(tid.c_str())), "kvpd_set_style(" + tid + ",3136)"));
    EXPECT_TRUE(wait_for([&] { return (layered_flags(tool) & LWA_COLORKEY) != 0; }, 2000));
    // Clears the 3136 style call of mode 2, so the check below needs a new one from mode 5 with
    // the same value.
    forget_engine_calls();
    EXPECT_TRUE(served("327," + tool_oid + ",5,0000FF", "kvpd_set_tcolor(" + tid + ",255)"));
    EXPECT_TRUE(has(calls_for(atoi(tid.c_str())), "kvpd_set_style(" + tid + ",3136)"));
    for (HWND wnd : {region, tool}) EXPECT_TRUE(close_dialog(*phone, wnd));
}

TEST_F(Requests, ZoomResizesAllButPopupsAndScalesTheHint) {
    HWND tool = make_dialog(*phone, 3, "KVPM Tool", "zoomed");
    HWND popup = make_dialog(*phone, 5, "KVPM Popup", "zoomed");
    HWND hint = make_dialog(*phone, 18, "KVPM Hint", "zoomed");
    HWND region = make_dialog(*phone, 6, "KVPM Region", "zoomed");
    ASSERT_TRUE(tool && popup && hint && region);
    const std::string main_id = std::to_string(phone->main_id()), tid = std::to_string(engine_id("KVPM Tool"));
    const std::string pid = std::to_string(engine_id("KVPM Popup")), hid = std::to_string(engine_id("KVPM Hint"));
    const std::string hint_oid = oid_of(hint);
    // Waits for the region dialog's first 2049, so that the later count of at least 2 includes a
    // redraw caused by the zoom.
    ASSERT_TRUE(wait_logged(region, "2049,"));
    struct Case {
        const char* zoom;
        bool changes;
        const char *main_size, *tool_size;
    } cases[] = {
        {"150", true, "360,300", "450,301"}, {"150", false, "", ""}, {"250", true, "240,200", "300,201"},
        {"abc", false, "", ""},             {"50", true, "120,100", "150,100"},
    };
    for (const Case& c : cases) {
        forget_engine_calls();
        ASSERT_EQ(KVPM_OK, phone->send(std::string("330,") + c.zoom));
        if (c.changes) {
            const std::string call = "kvpd_set_sz(" + tid + "," + c.tool_size + ")";
            const std::string main_call = "kvpd_set_sz(" + main_id + "," + c.main_size + ")";
            EXPECT_TRUE(wait_for([&] { return has(calls_of("kvpd_set_sz"), call) && has(calls_of("kvpd_set_sz"), main_call); }))
                << c.zoom << ::testing::PrintToString(calls_of("kvpd_set_sz"));
            EXPECT_TRUE(starting_with(calls_of("kvpd_set_sz"), "kvpd_set_sz(" + pid + ",").empty()) << "popup";
            // The brackets of the XML element are part of the search, so 50 is not found inside
            // 150. For the request of 250 the stored value must be 100.
            const std::string value = std::string(">") + (std::string(c.zoom) == "250" ? "100" : c.zoom) + "<";
            std::string stored;
            EXPECT_TRUE(wait_for([&] { return (stored = get_object(*phone, "settings.gui.zoom")).find(value) != std::string::npos; }))
                << c.zoom << ": " << stored;
        } else {
            Sleep(200);
            EXPECT_TRUE(calls_of("kvpd_set_sz").empty()) << c.zoom << ": the zoom stays, nothing is written";
        }
    }
    EXPECT_EQ(150, client_size(tool).cx);
    EXPECT_EQ(100, client_size(tool).cy);
    EXPECT_EQ(200, client_size(popup).cx) << "popups keep their design size";
    EXPECT_GE(starting_with(movie_log(region), "2049,update_dlg").size(), 2u) << "the region dialog redraws";

    // At zoom 50 the hint point is scaled about (0, 30).
    EXPECT_TRUE(served("332," + hint_oid + ",half,100,130", "kvpd_show_hint(" + hid + ",50,80,5000,0,half)"));
    EXPECT_TRUE(served("332," + hint_oid + ",top,100,30", "kvpd_show_hint(" + hid + ",50,30,5000,0,top)"));
    ASSERT_EQ(KVPM_OK, phone->send("330,100"));
    // The tool's design width of 300 shows that zoom 100 is in force again before the dialogs are
    // closed.
    EXPECT_TRUE(wait_for([&] { return client_size(tool).cx == 300; }));
    for (HWND wnd : {tool, popup, hint, region}) EXPECT_TRUE(close_dialog(*phone, wnd));
}
