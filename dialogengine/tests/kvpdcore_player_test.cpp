// The player check of the engine's library: the control's registry key, its
// version for a main dialog, the download offer answered by a watcher, and the
// trace and log lines. The program runs with the trace on (see CMakeLists.txt).
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash_dlg.h"
#include "kvpdfw_desk.h"
#include "kvpdfw_impl.h"
#include "kvptlib.h"
#include "kvtest_support.h"
#include "kvwin_failshot.h"
#include "kvwin_watcher.h"

KVWIN_SCREENSHOT_FAILURES();

namespace {

// A relative name, so the trace is looked for in the directory the program runs in.
const char* const TRACE_FILE = "kvpd_player.trc";
const char* const CAPTION = "Incompatible Flash version";
const char* const OFFER =
    "Flash Player 9 ( ActiveX ) or above should be installed.\n\n"
    "Do you want to download latest Flash Player now ?";
const char* const DOWNLOAD = "https://example.com/kvpmovie/download/";
// A class id that nothing registers.
const char* const MISSING_KEY = "CLSID\\{5E0C61D2-9A4B-4F3E-8C71-D0B2A6E4F913}\\InprocServer32";

std::vector<std::string> s_opened;
// Stands in for the shell, so answering Yes notes the address and starts no browser.
bool record_open(const char* url) {
    s_opened.push_back(url);
    return true;
}

// The version hook is a plain function pointer, so the value it reports has to come from a
// variable outside it.
long s_reported = 0;
long reported(KVPDDialog*) { return s_reported; }

// Splits at line feeds and drops carriage returns. A last line without a line feed is left out:
// "a\r\nb" gives only "a".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

// What a file gained since the fixture started.
class FileTail {
public:
    // Remembers the length of the file at construction. The trace file is shared by the tests, so
    // this offset keeps earlier lines out of the counts.
    explicit FileTail(const std::string& path)
        : path_(path), from_(kvtest::read_file(path).size()) {}
    std::vector<std::string> lines() const {
        const std::string text = kvtest::read_file(path_);
        // When the file hasn't grown the result is empty. The test also keeps substr from throwing
        // if the file has become shorter than the offset.
        return lines_of(text.size() > from_ ? text.substr(from_) : std::string());
    }

private:
    std::string path_;
    size_t from_;
};

class PlayerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        s_opened.clear();
        KVPDDesk::setOpener(record_open);
        log_ = dir_.file("player.log");
        ASSERT_TRUE(__kvpt_module.start_log(log_.c_str(), false));
    }
    void TearDown() override {
        // Some tests expect init to fail, which leaves the engine down, so exit is called only
        // when it is running on this thread.
        if (KVPDEngine::onThread()) KVPDEngine::exit();
        __kvpt_module.stop_log();
        // The key, the version function and the opener are held outside the fixture, so a value
        // left behind would carry over into the next test.
        kvpd_set_player_key(NULL);
        kvpd_set_player_version(NULL);
        KVPDDesk::setOpener(NULL);
        MSG msg;
        while (PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // Keeps only the lines that name the checking function, so other trace output can't disturb
    // the exact counts.
    static std::vector<std::string> traced(const FileTail& tail) {
        return kvtest::grep(tail.lines(), "CheckShockwaveFlashVersion");
    }
    std::vector<std::string> traced() const { return traced(trace_); }
    // Needs no offset, because SetUp starts a log in a directory belonging to this fixture object.
    std::vector<std::string> logged() const { return kvtest::read_lines(log_); }

    // A main dialog, made while the watcher answers any box; its window is gone
    // when the dialog closed itself.
    bool main_dialog_survives() {
        int id = 0;
        EXPECT_EQ(KVPD_OK, KVPDEngine::create(0, KVPD_STYLE_MAIN, NULL, NULL, "main", "m.swf", &id));
        const UINT_PTR timer = SetTimer(NULL, 0, 20, NULL);
        // The dialog closes itself from the message loop, if at all, so it is given half a second
        // before the lookup decides.
        KVPDEngine::run(NULL, 500, 0);
        KillTimer(NULL, timer);
        const bool alive = KVPDEngine::find(id) != NULL;
        // A dialog that survived is destroyed here, so none is left open when the test goes on.
        if (alive) DestroyWindow(KVPDEngine::windowOf(id));
        return alive;
    }

    kvtest::TempDir dir_;
    std::string log_;
    // Built along with the fixture, before SetUp runs, so lines traced by init in the test body
    // are included.
    FileTail trace_{TRACE_FILE};
};

// The download offers among the boxes that the watcher answered.
std::vector<kvwin::Seen> offers(const kvwin::Watcher& watcher) {
    std::vector<kvwin::Seen> found;
    for (const kvwin::Seen& box : watcher.seen())
        if (box.title == CAPTION) found.push_back(box);
    return found;
}

// The assertion leaves only this helper when it fails; the calling test goes on.
void expect_offer(const kvwin::Watcher& watcher) {
    const std::vector<kvwin::Seen> seen = offers(watcher);
    ASSERT_EQ(1u, seen.size()) << "one box";
    EXPECT_EQ(OFFER, seen[0].text);
}

TEST_F(PlayerCheck, AControlNotRegisteredOffersTheDownloadAndKeepsTheEngineDown) {
    kvpd_set_player_key(MISSING_KEY);
    {
        // The watcher has to exist before init, because init shows the box and doesn't return
        // until it is answered.
        kvwin::Watcher watcher(IDNO);
        EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::init(50));
        expect_offer(watcher);
    }
    EXPECT_FALSE(KVPDEngine::onThread());
    EXPECT_TRUE(s_opened.empty()) << "No opens nothing";
    const std::vector<std::string> lines = traced();
    EXPECT_EQ(1u, kvtest::grep(lines, "CheckShockwaveFlashVersion : Ret=FALSE").size());
    EXPECT_TRUE(kvtest::grep(lines, "Flash Version").empty()) << "no version without a dialog";
}

