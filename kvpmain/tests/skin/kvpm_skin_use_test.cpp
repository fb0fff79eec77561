// The standard skin as a person uses it: kvphone.exe over a copy of the program
// folder, real clicks and keys at the movies' elements, the far side played by the
// stand-in core, and what the dialogs show read from their movies and the screen.
// Each scenario leaves a screenshot in the test output.
#include <windows.h>

#include <gtest/gtest.h>

#include "kvp_cipher.h"
#include "kvpm_skin_app.h"
#include "kvwin_failshot.h"

KVWIN_SCREENSHOT_FAILURES();

namespace {

using kvskin::Dialog;
using kvskin::PhoneApp;

const int CALL_ROW = 20;      // row height of the main dialog's calls list
const int HISTORY_ROW = 20;   // and of the other dialogs' lists
const char* const HISTORY = "Call history";
const char* const CONTACTS = "Address book";
const char* const SETTINGS = "Settings";
const char* const INCOMING = "Incoming call";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The value of the first element of that name in a saved settings file, deciphered.
std::string stored_value(const std::string& file, const std::string& name) {
    const std::string open = "<" + name + " oenc=\"1\">", close = "</" + name + ">";
    const size_t from = file.find(open);
    const size_t to = from == std::string::npos ? from : file.find(close, from);
    if (to == std::string::npos) return "(not enciphered)";
    std::string plain;
    const std::string stored = file.substr(from + open.size(), to - from - open.size());
    return decrypt_text(stored, value_pass_phrase(), plain) ? plain : "(no cipher text: " + stored + ")";
}

class Skin : public ::testing::Test {
protected:
    void SetUp() override {
        // One account, the current one, before the phone reads its settings.
        const std::string settings = app.file("settings\\kvph.xml");
        std::string text = kvtest::read_file(settings);
        text = replace_all(text, "<accounts otype=\"array\" />",
                           "<accounts otype=\"array\"><oitem oiid=\"1\" otype=\"vacc\"><login>alice</login>"
                           "<pass>secret1</pass><host>pbx.example</host><proto>iax</proto></oitem></accounts>");
        text = replace_all(text, "<account />", "<account>voip.accounts.1</account>");
        ASSERT_TRUE(kvtest::write_file(settings, text));
        ASSERT_TRUE(app.start()) << "no main dialog";
        main = app.main();
        // The texts of the language have arrived when a button shows its word.
        ASSERT_TRUE(kvskin::wait_for(8000, [&] { return !main.var("t.2600").empty(); }));
    }
    void TearDown() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        kvwin::save_screenshot(std::string("scenario.") + info->name());
        if (main.visible()) PostMessageA(main.wnd(), WM_CLOSE, 0, 0);
        app.wait_exit(20000);
    }

    // Clicks the digits of the number on the dial pad.
    void dial_pad(const std::string& number) {
        for (char c : number) {
            const std::string key = c == '*' ? "kstar" : c == '#' ? "khash" : std::string("k") + c;
            ASSERT_TRUE(main.click(key)) << key;
        }
    }
    // Selects the first current call and waits until it is in one of the states.
    bool first_call_in(const std::string& states, unsigned ms = 8000) {
        return kvskin::wait_for(ms, [&] {
            main.click_row("calls", 0, CALL_ROW);
            const std::string s = main.var("call.state");
            return !s.empty() && ("|" + states + "|").find("|" + s + "|") != std::string::npos;
        });
    }
    // The history dialog on a tab, its first row selected: the row's number.
    std::string first_history_number(Dialog& history, const std::string& tab) {
        history.click(tab);
        std::string number;
        kvskin::wait_for(5000, [&] {
            history.click_row("entries", 0, HISTORY_ROW);
            number = history.var("h.source.number");
            return !number.empty();
        });
        return number;
    }

    PhoneApp app;
    Dialog main;
};

