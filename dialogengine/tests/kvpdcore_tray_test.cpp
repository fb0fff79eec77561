// The notification-area icon with the shell call intercepted: the structure
// passed for add, refresh and delete, the refusals, the cut tip, the clicks
// with their timing and the menu clicked with the real mouse.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpd_input.h"
#include "kvpdcore_fixture.h"
#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"
#include "kvpdfw_tray.h"

namespace {

// The dialog tests expect a dialog's own icon to register this same number and post it to the
// dialog's window, so it has to stay equal to the one the dialog uses.
const UINT CALLBACK_MSG = WM_USER + 303;

struct NotifyCall {
    DWORD message;
    NOTIFYICONDATAA data;
};
std::vector<NotifyCall> s_calls;
BOOL s_answer = TRUE;

// The structure is copied into the list, so a test can read what each call passed long after the
// call has returned. The answer given back is the shell's verdict as the icon sees it.
BOOL WINAPI record_notify(DWORD message, NOTIFYICONDATAA* data) {
    s_calls.push_back({message, *data});
    return s_answer;
}

// A top-level window that notes the commands it receives.
std::vector<WPARAM> s_commands;
LRESULT CALLBACK owner_proc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COMMAND) s_commands.push_back(wp);
    return DefWindowProcA(window, msg, wp, lp);
}

HWND make_owner() {
    // The static initialiser registers the window class once per process; a second registration
    // under the same name would fail.
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = owner_proc;
        wc.hInstance = GetModuleHandle(NULL);
        wc.lpszClassName = "kvpd tray owner";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    // Without WS_VISIBLE the window starts hidden. The tests only need a real handle that can
    // receive commands.
    return CreateWindowA("kvpd tray owner", "owner", WS_POPUP, 300, 300, 100, 60, NULL,
                         NULL, GetModuleHandle(NULL), NULL);
}

void pump_for(unsigned ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    while (GetTickCount() - start < ms) {
        while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        Sleep(5);
    }
}

class KvpdcoreTray : public KvpdcoreFixture {
protected:
    // The notifier goes in before a test can add an icon, and the file-wide lists and answer are
    // reset because they outlive each test.
    void SetUp() override {
        KvpdcoreFixture::SetUp();
        TrayIcon::setNotifier(record_notify);
        s_calls.clear();
        s_commands.clear();
        s_answer = TRUE;
        owner_ = make_owner();
        ASSERT_TRUE(owner_ != NULL);
    }
    // The icons are locals of the test bodies, so their destructors have run by now, while the
    // owner window still existed.
    void TearDown() override {
        DestroyWindow(owner_);
        KvpdcoreFixture::TearDown();
    }
    HWND owner_ = NULL;
};

TEST_F(KvpdcoreTray, AddRefreshAndDeletePassTheFirstVersionStructure) {
    {
        // The inner scope ends the icon's life before the last count, which shows that the
        // destructor makes no fourth call.
        TrayIcon icon;
        const HICON hicon = LoadIcon(NULL, IDI_APPLICATION);
        ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "KV tip", hicon, KVPD_IDM_TRAY));
        EXPECT_TRUE(icon.shown());
        EXPECT_TRUE(icon.refresh());
        icon.remove();
        EXPECT_FALSE(icon.shown());
        // Neither this second removal nor the refresh after it reaches the shell, which is why
        // three calls are expected below.
        icon.remove();
        EXPECT_FALSE(icon.refresh()) << "nothing to refresh once removed";
        ASSERT_EQ(3u, s_calls.size());
        const DWORD messages[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
        // A delete carries no flags, although the tip, icon and callback fields are still filled
        // as in the other two calls.
        const UINT flags[] = {NIF_MESSAGE | NIF_ICON | NIF_TIP, NIF_MESSAGE | NIF_ICON | NIF_TIP, 0};
        for (size_t i = 0; i < 3; ++i) {
            const NOTIFYICONDATAA& d = s_calls[i].data;
            EXPECT_EQ(messages[i], s_calls[i].message) << i;
            // With 4-byte handles, six fields of 4 bytes and a tip of 64 bytes make 24 + 64 = 88,
            // the size of the structure's first version.
            EXPECT_EQ(88u, d.cbSize) << i;
            EXPECT_EQ(owner_, d.hWnd) << i;
            EXPECT_EQ(103u, d.uID) << i;
            EXPECT_EQ(flags[i], d.uFlags) << i;
            EXPECT_EQ(CALLBACK_MSG, d.uCallbackMessage) << i;
            EXPECT_EQ(hicon, d.hIcon) << i;
            EXPECT_STREQ("KV tip", d.szTip) << i;
        }
    }
    EXPECT_EQ(3u, s_calls.size()) << "a removed icon is not removed again at destruction";
}

