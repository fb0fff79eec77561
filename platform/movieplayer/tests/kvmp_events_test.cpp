// Events through advised sinks: load progress and ready states, FSCommand,
// FlashCall, and sinks that change the list or call back during a fire.
#include "kvmp_fixture.h"

using kvmptest::Event;

namespace {

// Rule 5 answers with the first two parameters, rule 7 raises a FlashCall, and rule 8 sends a text
// that itself starts with code 8, which lets a sink keep the exchange going by answering with "8".
const char kEcho[] =
    "stage width=20 height=20\n"
    "on code=5\n"
    "  send text=\"6,$(1),$(2)\"\n"
    "end\n"
    "on code=7\n"
    "  call text=\"<invoke name=\\\"ping\\\"/>\"\n"
    "end\n"
    "on code=8\n"
    "  send text=\"8,again\"\n"
    "end\n";

// Keeps the order in which the events were fired, which the progress and ready state checks rely
// on.
std::vector<Event> of(const std::vector<Event>& all, DISPID id) {
    std::vector<Event> out;
    for (const Event& e : all)
        if (e.id == id) out.push_back(e);
    return out;
}

// The caller owns the returned reference and must Release it. The container is let go here, since
// the connection point holds its own count.
IConnectionPoint* events_point(IKvpMoviePlayer* c) {
    IConnectionPointContainer* cpc = nullptr;
    c->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    IConnectionPoint* p = nullptr;
    cpc->FindConnectionPoint(DIID_KvpMoviePlayerEvents, &p);
    cpc->Release();
    return p;
}

}  // namespace

TEST_F(MovieTest, LoadReturnsAtOnceAndReportsProgressThenReadyStates) {
    std::string big = "stage width=20 height=20\n";
    while (big.size() < 100000) big += "# filler line to make the file take several pieces\n";
    std::string path = dir.file("big.kvm");
    kvtest::write_file(path, big);
    // With a length of -1 the returned count includes the terminating zero. It is taken off
    // because SysAllocStringLen adds room for a terminator of its own.
    BSTR b = SysAllocStringLen(nullptr, MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0) - 1);
    // The + 1 lets the conversion write its terminator into that extra room; without it the buffer
    // would be one character too short and the call would fail.
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, b, (int)SysStringLen(b) + 1);
    // LoadMovie is called directly, not through play(), so that the state can be looked at before
    // any message is pumped.
    ASSERT_EQ(host->control()->LoadMovie(0, b), S_OK);
    SysFreeString(b);
    long percent = -1;
    host->control()->PercentLoaded(&percent);
    EXPECT_EQ(percent, 0);  // nothing read before the message loop runs
    // The load moves on only while messages are pumped, so the percentage is polled from inside
    // the pump.
    ASSERT_TRUE(kvmptest::pump_until([&] {
        host->control()->PercentLoaded(&percent);
        return percent == 100;
    }));
    std::vector<Event> progress = of(host->sink.events, KVPMOVIE_DISPID_PROGRESS);
    ASSERT_GE(progress.size(), 3u);
    // Strictly greater: a step that does not raise the percentage must not be reported again.
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].number, progress[i - 1].number);
    EXPECT_EQ(progress.back().number, 100);
    std::vector<Event> states = of(host->sink.events, KVPMOVIE_DISPID_READYSTATECHANGE);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].number, KVPMOVIE_STATE_LOADING);
    EXPECT_EQ(states[1].number, KVPMOVIE_STATE_INTERACTIVE);
    EXPECT_EQ(states[2].number, KVPMOVIE_STATE_COMPLETE);
    // The ready states come after the last progress.
    EXPECT_EQ(host->sink.events.back().id, KVPMOVIE_DISPID_READYSTATECHANGE);
    long state = 0;
    host->control()->get_ReadyState(&state);
    EXPECT_EQ(state, KVPMOVIE_STATE_COMPLETE);
}

TEST_F(MovieTest, LoadOfAnotherLayerIsRefused) {
    BSTR b = SysAllocString(L"x.kvm");
    EXPECT_EQ(host->control()->LoadMovie(1, b), E_INVALIDARG);
    SysFreeString(b);
}

TEST_F(MovieTest, FSCommandCarriesCommandThenArguments) {
    play(kEcho);
    host->send("5,a,b");
    std::vector<Event> fs = of(host->sink.events, KVPMOVIE_DISPID_FSCOMMAND);
    ASSERT_EQ(fs.size(), 1u);
    ASSERT_EQ(fs[0].texts.size(), 2u);
    EXPECT_EQ(fs[0].texts[0], "kvpdmsg");
    // The rule's $(1) and $(2) are the fields after the code, so "5,a,b" comes back as "6,a,b".
    EXPECT_EQ(fs[0].texts[1], "6,a,b");
}

