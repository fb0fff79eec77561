/*
 * Starts the engine for each test and records what its hook hears as pairs of dialog and event.
 * Tests make dialogs, pump the engine's loop and then query the shared list, which SetUp empties
 * once the hook is in place. TearDown shuts the engine down before it resets the replaced
 * functions.
 */
#include "kvpdcore_fixture.h"

#include "flash_dlg.h"

namespace {

std::vector<KvpdcoreHeard> s_heard;

int __stdcall hear(int hDlg, int ev, int) {
    s_heard.push_back({hDlg, ev});
    return 0;
}

}  // namespace

void KvpdcoreFixture::SetUp() {
    ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
    kvpd_hook out;
    ASSERT_EQ(KVPD_OK, KVPDEngine::addHook(hear, &out));
    s_heard.clear();
}

void KvpdcoreFixture::TearDown() {
    KVPDEngine::exit();
    kvpd_set_player_check(NULL);
    KVPDDialog::setPercentSource(NULL);
    TrayIcon::setNotifier(NULL);
    MSG msg;
    while (PeekMessage(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

std::vector<KvpdcoreHeard>& KvpdcoreFixture::heard() { return s_heard; }

int KvpdcoreFixture::count(int hDlg, int ev) {
    int n = 0;
    for (const KvpdcoreHeard& h : s_heard) n += h.hDlg == hDlg && h.ev == ev;
    return n;
}

int KvpdcoreFixture::afterDestroyed(int hDlg) {
    bool gone = false;
    int n = 0;
    for (const KvpdcoreHeard& h : s_heard) {
        if (h.hDlg != hDlg) continue;
        // Counted before the flag is set, so the destroyed event itself is left out: created,
        // destroyed, x gives 1. A second destroyed event would count.
        if (gone) ++n;
        if (h.ev == KVPD_EV_DESTROYED) gone = true;
    }
    return n;
}

KVPDDialog* KvpdcoreFixture::make(int style, const char* title) {
    int id = 0;
    EXPECT_EQ(KVPD_OK, KVPDEngine::create(0, style, NULL, NULL, title, "m.swf", &id));
    return KVPDEngine::find(id);
}

void KvpdcoreFixture::pump(unsigned ms) {
    const UINT_PTR timer = SetTimer(NULL, 0, 10, NULL);
    KVPDEngine::run(NULL, ms, 0);
    KillTimer(NULL, timer);
}
