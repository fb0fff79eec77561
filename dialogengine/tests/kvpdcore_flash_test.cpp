// The dialog's delivery to the movie player, seen through the library's probe:
// deferred mouse moves, the rate and coalesced updates.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpdfw_flash.h"
#include "kvpdfw_impl.h"
#include <olectl.h>

namespace {

struct Offered {
    UINT msg;
    LPARAM lp;
};

// Both lists are shared by the tests, so SetUp empties them, and tests empty them again after the
// start-up traffic has been pumped through.
std::vector<Offered> s_offered;
std::vector<HWND> s_updated;

void record_offer(HWND, UINT msg, WPARAM, LPARAM lp) { s_offered.push_back(Offered{msg, lp}); }
void record_update(HWND dialog) { s_updated.push_back(dialog); }

// The library is given the address of this structure, so it has to exist for as long as the probe
// is set.
const KVPDFlashProbe PROBE = {record_offer, record_update};

int count_of(UINT msg) {
    int n = 0;
    for (const Offered& o : s_offered) n += o.msg == msg;
    return n;
}

class FlashCore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(KVPD_OK, KVPDEngine::init(50));
        kvpd_set_flash_probe(&PROBE);
        s_offered.clear();
        s_updated.clear();
    }
    void TearDown() override {
        KVPDEngine::exit();
        // Removed only after exit, so messages delivered during the shutdown still go to the
        // recorders.
        kvpd_set_flash_probe(NULL);
        MSG m;
        while (PeekMessage(&m, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // ASSERT macros need a function that returns void, so this one uses EXPECT and may return
    // NULL. That is why each test asserts the pointer again before using it.
    FlashDialog* open(int style) {
        int id = 0;
        const std::string movie = std::string(KVPD_MOVIE_DIR) + "keyhole.kvm";
        EXPECT_EQ(KVPD_OK, KVPDEngine::create(0, style, NULL, NULL, "flash core", movie.c_str(), &id));
        FlashDialog* d = dynamic_cast<FlashDialog*>(KVPDEngine::find(id));
        EXPECT_NE(nullptr, d);
        return d;
    }
    static void pump(unsigned ms) {
        const UINT_PTR timer = SetTimer(NULL, 0, 10, NULL);
        KVPDEngine::run(NULL, ms, 0);
        KillTimer(NULL, timer);
    }
};

}  // namespace

TEST_F(FlashCore, ABurstOfMouseMovesReachesThePlayerAsTheLastOne) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    ASSERT_NE(nullptr, d->host());
    pump(200);
    s_offered.clear();
    // The moves carry (1,2), (2,4) and so on up to (50,100). They are posted, so they all wait in
    // the queue before pump begins, and only the last position may come through.
    for (int i = 1; i <= 50; ++i) PostMessage(d->host(), WM_MOUSEMOVE, 0, MAKELPARAM(i, 2 * i));
    pump(300);
    ASSERT_EQ(1, count_of(WM_MOUSEMOVE));
    for (const Offered& o : s_offered)
        if (o.msg == WM_MOUSEMOVE) EXPECT_EQ(MAKELPARAM(50, 100), o.lp);
}

TEST_F(FlashCore, MouseMovesWaitForTheRateTimer) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    d->setMaxFps(5);  // 150 ms
    pump(200);
    s_offered.clear();
    // SendMessage runs the window procedure before it returns, so a count of 0 right after it
    // means the move was held back and not merely left in the queue.
    SendMessage(d->host(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    EXPECT_EQ(0, count_of(WM_MOUSEMOVE)) << "not at once";
    // 400 ms spans more than two periods of 150 ms, so a count of 1 also shows that the held move
    // isn't delivered again on the next tick.
    pump(400);
    EXPECT_EQ(1, count_of(WM_MOUSEMOVE));
}

TEST_F(FlashCore, WhileDraggingMouseMovesGoThroughAtOnce) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    pump(100);
    d->setDrag(1);
    s_offered.clear();
    SendMessage(d->host(), WM_MOUSEMOVE, 0, MAKELPARAM(3, 4));
    // Checked without a pump, so the move must have been passed on within SendMessage and not by
    // the timer.
    EXPECT_EQ(1, count_of(WM_MOUSEMOVE));
}

TEST_F(FlashCore, TheRateIsClampedToFiveAndAHundred) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(16, d->maxFps());
    EXPECT_EQ(46u, d->ratePeriod());
    // The expected periods agree with 750 / fps rounded down: 750 / 16 = 46, 750 / 100 = 7 and 750
    // / 20 = 37. Rates of 1 and -3 are both stored as 5, which gives 150.
    struct {
        int fps, stored;
        unsigned period;
    } cases[] = {{1, 5, 150}, {1000, 100, 7}, {20, 20, 37}, {-3, 5, 150}};
    for (const auto& c : cases) {
        d->setMaxFps(c.fps);
        EXPECT_EQ(c.stored, d->maxFps()) << c.fps;
        EXPECT_EQ(c.period, d->ratePeriod()) << c.fps;
    }
}