TEST_F(KvpdcoreTray, TheDestructorRemovesAShownIcon) {
    {
        TrayIcon icon;
        ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
    }
    // The add is call 0 and the removal made by the destructor is call 1.
    ASSERT_EQ(2u, s_calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), s_calls[1].message);
}

TEST_F(KvpdcoreTray, ALongTipIsCutAndTheIconStillAdded) {
    const std::string tip(100, 'x');
    TrayIcon icon;
    EXPECT_TRUE(icon.add(owner_, CALLBACK_MSG, tip.c_str(), NULL, 103));
    ASSERT_EQ(1u, s_calls.size());
    // The field holds 64 bytes, so 63 characters and the terminator fill it.
    EXPECT_EQ(std::string(63, 'x'), s_calls[0].data.szTip);
}

TEST_F(KvpdcoreTray, TipsUpToTheFieldAreKeptWhole) {
    struct {
        // The rows lie on both sides of the limit: 63 characters still fit whole, while the 64th
        // gives way to the terminator.
        size_t length;
        size_t kept;
    } rows[] = {{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {253, 63}};
    for (const auto& row : rows) {
        char field[64];
        // The filler leaves no stray zero byte in the field, so the length measured below depends
        // on the terminator that the copy writes.
        memset(field, '#', sizeof field);
        const std::string tip(row.length, 'a');
        kvpd_copy_tip(field, tip.c_str());
        EXPECT_EQ(row.kept, strlen(field)) << row.length;
    }
    // A NULL tip has to empty the field; leaving it alone would keep the old text.
    char field[64] = "old";
    kvpd_copy_tip(field, NULL);
    EXPECT_STREQ("", field);
}

TEST_F(KvpdcoreTray, RefusedAdds) {
    struct {
        const char* name;
        HWND owner;
        UINT callback;
    } rows[] = {
        {"no owner", NULL, CALLBACK_MSG},
        {"owner is no window", reinterpret_cast<HWND>(0x7777), CALLBACK_MSG},
        {"callback below WM_USER", owner_, WM_USER - 1},
    };
    // The recorded answer is still TRUE here, so these refusals come from the icon's own checks
    // and not from the shell.
    for (const auto& row : rows) {
        TrayIcon icon;
        EXPECT_FALSE(icon.add(row.owner, row.callback, "tip", NULL, 103)) << row.name;
        EXPECT_FALSE(icon.shown()) << row.name;
    }
    // The refused rows stopped before the shell call, so nothing was recorded.
    EXPECT_TRUE(s_calls.empty());
    TrayIcon icon;
    // Now the owner and the callback number are acceptable and the shell says no; the icon must
    // not count itself as shown.
    s_answer = FALSE;
    EXPECT_FALSE(icon.add(owner_, WM_USER, "tip", NULL, 103)) << "the shell refused it";
    EXPECT_FALSE(icon.shown());
}

struct ClickRow {
    const char* name;
    std::vector<std::pair<LPARAM, unsigned>> clicks;  // mouse message, pause after it
    size_t shows;
};

TEST_F(KvpdcoreTray, ClicksShowTheOwnerAsTheirTimingSays) {
    // Two releases make a show when they are close enough, with the limit somewhere from 200 to
    // 300 ms. Each release is measured against the one before it, so three quick ones make two
    // pairs and two shows. A double click shows at once and does not count as the first release of
    // a pair, so the release that follows it adds nothing.
    const ClickRow rows[] = {
        {"two releases 200 ms apart", {{WM_LBUTTONUP, 200}, {WM_LBUTTONUP, 0}}, 1},
        {"two releases 300 ms apart", {{WM_LBUTTONUP, 300}, {WM_LBUTTONUP, 0}}, 0},
        {"one release", {{WM_LBUTTONUP, 0}}, 0},
        {"a double click", {{WM_LBUTTONDBLCLK, 0}}, 1},
        {"a double click and a release at once", {{WM_LBUTTONDBLCLK, 0}, {WM_LBUTTONUP, 0}}, 1},
        {"three quick releases", {{WM_LBUTTONUP, 100}, {WM_LBUTTONUP, 100}, {WM_LBUTTONUP, 0}}, 2},
        {"other mouse messages", {{WM_LBUTTONDOWN, 0}, {WM_MOUSEMOVE, 0}, {WM_RBUTTONDOWN, 0}}, 0},
    };
    for (const ClickRow& row : rows) {
        // Each row gets a new icon, so the time of the last release in one row cannot pair with
        // the first release of the next.
        TrayIcon icon;
        ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
        s_commands.clear();
        for (const auto& click : row.clicks) {
            icon.notify(103, click.first);
            Sleep(click.second);
        }
        // Nothing pumps messages in this loop, so the commands counted here must have reached the
        // window during notify itself.
        EXPECT_EQ(row.shows, s_commands.size()) << row.name;
        for (WPARAM id : s_commands) EXPECT_EQ(static_cast<WPARAM>(KVPD_ID_SHOW), id) << row.name;
    }
}

TEST_F(KvpdcoreTray, AnotherIconIdDoesNothing) {
    TrayIcon icon;
    ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
    // The icon was added as 103; the same double click under that id would have sent a show
    // command.
    icon.notify(104, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(s_commands.empty());
}

TEST_F(KvpdcoreTray, TheRightButtonOpensTheMenuWithShowAsDefault) {
    TrayIcon icon;
    ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
    kvpdtest::mouse_to(200, 200);
    // The clicker has to exist before the menu opens, because notify blocks until the menu is
    // done. Its index counts from 0 and includes the separator: Show is 0, the separator 1 and
    // Exit 2.
    kvpdtest::MenuClicker clicker(2);  // "Exit"
    icon.notify(103, WM_RBUTTONUP);    // returns when the menu is done
    const kvpdtest::MenuSeen& seen = clicker.finish();
    // A command that the menu leaves in the queue only reaches owner_proc when messages are
    // dispatched, so the queue is pumped before the commands are counted.
    pump_for(200);
    ASSERT_TRUE(seen.found) << "no popup menu window appeared";
    EXPECT_EQ((std::vector<std::string>{"Show", "", "Exit"}), seen.items);
    EXPECT_EQ(static_cast<UINT>(KVPD_ID_SHOW), seen.default_id);
    ASSERT_EQ(1u, s_commands.size());
    EXPECT_EQ(static_cast<WPARAM>(KVPD_ID_EXIT), LOWORD(s_commands[0]));
}

TEST(KvpdcoreTrayShell, TheShellTakesAHundredCharacterTip) {
    // No fixture is used here, so the test starts the engine itself and stops it at the end, after
    // the icon and its window have gone.
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
    const HWND owner = make_owner();
    {
        TrayIcon icon;
        // The temporary string lives only until this statement ends, so the later refresh cannot
        // depend on the pointer given to add.
        EXPECT_TRUE(icon.add(owner, WM_USER + 303, std::string(100, 'y').c_str(),
                             LoadIcon(NULL, IDI_APPLICATION), 103));
        EXPECT_TRUE(icon.refresh());
    }
    DestroyWindow(owner);
    KVPDEngine::exit();
}

// A main dialog with the tray style, the shell call intercepted.
class KvpdcoreTrayDialog : public KvpdcoreFixture {
protected:
    // The notifier must be in place before a test makes a dialog, since the dialog's ticks add the
    // icon without further calls from the test.
    void SetUp() override {
        KvpdcoreFixture::SetUp();
        TrayIcon::setNotifier(record_notify);
        s_calls.clear();
        s_answer = TRUE;
    }
    static size_t calls(DWORD message) {
        size_t n = 0;
        for (const NotifyCall& c : s_calls) n += c.message == message;
        return n;
    }
    // The pointer leads into s_calls and is good only until the next shell call is recorded, which
    // may move the elements. It is NULL when no such message was recorded, so the tests check the
    // count first.
    static const NotifyCall* last(DWORD message) {
        // The index is tested before it is lowered, so an empty list ends the loop at once and the
        // unsigned index is never used after wrapping.
        for (size_t i = s_calls.size(); i-- > 0;)
            if (s_calls[i].message == message) return &s_calls[i];
        return NULL;
    }
    // Posts the icon's callback message as the shell does and lets it arrive.
    static void notify(KVPDDialog* dialog, LPARAM mouse) {
        // The first parameter is the icon's id and the second the mouse message, the same pair
        // that TrayIcon::notify takes.
        PostMessage(dialog->window(), CALLBACK_MSG, 103, mouse);
        pump(60);
    }
};

TEST_F(KvpdcoreTrayDialog, TheTickAddsTheIconOnceWithTheTitleAsTip) {
    const std::string title(100, 'T');
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, title.c_str());
    ASSERT_TRUE(dialog != NULL);
    EXPECT_EQ(0u, s_calls.size()) << "nothing before the first tick";
    // This is long enough for several ticks, so an icon added at every tick would show up as more
    // than one add.
    pump(300);
    ASSERT_EQ(1u, calls(NIM_ADD)) << "added once, not at every tick";
    const NOTIFYICONDATAA& d = last(NIM_ADD)->data;
    EXPECT_EQ(88u, d.cbSize);
    EXPECT_EQ(dialog->window(), d.hWnd);
    EXPECT_EQ(103u, d.uID);
    EXPECT_EQ(static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP), d.uFlags);
    EXPECT_EQ(CALLBACK_MSG, d.uCallbackMessage);
    EXPECT_EQ(std::string(63, 'T'), d.szTip) << "a long title is cut, and the icon is there";
    EXPECT_TRUE(dialog->tray().shown());
}