TEST_F(PlayerCheck, YesOpensTheDownloadPageOfTheStringTable) {
    kvpd_set_player_key(MISSING_KEY);
    {
        kvwin::Watcher watcher(IDYES);
        EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::init(50));
        expect_offer(watcher);
    }
    EXPECT_EQ(std::vector<std::string>{DOWNLOAD}, s_opened);
}

TEST_F(PlayerCheck, EachFailedInitOffersOnce) {
    kvpd_set_player_key(MISSING_KEY);
    kvwin::Watcher watcher(IDNO);
    EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::init(50));
    EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::init(50));
    // The refusal isn't remembered: a second init checks again and shows a second box.
    EXPECT_EQ(2u, offers(watcher).size());
}

TEST_F(PlayerCheck, TheRegisteredControlStartsTheEngineWithoutABox) {
    kvwin::Watcher watcher(IDNO);
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50)) << "kvpmovie.dll must be registered in the prefix";
    EXPECT_TRUE(offers(watcher).empty());
    EXPECT_EQ(1u, kvtest::grep(traced(), "CheckShockwaveFlashVersion : Ret=TRUE").size());
}

TEST_F(PlayerCheck, AMainDialogOfTheRealControlReadsItsVersion) {
    kvwin::Watcher watcher(IDNO);
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
    EXPECT_TRUE(main_dialog_survives());
    EXPECT_TRUE(offers(watcher).empty());
    const std::vector<std::string> lines = traced();
    ASSERT_EQ(1u, kvtest::grep(lines, "CheckShockwaveFlashVersion : Flash Version: 10").size());
    // "[tid:%d][lv:%d](module, line)\tfunction : text"
    EXPECT_EQ(1u, kvtest::grep(lines, "[lv:4](flash_dlg.cpp, ").size());
    // The version is looked for in the log as well as in the trace, since the check writes to
    // both.
    EXPECT_EQ(1u, kvtest::grep(logged(), " [I] Flash Version: 10").size());
}

struct VersionCase {
    const char* name;
    long reported;
    int major;
    bool passes;
};

// The major version is the low byte of the high word. 0x01090000 gives 0x0109 in the high word and
// so 9, while 0x0008FFFF gives 8 whatever its low word holds. A reported 0 counts as too old.
const VersionCase VERSIONS[] = {
    {"eight", 0x00080000, 8, false},
    {"eight_with_low_bits", 0x0008FFFF, 8, false},
    {"nothing_readable", 0, 0, false},
    {"nine", 0x00090000, 9, true},
    {"nine_under_high_bits", 0x01090000, 9, true},
    {"sixteen", 0x00100000, 16, true},
};

class PlayerVersion : public PlayerCheck, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(PlayerVersion, BelowNineTheMainDialogOffersTheDownloadAndClosesItself) {
    const VersionCase& c = GetParam();
    s_reported = c.reported;
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
    // Started after init, whose own check already traced a Ret=TRUE. Only the lines of the
    // dialog's check are counted below.
    const FileTail dialog_check(TRACE_FILE);
    // The real control has passed the check in init by now, so the reported version affects only
    // the main dialog.
    kvpd_set_player_version(reported);
    kvwin::Watcher watcher(IDNO);
    EXPECT_EQ(c.passes, main_dialog_survives());
    if (c.passes)
        EXPECT_TRUE(offers(watcher).empty());
    else
        expect_offer(watcher);
    const std::string version = "Flash Version: " + std::to_string(c.major);
    const std::vector<std::string> lines = traced(dialog_check);
    EXPECT_EQ(1u, kvtest::grep(lines, version).size());
    EXPECT_EQ(1u, kvtest::grep(logged(), " [I] " + version).size());
    // Exactly one result line is expected, so a check that ran twice for the dialog would fail
    // here.
    EXPECT_EQ(1u, kvtest::grep(lines, c.passes ? "Ret=TRUE" : "Ret=FALSE").size());
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerVersion, ::testing::ValuesIn(VERSIONS),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
