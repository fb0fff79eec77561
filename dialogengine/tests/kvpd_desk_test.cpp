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
    // The thread starts here, so an Answerer must be made before the call that opens the box,
    // because that call blocks the test's own thread. The caption is kept as a bare pointer and
    // must outlive the thread. An owner of -1 means the box was never found, which keeps it apart
    // from NULL, a box without an owner.
    Answerer(const char* caption, int button, const std::string& file = "")
        : owner_(reinterpret_cast<HWND>(-1)), thread_([=] {
              // 500 tries 20 ms apart give up after about ten seconds.
              for (int i = 0; i < 500; ++i) {
                  HWND box = FindWindowA("#32770", caption);
                  if (box && IsWindowVisible(box)) {
                      owner_ = GetWindow(box, GW_OWNER);
                      // The name is set by a sent message, so it is in place before the button
                      // click is posted.
                      if (!file.empty()) SetDlgItemTextA(box, cmb13, file.c_str());
                      PostMessage(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
                      return;
                  }
                  Sleep(20);
              }
          }) {}
    ~Answerer() { finish(); }
    // Joins first so the value is final; asked before the box opens, it would wait for the thread
    // to give up.
    HWND owner() {
        finish();
        return owner_;
    }

private:
    // The joinable check lets owner() and then the destructor both call this.
    void finish() {
        if (thread_.joinable()) thread_.join();
    }


    // Declared before thread_, since members are built in this order and the thread writes here as
    // soon as it runs.
    std::atomic<HWND> owner_;
    std::thread thread_;
};

class Desk : public EngineTest {};

// Whom a message box belongs to: the dialog named, or nobody.
enum BoxOwner { NONE, OWN_DIALOG, UNKNOWN_DIALOG };

struct BoxCase {
    const char* caption;
    BoxOwner owner;
    unsigned type;
    int answer;
};

const BoxCase BOXES[] = {
    {"kvpd box alone", NONE, MB_YESNO, IDNO},
    {"kvpd box owned", OWN_DIALOG, MB_YESNO, IDYES},
    {"kvpd box unknown", UNKNOWN_DIALOG, MB_OK, IDOK},
};

TEST_F(Desk, AMessageBoxGivesTheAnswerAndHasTheDialogAsOwner) {
    for (const BoxCase& c : BOXES) {
        // 4242 stands for an id that no dialog has: that box must still open and return IDOK, but
        // with a NULL owner.
        const int id = c.owner == OWN_DIALOG ? create(0) : c.owner == UNKNOWN_DIALOG ? 4242 : 0;
        if (c.owner == OWN_DIALOG) kvpd().kvpd_do_command(id, KVPD_CMD_SHOW);
        Answerer user(c.caption, c.answer);
        EXPECT_EQ(c.answer, kvpd().kvpd_msg_box(id, "Go on?", c.caption, c.type)) << c.caption;
        EXPECT_EQ(c.owner == OWN_DIALOG ? window_of(id) : NULL, user.owner()) << c.caption;
    }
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
    // Dialog id 0 means no owner. Had the dialog never been found, this would be -1 and fail.
    EXPECT_EQ(nullptr, user.owner());
    EXPECT_STRCASEEQ(path.c_str(), file);
    EXPECT_STREQ("chosen.txt", title);
}

}  // namespace
