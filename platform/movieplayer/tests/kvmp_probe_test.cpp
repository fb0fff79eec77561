// The test probe: a control in place names its probe on the top-level window
// around it; a variable that a rule set is read back through it by the window
// test helper, and nothing is left named once the control leaves.
#include <gtest/gtest.h>

#include <memory>

#include "kvmp_fixture.h"
#include "kvwin_movie.h"

namespace {

// The variable seen has a value from the start and got exists only after code 5. The bar between
// the parameters shows where one ends and the next begins.
const char kRecorder[] =
    "stage width=20 height=20\n"
    "var name=seen value=none\n"
    "on code=5\n"
    "  set var=got value=\"$(1)|$(2)\"\n"
    "end\n";

// A hidden top-level window with a child that is the control's site window.
class ProbeTest : public MovieTest {
protected:
    // Does not call the base version, because the host here has to be made with a rectangle and a
    // site window. OLE is therefore started here, and TearDown ends it.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KvmpProbeTestTop";
        // The result is not checked: from the second test in the process on, the class is already
        // registered, the call fails, and the windows are made from the existing class.
        RegisterClassA(&wc);
        // Without WS_VISIBLE the window stays hidden, and so does its child.
        top = CreateWindowA(wc.lpszClassName, "probe top", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                            wc.hInstance, nullptr);
        ASSERT_NE(top, nullptr);
        site_wnd = CreateWindowA(wc.lpszClassName, "probe site", WS_CHILD, 0, 0, 50, 50, top, nullptr,
                                 wc.hInstance, nullptr);
        ASSERT_NE(site_wnd, nullptr);
        IKvpMoviePlayer* c = kvmptest::create_through_dll();
        ASSERT_NE(c, nullptr);
        host.reset(new kvmptest::Host(c, RECT{0, 0, 50, 50}, site_wnd));
    }
    void TearDown() override {
        // The control goes first, while its windows still exist. Destroying the top window then
        // destroys the site window with it.
        host.reset();
        DestroyWindow(top);
        OleUninitialize();
    }

    HWND top = nullptr;
    HWND site_wnd = nullptr;
};

}  // namespace

TEST_F(ProbeTest, AVariableSetByARuleIsReadBackThroughTheTopLevelWindow) {
    play(kRecorder);
    EXPECT_NE(nullptr, GetPropA(top, KVPMOVIE_PROBE_PROP));
    EXPECT_EQ(nullptr, GetPropA(site_wnd, KVPMOVIE_PROBE_PROP)) << "only the top-level window names it";
    host->send("5,hello world,x");
    std::string value;
    ASSERT_TRUE(kvp_movie_var(top, "got", &value, 1000));
    EXPECT_EQ("hello world|x", value);
    ASSERT_TRUE(kvp_movie_var(top, "seen", &value, 1000));
    EXPECT_EQ("none", value);
    // The channel variable keeps the last received text whole, with its code.
    ASSERT_TRUE(kvp_movie_var(top, KVPMOVIE_CHANNEL, &value, 1000));
    EXPECT_EQ("5,hello world,x", value);
    // Filled beforehand, so that the empty result proves the answer was written and not merely
    // left alone.
    value = "left";
    ASSERT_TRUE(kvp_movie_var(top, "never_set", &value, 1000));
    EXPECT_EQ("", value) << "an unset variable reads empty";
}

TEST_F(ProbeTest, ReadingChangesNothingInTheMovie) {
    play(kRecorder);
    host->send("5,a,b");
    // Counted after the send, so that only events caused by the reads would change it.
    const size_t events = host->sink.events.size();
    std::string value;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kvp_movie_var(top, KVPMOVIE_CHANNEL, &value, 1000));
    EXPECT_EQ(host->var("got"), "a|b");
    // Reading the channel variable does not count as receiving its text again, so rule 5 is not
    // run.
    EXPECT_EQ(host->var(KVPMOVIE_CHANNEL), "5,a,b");
    EXPECT_EQ(events, host->sink.events.size()) << "no text went to the host";
}

TEST_F(ProbeTest, OtherRequestsAreRefused) {
    play(kRecorder);
    HWND probe = static_cast<HWND>(GetPropA(top, KVPMOVIE_PROBE_PROP));
    ASSERT_NE(nullptr, probe);
    const char name[] = "seen";
    COPYDATASTRUCT cds = {};
    cds.dwData = KVPMOVIE_PROBE_VALUE;
    // The length is carried beside the data, so the name goes without its terminating zero.
    cds.cbData = sizeof name - 1;
    cds.lpData = const_cast<char*>(name);
    EXPECT_EQ(FALSE, SendMessageA(probe, WM_COPYDATA, reinterpret_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&cds)));
    // The request code now fits, so the missing sender in wParam is the only thing changed from a
    // proper request.
    cds.dwData = KVPMOVIE_PROBE_GETVAR;
    EXPECT_EQ(FALSE, SendMessageA(probe, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)))
        << "no window to answer to";
}

TEST_F(ProbeTest, NoPropertyOnceTheControlLeavesOrOnAnotherWindow) {
    play(kRecorder);
    std::string value = "kept";
    EXPECT_FALSE(kvp_movie_var(site_wnd, "seen", &value, 200)) << "a window without the property";
    EXPECT_FALSE(kvp_movie_var(nullptr, "seen", &value, 200));
    // A failed read leaves the caller's string as it was, unlike an unset variable, which reads as
    // empty.
    EXPECT_EQ("kept", value);
    // The top window is still alive here, so the missing property shows that the control removed
    // it. TearDown's own reset then finds an empty pointer and does nothing.
    host.reset();
    EXPECT_EQ(nullptr, GetPropA(top, KVPMOVIE_PROBE_PROP)) << "taken away with the control";
    EXPECT_FALSE(kvp_movie_var(top, "seen", &value, 200));
}

TEST_F(ProbeTest, ALaterControlOnTheSameWindowIsNotUnnamedByAnEarlierOne) {
    play(kRecorder);
    IKvpMoviePlayer* second = kvmptest::create_through_dll();
    ASSERT_NE(second, nullptr);
    // Shares the site window with the first control, so both belong to the same top-level window
    // and its single property, which the later one takes over.
    std::unique_ptr<kvmptest::Host> later(new kvmptest::Host(second, RECT{0, 0, 50, 50}, site_wnd));
    HWND named = static_cast<HWND>(GetPropA(top, KVPMOVIE_PROBE_PROP));
    // A control may remove the property only while it still names its own probe; otherwise this
    // would cut off the second one.
    host.reset();
    EXPECT_EQ(named, GetPropA(top, KVPMOVIE_PROBE_PROP)) << "the earlier control leaves the later one's name";
    later.reset();
    EXPECT_EQ(nullptr, GetPropA(top, KVPMOVIE_PROBE_PROP));
}