TEST_F(FlashCore, TwoUpdateRequestsOfAVisibleDialogGiveOneUpdate) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    ShowWindow(d->window(), SW_SHOWNOACTIVATE);
    pump(200);
    // Drops the update caused by showing the window, so only the two requests below are counted.
    s_updated.clear();
    d->update(true);
    d->update(true);
    pump(200);
    EXPECT_EQ(1u, s_updated.size());
}

TEST_F(FlashCore, AHiddenDialogUpdatesWhenItIsShown) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    pump(100);
    EXPECT_TRUE(s_updated.empty()) << "the first update waits for the show";
    ShowWindow(d->window(), SW_SHOWNOACTIVATE);
    pump(100);
    EXPECT_EQ(1u, s_updated.size());
}

TEST_F(FlashCore, ARightClickIsKeptFromThePlayer) {
    FlashDialog* d = open(0);
    ASSERT_NE(nullptr, d);
    pump(100);
    s_offered.clear();
    // The result 0 and the empty record together show that the host answers the click itself.
    EXPECT_EQ(0, SendMessage(d->host(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5)));
    EXPECT_EQ(0, count_of(WM_RBUTTONDOWN));
}

namespace {

HWND make_host(const char* text) {
    return CreateWindowExA(0, KVPD_AXHOST_CLASS, text, WS_POPUP, 0, 0, 40, 30, NULL, NULL, KVPDEngine::module(),
                           NULL);
}

}  // namespace

TEST_F(FlashCore, TheHostWindowIsNotMadeWithoutItsControl) {
    ASSERT_TRUE(kvpd_axhost_register());
    // Four kinds of bad window text: empty, not a class id at all, a well-formed id that is
    // expected to have no control, and an id whose last group has 11 digits where 12 are needed.
    const char* bad[] = {"", "not a class id", "{00000000-0000-0000-0000-000000000001}",
                         "{3853CCF3-62B8-4DB7-8C51-7536CE2F379}"};
    for (const char* text : bad) {
        HWND w = make_host(text);
        EXPECT_EQ(nullptr, w) << text;
        // A window made against expectation is destroyed here, so it doesn't live on into later
        // tests.
        if (w) DestroyWindow(w);
    }
}

TEST_F(FlashCore, TheHostIsTheControlsWindowlessSiteWithAnAmbientBackColour) {
    ASSERT_TRUE(kvpd_axhost_register());
    HWND w = make_host(KVPMOVIE_CLSID_TEXT);
    ASSERT_NE(nullptr, w);
    KVPDCom<IOleObject> ole;
    ASSERT_TRUE(kvpd_axhost_control(w, IID_IOleObject, ole.out()));
    KVPDCom<IOleClientSite> site;
    ASSERT_EQ(S_OK, ole->GetClientSite(reinterpret_cast<IOleClientSite**>(site.out())));
    KVPDCom<IOleInPlaceSiteWindowless> windowless;
    ASSERT_EQ(S_OK, site->QueryInterface(IID_IOleInPlaceSiteWindowless, windowless.out()));
    EXPECT_EQ(S_OK, windowless->CanWindowlessActivate());
    HWND site_window = NULL;
    EXPECT_EQ(S_OK, windowless->GetWindow(&site_window));
    EXPECT_EQ(w, site_window);

    kvpd_axhost_set_ambient_back(w, RGB(1, 2, 3));
    KVPDCom<IDispatch> ambient;
    ASSERT_EQ(S_OK, site->QueryInterface(IID_IDispatch, ambient.out()));
    DISPPARAMS none = {NULL, NULL, 0, 0};
    VARIANT v;
    VariantInit(&v);
    ASSERT_EQ(S_OK, ambient->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, NULL,
                                    NULL));
    EXPECT_EQ(VT_I4, v.vt);
    // RGB puts red in the lowest byte, so the expected value is 0x00030201.
    EXPECT_EQ(static_cast<LONG>(RGB(1, 2, 3)), v.lVal);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              ambient->Invoke(DISPID_AMBIENT_USERMODE, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &v, NULL, NULL));
    // Every interface obtained from the host or its control is released before the window that
    // hosts them goes away.
    site.reset();
    windowless.reset();
    ambient.reset();
    ole.reset();
    DestroyWindow(w);
    // The handle no longer names a window, and the lookup must report that by returning false.
    EXPECT_FALSE(kvpd_axhost_control(w, IID_IOleObject, ole.out()));
}