TEST_F(KvpdcoreTrayDialog, ARefusedAddIsTriedAgainAtTheNextTicks) {
    s_answer = FALSE;
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "refused");
    ASSERT_TRUE(dialog != NULL);
    pump(300);
    // Refused adds are recorded too, so the count is the number of tries: one at each tick, at
    // least three in 300 ms.
    EXPECT_GE(calls(NIM_ADD), 3u);
    s_answer = TRUE;
    pump(200);
    // The count is taken after a tick has had time to succeed; from then on it must stand still.
    const size_t adds = calls(NIM_ADD);
    pump(200);
    EXPECT_EQ(adds, calls(NIM_ADD)) << "no more once it is there";
}

TEST_F(KvpdcoreTrayDialog, OnlyAMainDialogWithTheStyleHasAnIcon) {
    // Each dialog has one of the two styles, and neither alone may lead to a shell call.
    make(KVPD_STYLE_TRAY, "tray only");
    make(KVPD_STYLE_MAIN, "main only");
    pump(300);
    EXPECT_TRUE(s_calls.empty());
}

TEST_F(KvpdcoreTrayDialog, ClearingTheStyleRemovesTheIconAndShowsTheDialog) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "clear");
    ASSERT_TRUE(dialog != NULL);
    pump(200);
    ASSERT_TRUE(dialog->tray().shown());
    const int id = dialog->id();
    // The test never calls show, so the visible window and the shown event checked below have to
    // come without a request from it.
    dialog->setStyle(KVPD_STYLE_MAIN);
    pump(200);
    ASSERT_EQ(1u, calls(NIM_DELETE));
    EXPECT_EQ(0u, last(NIM_DELETE)->data.uFlags);
    EXPECT_EQ(103u, last(NIM_DELETE)->data.uID);
    EXPECT_TRUE(IsWindowVisible(dialog->window()));
    EXPECT_GE(count(id, KVPD_EV_SHOWN), 1);
}

