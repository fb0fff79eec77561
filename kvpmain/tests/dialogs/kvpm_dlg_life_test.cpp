// A dialog's place kept across close, reopen and a restart of the controller (in
// the saved skin file); the stop from the hook client's thread while dialogs are
// open; closing the main dialog, which ends the user interface; a dialog that the
// engine refuses, which leaves nothing behind; and the trace at level 9: texts
// the engine refuses are dumped without secrets, and two settings changes before
// one main tick reload the language once.
#include <gtest/gtest.h>

#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_dlg_api.h"
#include "kvpm_dlg_rig.h"
#include "kvpmlib.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

using namespace kvpmdlg;

namespace {

const char* const TOOL = "KVPM Tool";

// The text of the template of this uuid in a skin file.
std::string template_text(const std::string& skin, const std::string& uuid_text) {
    // Cuts from the uuid to the next closing oitem tag, or to the end of the file if there is
    // none. An unknown uuid gives an empty text, on which a check that something is absent passes
    // too; the callers therefore also check for something that must be present.
    const std::string text = kvtest::read_file(skin);
    const size_t at = text.find(uuid_text);
    if (at == std::string::npos) return "";
    const size_t end = text.find("</oitem>", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Places, ADialogsPlaceSurvivesCloseReopenAndARestart) {
    DataSet data;
    ASSERT_TRUE(data.ok());
    {
        // The block ends this phone before the second one starts, as a process can have only one
        // engine at a time.
        Phone phone(data);
        ASSERT_TRUE(phone.start());
        HWND tool = make_dialog(phone, 3, TOOL, "placed");
        ASSERT_NE(HWND(NULL), tool);
        EXPECT_EQ(100, window_rect(tool).left) << "the stored place";
        EXPECT_EQ(100, window_rect(tool).top);
        // The two numbers are an offset, not a place: from 100,100 the move by 50,30 leads to
        // 150,130. The request is served on another thread, hence the wait for the window to
        // arrive.
        ASSERT_EQ(KVPM_OK, phone.send("325," + oid_of(tool) + ",50,30"));
        ASSERT_TRUE(wait_for([&] { return window_rect(tool).left == 150; }));
        EXPECT_TRUE(close_dialog(phone, tool));

        tool = make_dialog(phone, 3, TOOL, "again");
        ASSERT_NE(HWND(NULL), tool);
        EXPECT_EQ(150, window_rect(tool).left) << "reopened where it was closed";
        EXPECT_EQ(130, window_rect(tool).top);
        EXPECT_TRUE(close_dialog(phone, tool));
        // The skin file is read only after this stop, which has the tree saved by then.
        EXPECT_EQ(KVPM_OK, phone.stop());
    }
    const std::string saved = template_text(data.skin(), uuid(3));
    EXPECT_TRUE(holds(saved, "<left>150</left>")) << saved;
    EXPECT_TRUE(holds(saved, "<top>130</top>")) << saved;
    EXPECT_TRUE(holds(saved, "<width>300</width>")) << saved;
    // "placed" is the reference given to the first dialog. Finding it in the file would mean that
    // the open dialog's object was written along with its template.
    EXPECT_FALSE(holds(kvtest::read_file(data.skin()), "placed")) << "live dialog objects are not saved";

    // A fresh controller over the same folder: the saved skin file is all that can carry the place
    // over.
    Phone phone(data);
    ASSERT_TRUE(phone.start());
    HWND tool = make_dialog(phone, 3, TOOL, "restarted");
    ASSERT_NE(HWND(NULL), tool);
    EXPECT_EQ(150, window_rect(tool).left) << "after a restart";
    EXPECT_EQ(130, window_rect(tool).top);
    EXPECT_TRUE(close_dialog(phone, tool));
}

TEST(Stop, FromTheHookClientsThreadWithDialogsOpen) {
    DataSet data;
    ASSERT_TRUE(data.ok());
    std::vector<HWND> windows;
    {
        Phone phone(data);
        ASSERT_TRUE(phone.start());
        windows.push_back(phone.main_window());
        windows.push_back(make_dialog(phone, 3, TOOL, "open"));
        windows.push_back(make_dialog(phone, 4, "KVPM Multi", "open"));
        windows.push_back(make_dialog(phone, 5, "KVPM Popup", "open"));
        for (HWND wnd : windows) ASSERT_NE(HWND(NULL), wnd);
        // Waits until the dialog opened last has received its first text, so that the stop meets
        // dialogs in full use and not half made.
        ASSERT_TRUE(wait_logged(windows.back(), "2368,"));
        const DWORD stopped = GetTickCount();
        EXPECT_EQ(KVPM_OK, phone.stop());
        // A wait of 0 ms: the start must already have returned when the stop does, not some time
        // later.
        EXPECT_TRUE(phone.start_returned(0)) << "kvpm_start has returned on the engine thread";
        EXPECT_EQ(KVPM_OK, phone.start_result());
        EXPECT_LT(GetTickCount() - stopped, 5000u);
        for (HWND wnd : windows) EXPECT_FALSE(IsWindow(wnd)) << "the dialogs are gone";
        EXPECT_EQ(HMODULE(NULL), GetModuleHandleA("kvpdfwin.dll")) << "the engine is unloaded";
        EXPECT_EQ(KVPD_ERR_UNBOUND, kvpd_main(0, 0, 0)) << "no entry is left bound";
        Sleep(SETTLE_MS);  // nothing of the unloaded engine runs on
    }
    // The tree is saved: the place the shown dialog stored is in the skin file.
    const std::string multi = template_text(data.skin(), uuid(4));
    // This dialog was neither moved nor closed before the stop, so the width must come from what
    // was stored when it was shown. The check for 200 below also makes sure that the template was
    // found at all.
    EXPECT_FALSE(holds(multi, "<width>0</width>")) << multi;
    EXPECT_TRUE(holds(multi, "<width>200</width>")) << multi;
}

TEST(Stop, ClosingTheMainDialogOrAllClosesTheOthersFirstAndEndsTheStart) {
    // Two ways to the same end: a close request for the main dialog by its id, and one request
    // that closes all. The main dialog's id is known only after the start, so it is filled in for
    // the placeholder further down.
    for (const char* request : {"322,{main},7", "331,5"}) {
        DataSet data;
        ASSERT_TRUE(data.ok());
        Phone phone(data);
        ASSERT_TRUE(phone.start());
        HWND tool = make_dialog(phone, 3, TOOL, "others");
        HWND popup = make_dialog(phone, 5, "KVPM Popup", "others");
        ASSERT_TRUE(tool && popup);
        // The engine ids are looked up now, because the windows are gone by the time the closes
        // are checked.
        const int tool_id = engine_id(TOOL), popup_id = engine_id("KVPM Popup");
        // Drops the calls made while the dialogs were opened, so that only the closes of this
        // request are counted.
        forget_engine_calls();
        std::string text = request;
        if (text.find("{main}") != std::string::npos) text.replace(text.find("{main}"), 6, phone.main_oid());
        ASSERT_EQ(KVPM_OK, phone.send(text));
        ASSERT_TRUE(phone.start_returned()) << request << ": the user interface ends with the main dialog";
        EXPECT_EQ(KVPM_OK, phone.start_result());
        std::vector<std::string> closes;
        for (const EngineCall& c : engine_calls())
            if (c.name == "kvpd_do_command" && kvtest::ends_with(c.args, ",12")) closes.push_back(c.args);
        // One close each for the tool, the popup and the main dialog. The order of the first two
        // is left open; only the main dialog's place at the end is fixed. With engine id 4, the
        // arguments looked for are "4,12".
        ASSERT_EQ(3u, closes.size()) << request;
        EXPECT_EQ(std::to_string(phone.main_id()) + ",12", closes.back()) << request << ": the main dialog last";
        EXPECT_TRUE(has(closes, std::to_string(tool_id) + ",12")) << request;
        EXPECT_TRUE(has(closes, std::to_string(popup_id) + ",12")) << request << ": popups too";
        for (HWND wnd : {tool, popup, phone.main_window()}) EXPECT_FALSE(IsWindow(wnd)) << request;
        EXPECT_EQ(KVPM_OK, phone.stop()) << "stopped on the engine thread, as the launcher does";
        EXPECT_EQ(HMODULE(NULL), GetModuleHandleA("kvpdfwin.dll")) << request;
    }
}

// The engine thread lets the engine go once the main dialog is gone: a stop from
// another thread then unloads it, and a later start in the process works.
TEST(Stop, AfterTheMainDialogIsGoneAStopFromAnotherThreadUnloadsTheEngine) {
    DataSet data;
    ASSERT_TRUE(data.ok());
    {
        // Unlike the test above, where the stop runs on the engine thread, this phone is stopped
        // from another thread after kvpm_start has returned by itself.
        Phone phone(data, false);
        ASSERT_TRUE(phone.start());
        ASSERT_EQ(KVPM_OK, phone.send("322," + phone.main_oid() + ",7"));
        ASSERT_TRUE(phone.start_returned());
        EXPECT_EQ(KVPM_OK, phone.stop());
        EXPECT_EQ(HMODULE(NULL), GetModuleHandleA("kvpdfwin.dll"));
    }
    // Outside the block, so the first phone is gone. An engine left loaded or an instance left
    // behind would make this start fail to show its dialog.
    Phone again(data);
    EXPECT_TRUE(again.start()) << "a later start in the same process shows the main dialog";
}

TEST(Refused, ADialogTheEngineRefusesLeavesNoObjectAndItsUuidInTheTrace) {
    DataSet data;
    ASSERT_TRUE(data.ok());
    Phone phone(data);
    ASSERT_TRUE(phone.start());
    const size_t trace_from = file_size(trace_path());
    // The refusal goes by window title and must be in place before the request, which is served on
    // another thread.
    refuse_create(TOOL);
    ASSERT_EQ(KVPM_OK, phone.send("320,badref," + uuid(3) + ",0,0,,1,"));
    ASSERT_TRUE(wait_for([&] { return !calls_of("kvpd_create").empty(); }));
    refuse_create(SENDER_TITLE);
    // The second way to make a dialog: the template comes as XML within the request instead of
    // being named by its uuid. The trace must give the uuid here too, the one that the XML
    // carries.
    ASSERT_EQ(KVPM_OK, phone.send("321,badex," + sender_xml("2,x")));
    // Two creates by now: the refused tool dialog and this one.
    ASSERT_TRUE(wait_for([&] { return calls_of("kvpd_create").size() == 2; }));
    // The create call is seen before its failure has been handled; the pause lets the trace line
    // be written and the object be removed.
    Sleep(SETTLE_MS);
    refuse_create("");
    const std::vector<std::string> lines = kvtest::grep(lines_from(trace_path(), trace_from), "[lv:2]");
    EXPECT_EQ(1u, kvtest::grep(lines, "Could not create dialog : dlgUUID=" + uuid(3) + " ; dlgRef=badref").size());
    EXPECT_EQ(1u, kvtest::grep(lines, "Could not create dialog : dlgUUID=" + uuid(16) + " ; dlgRef=badex").size());
    const std::string objects = get_object(phone, "dialogs");
    // Shows that the reply really lists the dialogs. Without it, an empty reply would satisfy the
    // two checks for absence below.
    EXPECT_TRUE(holds(objects, uuid(1))) << "the main dialog's object";
    EXPECT_FALSE(holds(objects, uuid(3))) << objects;
    EXPECT_FALSE(holds(objects, uuid(16))) << objects;
    // A later dialog of the template is made as ever.
    HWND tool = make_dialog(phone, 3, TOOL, "later");
    // The refused attempt must not have used up or damaged the template: the same uuid and title
    // work again.
    EXPECT_NE(HWND(NULL), tool);
    EXPECT_TRUE(close_dialog(phone, tool));
}

// ---- with the trace at level 9 (an entry of its own)

class Trace9 : public PhoneSuite<100> {};

TEST_F(Trace9, ARefusedTextIsDumpedWithoutTheDialTextsPassword) {
    HWND listing = make_dialog(*phone, 14, "KVPM Listing", "dump");
    ASSERT_NE(HWND(NULL), listing);
    ASSERT_TRUE(wait_logged(listing, "2368,"));
    const size_t trace_from = file_size(trace_path());
    // Set only after the listing has had its first texts, so that it is open and working when a
    // text beginning with 2371 is refused.
    refuse_texts("2371,");
    // The dial text holds a user, a password and a destination. The sender dialog issues it, and
    // the controller passes news of it on to the listing, whose engine call then fails.
    HWND sender = make_sender(*phone, "secret", "329,dial,,,iax2:bob:sesame77@pbx.example/555");
    ASSERT_NE(HWND(NULL), sender);
    const std::string listing_id = std::to_string(engine_id("KVPM Listing"));
    ASSERT_TRUE(wait_for([&] { return !starting_with(calls_of("kvpd_send_msg"), "kvpd_send_msg(" + listing_id + ",2371,").empty(); }));
    Sleep(SETTLE_MS);
    refuse_texts("");
    const std::vector<std::string> lines = lines_from(trace_path(), trace_from);
    const std::vector<std::string> refused = kvtest::grep(lines, "Could not send message to dialog : hDlg=" + listing_id + " ; ret=-1");
    EXPECT_EQ(1u, refused.size());
    const std::vector<std::string> dumps = kvtest::grep(lines, "Message dump : 2371,");
    // At least one and not exactly one: the dump line does not name the dialog, so refusals for
    // other dialogs are found here as well.
    ASSERT_GE(dumps.size(), 1u);
    for (const std::string& dump : dumps) {
        // The user and the destination stay readable, which keeps the dump of use; only the
        // password has to be missing.
        EXPECT_TRUE(holds(dump, "bob")) << dump;
        EXPECT_TRUE(holds(dump, "pbx.example/555")) << dump;
    }
    // Looks at all lines that send_out_msg traced, not just the dumps, so the password cannot slip
    // through in another message of that method.
    for (const std::string& line : kvtest::grep(lines, "KVPMDialogs::send_out_msg"))
        EXPECT_FALSE(holds(line, "sesame77")) << line;
    EXPECT_TRUE(starting_with(movie_log(listing), "2371,").empty()) << "the refused text is dropped";
    EXPECT_TRUE(close_dialog(*phone, sender));
    EXPECT_TRUE(close_dialog(*phone, listing));
}

TEST_F(Trace9, TwoSettingsChangesBeforeOneMainTickReloadTheLanguageOnce) {
    const std::string loaded = "KVPMLang::LoadLanguage";
    // Counts only lines with both texts. LoadLanguage may trace other lines as well, and the one
    // with "strings=" stands for a reload.
    auto reloads = [](size_t from) {
        return kvtest::grep(kvtest::grep(lines_from(trace_path(), from), "KVPMLang::LoadLanguage"), "strings=").size();
    };
    // The engine thread waits in its next send to a dialog: no tick runs meanwhile.
    hold_sends(true);
    // An address book change serves as bait: it makes the controller send a text to a dialog, and
    // that send is where the engine thread gets held.
    ASSERT_EQ(KVPM_OK, phone->send("67,address.book,<?xml version=\"1.0\" ?><xObjEnt oid=\"address.book.961\" "
                                   "oiid=\"961\" otype=\"addr\"><fname>Bo</fname></xObjEnt>"));
    // Only now is the engine thread known to be waiting. Changing the settings earlier could let a
    // tick slip in between the two changes.
    ASSERT_TRUE(wait_for(sends_waiting));
    const size_t trace_from = file_size(trace_path());
    // Two different values, so that both are real changes; the second leaves the zoom at 100.
    for (const char* zoom : {"120", "100"}) {
        ASSERT_EQ(KVPM_OK, phone->send(std::string("65,settings.gui.zoom,<?xml version=\"1.0\" ?><xObjEnt "
                                                   "oid=\"settings.gui.zoom\">") + zoom + "</xObjEnt>"));
        // Waits for the notice of this change to reach the hook client, so both changes have been
        // handled by the controller before the engine thread is let go.
        phone->received(WAIT_MS, [](const std::string& t) { return kvtest::begins_with(t, "2113,settings.gui.zoom,"); });
    }
    EXPECT_EQ(0u, reloads(trace_from)) << "nothing is applied before the tick";
    hold_sends(false);
    ASSERT_TRUE(wait_for([&] { return reloads(trace_from) >= 1; }));
    // One reload ends the wait above; the pause gives a second one the time to show up before the
    // count is checked.
    Sleep(SETTLE_MS);
    EXPECT_EQ(1u, reloads(trace_from)) << loaded;
}

TEST_F(Trace9, AHiddenEventIsOnlyTracedAsUnknown) {
    HWND tool = make_dialog(*phone, 3, TOOL, "hidden");
    ASSERT_NE(HWND(NULL), tool);
    const std::string id = std::to_string(engine_id(TOOL));
    ASSERT_TRUE(wait_logged(tool, "2368,"));
    const size_t trace_from = file_size(trace_path());
    ASSERT_EQ(KVPM_OK, phone->send("322," + oid_of(tool) + ",2"));
    // The text stops at "pdata=" because the value behind it can differ from run to run. The
    // request's 2 comes back from the engine as event 12.
    const std::string unknown = "Unknown KVPD event : hDlg=" + id + " ; ev=12 ; pdata=";
    EXPECT_TRUE(wait_for([&] { return !kvtest::grep(lines_from(trace_path(), trace_from), unknown).empty(); }));
    const std::vector<std::string> lines = kvtest::grep(lines_from(trace_path(), trace_from), unknown);
    ASSERT_EQ(1u, lines.size());
    // Level 3, not 2: the event is noted but not reported as an error, and only once.
    EXPECT_TRUE(holds(lines[0], "[lv:3]")) << lines[0];
    EXPECT_TRUE(close_dialog(*phone, tool));
}

TEST_F(Trace9, TheForceBitAloneChangesNothingAndDoesNotLinger) {
    ASSERT_NE(nullptr, KVPMDialogs::instance());
    auto applied = [](size_t from) {
        return kvtest::grep(lines_from(trace_path(), from), "KVPMIax::apply_options : force=");
    };
    size_t trace_from = file_size(trace_path());
    // Called on the test's thread, it only leaves a request for the next main tick. With the force
    // bit alone there is nothing to apply, so the trace must stay without a line from
    // apply_options.
    KVPMDialogs::instance()->RefreshSettings(KVPM_REFRESH_FORCE);
    Sleep(SETTLE_MS);
    EXPECT_TRUE(applied(trace_from).empty());
    // Taken anew, so that only the second refresh is looked at.
    trace_from = file_size(trace_path());
    KVPMDialogs::instance()->RefreshSettings(KVPM_REFRESH_OPTIONS);
    ASSERT_TRUE(wait_for([&] { return !applied(trace_from).empty(); }));
    const std::vector<std::string> lines = applied(trace_from);
    ASSERT_EQ(1u, lines.size());
    // The options are asked for without force. A force bit kept from the first call would show
    // here as something other than 0.
    EXPECT_TRUE(holds(lines[0], "force=0")) << lines[0];
    EXPECT_TRUE(kvtest::begins_with(lines[0], "[tid:" + std::to_string(phone->engine_thread()) + "]"))
        << "at the main tick, on the engine thread: " << lines[0];
}
