// The notification-area icon with the shell call intercepted: the structure
// passed for add, refresh and delete, the refusals, the cut tip, the clicks
// with their timing and the menu clicked with the real mouse.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpd_input.h"
#include "kvpdfw_impl.h"
#include "kvpdfw_res.h"
#include "kvpdfw_tray.h"

namespace {

const UINT CALLBACK_MSG = WM_USER + 303;

struct NotifyCall {
    DWORD message;
    NOTIFYICONDATAA data;
};
std::vector<NotifyCall> s_calls;
BOOL s_answer = TRUE;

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
    static const ATOM cls = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = owner_proc;
        wc.hInstance = GetModuleHandle(NULL);
        wc.lpszClassName = "kvpd tray owner";
        return RegisterClassA(&wc);
    }();
    (void)cls;
    return CreateWindowA("kvpd tray owner", "owner", WS_POPUP, 300, 300, 100, 60, NULL,
                         NULL, GetModuleHandle(NULL), NULL);
}

void pump_for(unsigned ms) {
    const DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < ms) {
        while (PeekMessage(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        Sleep(5);
    }
}

class KvpdcoreTray : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
        TrayIcon::setNotifier(record_notify);
        s_calls.clear();
        s_commands.clear();
        s_answer = TRUE;
        owner_ = make_owner();
        ASSERT_TRUE(owner_ != NULL);
    }
    void TearDown() override {
        DestroyWindow(owner_);
        TrayIcon::setNotifier(NULL);
        KVPDEngine::exit();
    }
    HWND owner_ = NULL;
};

TEST_F(KvpdcoreTray, AddRefreshAndDeletePassTheFirstVersionStructure) {
    {
        TrayIcon icon;
        const HICON hicon = LoadIcon(NULL, IDI_APPLICATION);
        ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "KV tip", hicon, KVPD_IDM_TRAY));
        EXPECT_TRUE(icon.shown());
        EXPECT_TRUE(icon.refresh());
        icon.remove();
        EXPECT_FALSE(icon.shown());
        icon.remove();
        EXPECT_FALSE(icon.refresh()) << "nothing to refresh once removed";
        ASSERT_EQ(3u, s_calls.size());
        const DWORD messages[] = {NIM_ADD, NIM_MODIFY, NIM_DELETE};
        const UINT flags[] = {NIF_MESSAGE | NIF_ICON | NIF_TIP, NIF_MESSAGE | NIF_ICON | NIF_TIP, 0};
        for (size_t i = 0; i < 3; ++i) {
            const NOTIFYICONDATAA& d = s_calls[i].data;
            EXPECT_EQ(messages[i], s_calls[i].message) << i;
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
    ASSERT_EQ(2u, s_calls.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), s_calls[1].message);
}

TEST_F(KvpdcoreTray, ALongTipIsCutAndTheIconStillAdded) {
    const std::string tip(100, 'x');
    TrayIcon icon;
    EXPECT_TRUE(icon.add(owner_, CALLBACK_MSG, tip.c_str(), NULL, 103));
    ASSERT_EQ(1u, s_calls.size());
    EXPECT_EQ(std::string(63, 'x'), s_calls[0].data.szTip);
}

TEST_F(KvpdcoreTray, TipsUpToTheFieldAreKeptWhole) {
    struct {
        size_t length;
        size_t kept;
    } rows[] = {{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {253, 63}};
    for (const auto& row : rows) {
        char field[64];
        memset(field, '#', sizeof field);
        const std::string tip(row.length, 'a');
        kvpd_copy_tip(field, tip.c_str());
        EXPECT_EQ(row.kept, strlen(field)) << row.length;
    }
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
    for (const auto& row : rows) {
        TrayIcon icon;
        EXPECT_FALSE(icon.add(row.owner, row.callback, "tip", NULL, 103)) << row.name;
        EXPECT_FALSE(icon.shown()) << row.name;
    }
    EXPECT_TRUE(s_calls.empty());
    TrayIcon icon;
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
        TrayIcon icon;
        ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
        s_commands.clear();
        for (const auto& click : row.clicks) {
            icon.notify(103, click.first);
            Sleep(click.second);
        }
        EXPECT_EQ(row.shows, s_commands.size()) << row.name;
        for (WPARAM id : s_commands) EXPECT_EQ(static_cast<WPARAM>(KVPD_ID_SHOW), id) << row.name;
    }
}

TEST_F(KvpdcoreTray, AnotherIconIdDoesNothing) {
    TrayIcon icon;
    ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
    icon.notify(104, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(s_commands.empty());
}

TEST_F(KvpdcoreTray, TheRightButtonOpensTheMenuWithShowAsDefault) {
    TrayIcon icon;
    ASSERT_TRUE(icon.add(owner_, CALLBACK_MSG, "tip", NULL, 103));
    kvpdtest::mouse_to(200, 200);
    kvpdtest::MenuClicker clicker(2);  // "Exit"
    icon.notify(103, WM_RBUTTONUP);    // returns when the menu is done
    const kvpdtest::MenuSeen& seen = clicker.finish();
    pump_for(200);
    ASSERT_TRUE(seen.found) << "no popup menu window appeared";
    EXPECT_EQ((std::vector<std::string>{"Show", "", "Exit"}), seen.items);
    EXPECT_EQ(static_cast<UINT>(KVPD_ID_SHOW), seen.default_id);
    ASSERT_EQ(1u, s_commands.size());
    EXPECT_EQ(static_cast<WPARAM>(KVPD_ID_EXIT), LOWORD(s_commands[0]));
}

TEST(KvpdcoreTrayShell, TheShellTakesAHundredCharacterTip) {
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
    const HWND owner = make_owner();
    {
        TrayIcon icon;
        EXPECT_TRUE(icon.add(owner, WM_USER + 303, std::string(100, 'y').c_str(),
                             LoadIcon(NULL, IDI_APPLICATION), 103));
        EXPECT_TRUE(icon.refresh());
    }
    DestroyWindow(owner);
    KVPDEngine::exit();
}

}  // namespace