TEST_F(Skin, DialTalkHoldResumeHangUpAndFindItInTheDialedHistory) {
    dial_pad("555");
    EXPECT_TRUE(main.wait_var("number", "555"));
    ASSERT_TRUE(main.click("call"));
    EXPECT_TRUE(kvskin::wait_for(5000, [&] { return app.journal_has("kvph_call(") && app.journal_has("555"); })) << "the core got the call";
    // The far side answers after a ring: the call talks and its time runs.
    ASSERT_TRUE(first_call_in("5")) << main.var("call.state");
    EXPECT_FALSE(main.var("call.time.ubill").empty()) << "the talk time has a start";
    kvwin::save_screenshot("scenario.talking");

    ASSERT_TRUE(main.click("hold"));
    EXPECT_TRUE(first_call_in("6|7")) << main.var("call.state");
    ASSERT_TRUE(main.click("resume"));
    EXPECT_TRUE(first_call_in("5")) << main.var("call.state");
    ASSERT_TRUE(main.click("hangup"));
    EXPECT_TRUE(kvskin::wait_for(5000, [&] { return app.journal_has("kvph_dump_one_call"); }))
        << "the core was told to end the call";

    ASSERT_TRUE(main.click("history"));
    Dialog history = app.wait_dialog(HISTORY, "history.kvm");
    ASSERT_TRUE(history.visible());
    EXPECT_EQ("555", first_history_number(history, "dialed"));
}

TEST_F(Skin, IncomingCallsComeUpAsPopupsToAnswerOrReject) {
    const std::string line = app.core("incoming 7001 Bob 127.0.0.1");
    ASSERT_EQ(0u, line.find("ok")) << line;
    Dialog popup = app.wait_dialog(INCOMING, "incoming.kvm");
    ASSERT_TRUE(popup.visible());
    EXPECT_TRUE(popup.wait_var("caller.number", "7001"));
    kvwin::save_screenshot("scenario.incoming");
    ASSERT_TRUE(popup.click("answer"));
    EXPECT_TRUE(kvskin::wait_for(5000, [&] { return !popup.visible(); })) << "the popup goes once answered";
    ASSERT_TRUE(first_call_in("5"));

    // A second caller while the first talks: rejected from its popup.
    ASSERT_EQ(0u, app.core("incoming 7002 Carol 127.0.0.1").find("ok"));
    Dialog second = app.wait_dialog(INCOMING, "incoming.kvm");
    ASSERT_TRUE(second.wait_var("caller.number", "7002"));
    ASSERT_TRUE(second.click("reject"));
    EXPECT_TRUE(kvskin::wait_for(5000, [&] { return !second.visible(); }));
    EXPECT_TRUE(first_call_in("5")) << "the first call still talks";
    ASSERT_TRUE(main.click("hangup"));

    ASSERT_TRUE(main.click("history"));
    Dialog history = app.wait_dialog(HISTORY, "history.kvm");
    ASSERT_TRUE(history.visible());
    EXPECT_EQ("7001", first_history_number(history, "received"));
    const std::string missed = first_history_number(history, "missed");
    const std::string received = first_history_number(history, "received");
    EXPECT_TRUE(missed == "7002" || received == "7002") << "the rejected call is filed: " << missed;
}

