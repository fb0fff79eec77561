// Message boxes and the open-file dialog: real windows, answered from a second
// thread as a user would, with the owner the engine gave them.
#include <atomic>
#include <thread>

#include "kvpd_driver.h"

#include <commdlg.h>
#include <dlgs.h>

#include "kvtest_support.h"

namespace {

// Waits for a top-level dialog with this caption, notes its owner and answers it.
class Answerer {
public:
    Answerer(const char* caption, int button, const std::string& file = "")
        : owner_(reinterpret_cast<HWND>(-1)), thread_([=] {
              for (int i = 0; i < 500; ++i) {
                  HWND box = FindWindowA("#32770", caption);
                  if (box && IsWindowVisible(box)) {
                      owner_ = GetWindow(box, GW_OWNER);
                      if (!file.empty()) SetDlgItemTextA(box, cmb13, file.c_str());
                      PostMessage(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                      return;
                  }
                  Sleep(20);
              }
          }) {}
    ~Answerer() { finish(); }
    HWND owner() {
        finish();
        return owner_;
    }

private:
    void finish() {
        if (thread_.joinable()) thread_.join();
    }


    std::atomic<HWND> owner_;
    std::thread thread_;
};

class Desk : public EngineTest {};

TEST_F(Desk, AMessageBoxWithoutDialogHasNoOwner) {
    Answerer user("kvpd box alone", IDNO);
    EXPECT_EQ(IDNO, kvpd().kvpd_msg_box(0, "Go on?", "kvpd box alone", MB_YESNO));
    EXPECT_EQ(nullptr, user.owner());
}

TEST_F(Desk, AMessageBoxBelongsToItsDialog) {
    const int id = create(0);
    kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
    Answerer user("kvpd box owned", IDYES);
    EXPECT_EQ(IDYES, kvpd().kvpd_msg_box(id, "Go on?", "kvpd box owned", MB_YESNO));
    EXPECT_EQ(window_of(id), user.owner());
}

TEST_F(Desk, AMessageBoxForAnUnknownDialogHasNoOwner) {
    Answerer user("kvpd box unknown", IDOK);
    EXPECT_EQ(IDOK, kvpd().kvpd_msg_box(4242, "Note", "kvpd box unknown", MB_OK));
    EXPECT_EQ(nullptr, user.owner());
}

TEST_F(Desk, ACancelledFileDialogGivesOne) {
    const int id = create(0);
    kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
    char file[MAX_PATH] = "";
    Answerer user("kvpd pick cancel", IDCANCEL);
    EXPECT_EQ(KVPD_REFUSED, kvpd().kvpd_open_file_dlg(id, "kvpd pick cancel", NULL, "All\0*.*\0\0",
                                                      OFN_EXPLORER, file, sizeof file, NULL, 0));
    EXPECT_EQ(window_of(id), user.owner());
}

TEST_F(Desk, AChosenFileComesBackWithItsTitle) {
    kvtest::TempDir dir;
    const std::string path = dir.file("chosen.txt");
    ASSERT_TRUE(kvtest::write_file(path, "x"));
    char file[MAX_PATH] = "";
    char title[MAX_PATH] = "";
    Answerer user("kvpd pick file", IDOK, path);
    EXPECT_EQ(KVPD_OK, kvpd().kvpd_open_file_dlg(0, "kvpd pick file", dir.path().c_str(),
                                                 "Text\0*.txt\0\0", OFN_EXPLORER | OFN_FILEMUSTEXIST,
                                                 file, sizeof file, title, sizeof title));
    EXPECT_EQ(nullptr, user.owner());
    EXPECT_STRCASEEQ(path.c_str(), file);
    EXPECT_STREQ("chosen.txt", title);
}

}  // namespace