TEST_F(MovieTest, FlashCallCarriesTheRequest) {
    play(kEcho);
    host->send("7");
    std::vector<Event> calls = of(host->sink.events, KVPMOVIE_DISPID_FLASHCALL);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts, std::vector<std::string>{"<invoke name=\"ping\"/>"});
}

TEST_F(MovieTest, TextsCrossAsAnsiOfExactLength) {
    play(kEcho);
    // A hex escape runs on as long as hex digits follow. It ends here at "t" and at the comma; a
    // letter from a to f in their place would be swallowed into the escape.
    std::string accented = "5,\xE9t\xE9,x";  // two characters of the ANSI code page
    host->send(accented);
    ASSERT_EQ(host->sink.sent().size(), 1u);
    // The bytes must come back unchanged after the way through wide strings; a UTF-8 conversion
    // would turn each accented character into two bytes.
    EXPECT_EQ(host->sink.sent()[0], "6,\xE9t\xE9,x");
    EXPECT_EQ(host->var("kvpdmsg"), accented);
}

TEST_F(MovieTest, SinkThatUnadvisesItselfDuringAFireLeavesTheOthers) {
    play(kEcho);
    IConnectionPoint* p = events_point(host->control());
    kvmptest::Sink first, second;
    DWORD c1 = 0, c2 = 0;
    ASSERT_EQ(p->Advise(&first, &c1), S_OK);
    ASSERT_EQ(p->Advise(&second, &c2), S_OK);
    // Runs in the middle of the fire and captures c1 by reference, so it sees the cookie that
    // Advise filled in. The sink gets "5,x", leaves, and misses "5,y", while the other two sinks
    // get both.
    first.on_event = [&](const Event&) { p->Unadvise(c1); };
    host->send("5,x");
    host->send("5,y");
    EXPECT_EQ(first.sent().size(), 1u);
    EXPECT_EQ(second.sent().size(), 2u);
    EXPECT_EQ(host->sink.sent().size(), 2u);
    // The cookie was used up inside the fire, so a second Unadvise has nothing to remove.
    EXPECT_EQ(p->Unadvise(c1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(p->Unadvise(c2), S_OK);
    p->Release();
    // The sinks live on the stack. A count of one shows that the control kept no reference to them
    // that would outlive this function.
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(second.refs, 1u);
}

TEST_F(MovieTest, SinkThatUnadvisesAnotherDuringAFireSkipsIt) {
    play(kEcho);
    IConnectionPoint* p = events_point(host->control());
    kvmptest::Sink first, second;
    DWORD c1 = 0, c2 = 0;
    p->Advise(&first, &c1);
    p->Advise(&second, &c2);
    // The first sink was advised earlier and is called earlier, so the second is removed before
    // its turn in the same fire. It must not be called from a list copied when the fire began.
    first.on_event = [&](const Event&) { p->Unadvise(c2); };
    host->send("5,x");
    EXPECT_EQ(first.sent().size(), 1u);
    EXPECT_TRUE(second.sent().empty());
    p->Unadvise(c1);
    p->Release();
}

TEST_F(MovieTest, SinkThatSetsVariablesDuringAFireIsServed) {
    play(kEcho);
    int answers = 0;
    host->sink.on_event = [&](const Event& e) {
        // The counter lets only the first FSCommand answer; without it each answer would bring on
        // the next. The inner text is sent while the fire for the outer one is still running.
        if (e.id == KVPMOVIE_DISPID_FSCOMMAND && answers++ == 0) host->send("5,inner");
    };
    host->send("5,outer");
    // "5,outer" has a single parameter, so $(2) is empty and the trailing comma stays.
    EXPECT_EQ(host->sink.sent(), (std::vector<std::string>{"6,outer,", "6,inner,"}));
}

TEST_F(MovieTest, MovieAndHostAnsweringEachOtherForeverStop) {
    play(kEcho);
    host->sink.on_event = [&](const Event& e) {
        // Every answer makes rule 8 send again, so this exchange has no end of its own and the
        // control has to cut it off.
        if (e.id == KVPMOVIE_DISPID_FSCOMMAND) host->send("8");
    };
    host->send("8");
    // More than one text shows that nested answers are served at all; the upper bound shows that
    // they stop. The exact depth is left open.
    EXPECT_GT(host->sink.sent().size(), 1u);
    EXPECT_LE(host->sink.sent().size(), 20u);
}

TEST_F(MovieTest, AdviseOfNothingIsRefused) {
    IConnectionPoint* p = events_point(host->control());
    // Starts at a value other than zero, so the check below proves that a refused Advise clears
    // the cookie.
    DWORD cookie = 7;
    EXPECT_EQ(p->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(cookie, 0u);
    IID iid;
    p->GetConnectionInterface(&iid);
    EXPECT_TRUE(iid == DIID_KvpMoviePlayerEvents);
    p->Release();
    IConnectionPointContainer* cpc = nullptr;
    host->control()->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc));
    IConnectionPoint* none = nullptr;
    EXPECT_EQ(cpc->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
    cpc->Release();
}