TEST_F(Skin, SettingsChangeTheAccountWhichIsSavedAndRegistersAgain) {
    ASSERT_TRUE(main.click("settings"));
    Dialog settings = app.wait_dialog(SETTINGS, "settings.kvm");
    ASSERT_TRUE(settings.visible());
    ASSERT_TRUE(settings.wait_var("s.host", "pbx.example"));
    ASSERT_TRUE(settings.click("host"));
    kvwin::press_key('A', true);
    ASSERT_TRUE(kvwin::type_text("voip.example.org"));
    ASSERT_TRUE(settings.click("pass"));
    kvwin::press_key('A', true);
    ASSERT_TRUE(kvwin::type_text("n3wPass"));
    EXPECT_TRUE(settings.wait_var("s.host", "voip.example.org"));
    ASSERT_TRUE(settings.click("saveacc"));

    EXPECT_TRUE(kvskin::wait_for(8000, [&] { return app.journal_has("voip.example.org"); }))
        << "the account registers again with the new server";
    // The tree is saved on the way out: the new server, the password only enciphered.
    ASSERT_TRUE(settings.click("done"));
    PostMessageA(main.wnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(0, app.wait_exit());
    const std::string saved = kvtest::read_file(app.file("settings\\kvph.xml"));
    EXPECT_EQ(std::string::npos, saved.find("n3wPass")) << "the password is not stored in the clear";
    EXPECT_EQ(std::string::npos, saved.find("voip.example.org")) << "nor the server";
    EXPECT_EQ("voip.example.org", stored_value(saved, "host"));
    EXPECT_EQ("n3wPass", stored_value(saved, "pass"));
}

TEST_F(Skin, AContactAddedToTheAddressBookIsCalledFromTheList) {
    ASSERT_TRUE(main.click("contacts"));
    Dialog book = app.wait_dialog(CONTACTS, "addressbook.kvm");
    ASSERT_TRUE(book.visible());
    ASSERT_TRUE(book.click("new"));
    ASSERT_TRUE(book.type("fname", "Dora"));
    ASSERT_TRUE(book.type("number", "8080"));
    ASSERT_TRUE(book.click("save"));
    ASSERT_TRUE(kvskin::wait_for(5000, [&] {
        book.click_row("contacts", 0, HISTORY_ROW);
        return book.var("c.number") == "8080";
    }));
    ASSERT_TRUE(book.click("call"));
    EXPECT_TRUE(kvskin::wait_for(5000, [&] { return app.journal_has("kvph_call(") && app.journal_has("8080"); })) << "the core got the call";
}

TEST_F(Skin, TheMainDialogIsDraggedByItsTitleArea) {
    RECT before;
    GetWindowRect(main.wnd(), &before);
    SetForegroundWindow(main.wnd());
    POINT at = main.centre_of("title");
    ASSERT_TRUE(kvwin::mouse_move(at.x, at.y));
    ASSERT_TRUE(kvwin::left_button(true));
    Sleep(300);  // the movie's request reaches the engine at the main dialog's tick
    for (int step = 1; step <= 10; ++step) kvwin::mouse_move(at.x - 6 * step, at.y + 4 * step);
    ASSERT_TRUE(kvwin::left_button(false));
    RECT after;
    EXPECT_TRUE(kvskin::wait_for(3000, [&] {
        GetWindowRect(main.wnd(), &after);
        return after.left == before.left - 60 && after.top == before.top + 40;
    })) << "moved to " << after.left << "," << after.top << " from " << before.left << "," << before.top;
}

// The notification-area icon's place: the first icon of the system tray window
// that Wine shows on a screen without a tray of its own.
POINT tray_icon_point() {
    HWND tray = FindWindowA(NULL, "Wine System Tray");
    const int icon = GetSystemMetrics(SM_CXSMICON);
    return tray ? kvwin::client_to_screen(tray, icon / 2 + 2, icon / 2 + 2) : POINT{-1, -1};
}

TEST_F(Skin, MinimisedToTheTrayBroughtBackByItsIconAndClosedThroughItsMenu) {
    // Somewhere else on the screen: minimising stores the place into the skin.
    RECT at;
    GetWindowRect(main.wnd(), &at);
    SetWindowPos(main.wnd(), NULL, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(main.click("minimize"));
    ASSERT_TRUE(kvskin::wait_for(5000, [&] { return !main.visible(); })) << "hidden in the tray";
    const POINT icon = tray_icon_point();
    ASSERT_GE(icon.x, 0) << "a tray window shows the icon";
    ASSERT_TRUE(kvwin::double_click(icon.x, icon.y));
    ASSERT_TRUE(kvskin::wait_for(5000, [&] { return main.visible() && !IsIconic(main.wnd()); }))
        << "the icon brings the main dialog back";
    kvwin::save_screenshot("scenario.restored");

    ASSERT_TRUE(main.click("minimize"));
    ASSERT_TRUE(kvskin::wait_for(5000, [&] { return !main.visible(); }));
    ASSERT_TRUE(kvwin::right_click(icon.x, icon.y));
    HWND menu = NULL;
    ASSERT_TRUE(kvskin::wait_for(5000, [&] { return (menu = FindWindowA("#32768", NULL)) && IsWindowVisible(menu); }))
        << "the icon's menu";
    // Up from nothing selected comes to the last item, "Exit" (the menu of another
    // process cannot be read here).
    kvwin::press_key(VK_UP);
    kvwin::press_key(VK_RETURN);
    EXPECT_EQ(0, app.wait_exit()) << "kvphone.exe ends through the tray menu";
    // The tree was saved on the way out: the main dialog's last place is in the skin.
    const std::string skin = kvtest::read_file(app.skin_file("skin.xml"));
    EXPECT_NE(std::string::npos, skin.find("<left>100</left>")) << skin.substr(0, 900);
    EXPECT_NE(std::string::npos, skin.find("<top>80</top>"));
}

}  // namespace