TEST_F(KvpdcoreTrayDialog, TheIconGoesWithTheDialog) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "goes");
    ASSERT_TRUE(dialog != NULL);
    pump(200);
    dialog->destroy();
    // Nothing is pumped after destroy, so the icon must be deleted within that call and not at a
    // later tick.
    ASSERT_EQ(1u, calls(NIM_DELETE));
    EXPECT_EQ(s_calls.back().message, static_cast<DWORD>(NIM_DELETE));
}

TEST_F(KvpdcoreTrayDialog, ADoubleClickShowsAHiddenDialogWithTwoShownEvents) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "double");
    ASSERT_TRUE(dialog != NULL);
    dialog->show(SW_SHOW);
    dialog->show(SW_MINIMIZE);  // hidden into the notification area
    pump(120);
    ASSERT_FALSE(IsWindowVisible(dialog->window()));
    // Events from the first show are dropped here, so the two counted below come from the double
    // click alone.
    heard().clear();
    notify(dialog, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(dialog->window()));
    EXPECT_EQ(2, count(dialog->id(), KVPD_EV_SHOWN));
}

TEST_F(KvpdcoreTrayDialog, TwoQuickReleasesRestoreADialogMinimisedByTheSystemMenu) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "restore");
    ASSERT_TRUE(dialog != NULL);
    dialog->show(SW_SHOW);
    // Unlike the double-click test, this one minimises through the system command. The window ends
    // up both iconic and hidden, so a click must restore it, and restored events are counted
    // instead of shown ones.
    SendMessage(dialog->window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump(120);
    ASSERT_TRUE(IsIconic(dialog->window()));
    ASSERT_FALSE(IsWindowVisible(dialog->window()));
    heard().clear();
    // Each notify pumps for about 60 ms, which puts the second release well within the time that
    // makes a pair.
    notify(dialog, WM_LBUTTONUP);
    notify(dialog, WM_LBUTTONUP);
    EXPECT_TRUE(IsWindowVisible(dialog->window()));
    EXPECT_FALSE(IsIconic(dialog->window()));
    EXPECT_EQ(2, count(dialog->id(), KVPD_EV_RESTORED));
}

