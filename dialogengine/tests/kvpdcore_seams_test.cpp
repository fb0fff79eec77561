// The engine's library with its seams replaced: a missing movie player and a
// recording shell opener.
#include <objbase.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "flash_dlg.h"
#include "kvpdfw_desk.h"
#include "kvpdfw_impl.h"
#include "kvpdcore_fixture.h"

namespace {

bool not_installed(KVPDDialog*) { return false; }
// Installed, but too old for a main dialog.
bool too_old(KVPDDialog* dialog) { return dialog == NULL; }

std::vector<std::string> s_opened;
// The answer record_open gives its caller. Each URL case sets it, so a refusal by the shell can be
// told from an address that was never passed on.
bool s_open_result = true;

bool record_open(const char* url) {
    s_opened.push_back(url);
    return s_open_result;
}

TEST(KvpdcorePlayer, AMissingPlayerKeepsTheEngineDownButOleUp) {
    kvpd_set_player_check(not_installed);
    EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::init(50));
    EXPECT_FALSE(KVPDEngine::onThread());
    // CoInitializeEx returns S_FALSE when COM is already initialised on the thread. That call
    // still adds to the count, so the CoUninitialize below takes back just this probe.
    const HRESULT ole = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    EXPECT_EQ(S_FALSE, ole) << "OLE stays initialised after the failed check";

    kvpd_set_player_check(NULL);
    EXPECT_EQ(KVPD_OK, KVPDEngine::init(50));
    EXPECT_TRUE(KVPDEngine::onThread());
    EXPECT_EQ(KVPD_REFUSED, KVPDEngine::exit());
    // S_OK now means that nothing was left initialised. The failed init and the good one must
    // therefore share one initialisation, which exit has undone.
    const HRESULT after = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    CoUninitialize();
    EXPECT_EQ(S_OK, after) << "one OleInitialize, undone once";
}

TEST(KvpdcoreTick, ANonZeroPeriodIsTakenAndExitPutsFiftyBack) {
    // A negative period is stored as it is. Only 0 leaves the current value alone, so the second
    // init shows the 50 that exit restored and not -20.
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(-20));
    EXPECT_EQ(-20, KVPDEngine::tickPeriod());
    KVPDEngine::exit();
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(0));
    EXPECT_EQ(50, KVPDEngine::tickPeriod());
    KVPDEngine::exit();
}

struct UrlCase {
    const char* url;
    bool opener_says;
    int expected;
    bool reaches_shell;
};

// The scheme is matched without regard to case. A bare "http:" and a leading space are refused as
// bad arguments before the opener is called, whereas an opener that returns false gives
// KVPD_ERR_FAIL.
const UrlCase URLS[] = {
    {"http://example.com/", true, KVPD_OK, true},
    {"HTTPS://Example.com/a?b", true, KVPD_OK, true},
    {"MailTo:someone@example.com", true, KVPD_OK, true},
    {"http://example.com/", false, KVPD_ERR_FAIL, true},
    {"ftp://example.com/", true, KVPD_ERR_BADARG, false},
    {"file:///c:/windows/system32/calc.exe", true, KVPD_ERR_BADARG, false},
    {"c:\\windows\\notepad.exe", true, KVPD_ERR_BADARG, false},
    {"http:", true, KVPD_ERR_BADARG, false},
    {" http://example.com/", true, KVPD_ERR_BADARG, false},
    {"", true, KVPD_ERR_BADARG, false},
};

class KvpdcoreUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(KvpdcoreUrl, OnlyWebAndMailAddressesReachTheShell) {
    const UrlCase& c = GetParam();
    s_opened.clear();
    s_open_result = c.opener_says;
    KVPDDesk::setOpener(record_open);
    EXPECT_EQ(c.expected, KVPDDesk::openUrl(c.url)) << c.url;
    EXPECT_EQ(c.reaches_shell ? 1u : 0u, s_opened.size()) << c.url;
    KVPDDesk::setOpener(NULL);
}

INSTANTIATE_TEST_SUITE_P(Table, KvpdcoreUrl, ::testing::ValuesIn(URLS));

}  // namespace

namespace {

// Destroys the window from inside the creation event, while create is still running.
int __stdcall close_on_created(int hDlg, int ev, int) {
    if (ev == KVPD_EV_CREATED) DestroyWindow(KVPDEngine::windowOf(hDlg));
    return 0;
}

class KvpdcoreEngine : public KvpdcoreFixture {
protected:
    // Hides the fixture's heard(), which returns the list, so tests of this class ask about single
    // events.
    bool heard(int hDlg, int ev) { return count(hDlg, ev) > 0; }
};

TEST_F(KvpdcoreEngine, AWindowGoneDuringCreationLeavesNothing) {
    kvpd_hook out;
    ASSERT_EQ(KVPD_OK, KVPDEngine::addHook(close_on_created, &out));
    int id = -99;
    EXPECT_EQ(KVPD_ERR_FAIL, KVPDEngine::create(0, 0, NULL, NULL, "gone", "m.swf", &id));
    // The id keeps its starting value, which shows that a failed create doesn't write to its
    // output.
    EXPECT_EQ(-99, id);
    EXPECT_EQ(0, KVPDEngine::count());
}

TEST_F(KvpdcoreEngine, AMainDialogWithATooOldPlayerIsMadeAndClosesItself) {
    kvpd_set_player_check(too_old);
    int id = 0;
    // Creation succeeds and gives a valid id although the check refuses the dialog. The closing
    // comes later, from the loop, and the created event is never raised.
    ASSERT_EQ(KVPD_OK, KVPDEngine::create(0, KVPD_STYLE_MAIN, NULL, NULL, "old", "m.swf", &id));
    EXPECT_GT(id, 0);
    EXPECT_FALSE(heard(id, KVPD_EV_CREATED));
    const UINT_PTR timer = SetTimer(NULL, 0, 20, NULL);
    KVPDEngine::run(NULL, 2000, 0);  // ends on the quit its destruction posts
    KillTimer(NULL, timer);
    EXPECT_TRUE(heard(id, KVPD_EV_DESTROYED));
    EXPECT_EQ(NULL, KVPDEngine::find(id));
}

TEST_F(KvpdcoreEngine, OtherDialogsDoNotAskForTheVersion) {
    // This check refuses any dialog it is asked about, so the created event below shows that it
    // wasn't asked about this one.
    kvpd_set_player_check(too_old);
    int id = 0;
    ASSERT_EQ(KVPD_OK, KVPDEngine::create(0, KVPD_STYLE_APPWND, NULL, NULL, "other", "m.swf", &id));
    EXPECT_TRUE(heard(id, KVPD_EV_CREATED));
}

}  // namespace