TEST_F(KvpdcoreTrayDialog, ExitInTheMenuDestroysTheDialog) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "exit");
    ASSERT_TRUE(dialog != NULL);
    pump(120);
    // The id is kept because the dialog object is gone once Exit has been handled; the checks at
    // the end use only the id.
    const int id = dialog->id();
    kvpdtest::mouse_to(200, 200);
    kvpdtest::MenuClicker clicker(2);
    // This is posted directly because the 60 ms of the notify helper are too short for a menu that
    // must open, be clicked and close.
    PostMessage(dialog->window(), CALLBACK_MSG, 103, WM_RBUTTONUP);
    pump(1500);
    const kvpdtest::MenuSeen& seen = clicker.finish();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(static_cast<UINT>(KVPD_ID_SHOW), seen.default_id);
    EXPECT_EQ(1, count(id, KVPD_EV_DESTROYED));
    EXPECT_EQ(NULL, KVPDEngine::find(id));
    EXPECT_EQ(1u, calls(NIM_DELETE));
}

TEST_F(KvpdcoreTrayDialog, ShowInTheMenuShowsTheDialog) {
    KVPDDialog* dialog = make(KVPD_STYLE_MAIN | KVPD_STYLE_TRAY, "show");
    ASSERT_TRUE(dialog != NULL);
    pump(120);
    heard().clear();
    kvpdtest::mouse_to(200, 200);
    // Index 0 is Show, the first item and also the menu's default.
    kvpdtest::MenuClicker clicker(0);
    PostMessage(dialog->window(), CALLBACK_MSG, 103, WM_RBUTTONUP);
    pump(1000);
    ASSERT_TRUE(clicker.finish().found);
    EXPECT_TRUE(IsWindowVisible(dialog->window()));
    EXPECT_EQ(2, count(dialog->id(), KVPD_EV_SHOWN));
}

}  // namespace
