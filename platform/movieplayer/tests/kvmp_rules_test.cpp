// What a skin's rules need beyond plain actions: conditions on actions and on
// visibility, a rule on the press of a button, variables filled from an XML
// list, list refills that keep their selection, names made of values, running
// times and level meters.
#include <ctime>

#include "kvmp_fixture.h"

namespace {

// One row of the table: the variable "state" starts with the given text, an action carries cond as
// its "if", and runs says whether that action must take effect.
struct Cond {
    const char* name;
    const char* cond;
    const char* state;  // value of the variable "state"
    bool runs;
};

// Parameters in these rows come from the message the test sends, "5,9,b,<xml>": after the code 5,
// $(1) is "9" and 2 is "b". So "state=$(1)" holds for a state of 9, and "2=c" fails. A plain
// comparison takes the whole value (50 is not 5), | lists alternatives, a closing * matches a
// prefix and & joins tests that must all hold.
const Cond kConds[] = {
    {"set variable", "state", "5", true},
    {"zero is not set", "state", "0", false},
    {"empty is not set", "state", "", false},
    {"not set", "!state", "", true},
    {"not set fails on a value", "!state", "3", false},
    {"equal", "state=5", "5", true},
    {"equal fails", "state=5", "50", false},
    {"one of several", "state=3|5|7", "7", true},
    {"none of several", "state=3|5|7", "6", false},
    {"not equal", "state!=3|5", "6", true},
    {"not equal fails", "state!=3|5", "5", false},
    {"prefix", "state=calls.active.*", "calls.active.65541", true},
    {"prefix fails", "state=calls.active.*", "calls.dialed.1", false},
    {"compared with a parameter", "state=$(1)", "9", true},
    {"parameter compared", "2=b", "", true},
    {"parameter differs", "2=c", "", false},
    {"xml of the text", "xml:@kind=x", "", true},
    {"all tests hold", "state=5&2=b&!nothing", "5", true},
    {"one test fails", "state=5&2=c", "5", false},
};

class ActionCondition : public MovieTest, public ::testing::WithParamInterface<Cond> {};

// Builds a small skin around the row's condition and fires code 5 once. Both results are read back
// as variables: "ran" sits behind the condition, "after" has none.
TEST_P(ActionCondition, RunsTheActionOnlyWhileItHolds) {
    const Cond& c = GetParam();
    play(std::string("stage width=10 height=10\nvar name=state value=\"") + c.state +
         "\"\non code=5\n  set var=ran value=yes if=\"" + c.cond + "\"\n  set var=after value=yes\nend\n");
    // Stops when the control reports an error for the skin, so that a later mismatch speaks of the
    // condition and not of a skin that did not load.
    ASSERT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    host->send("5,9,b,<?xml version=\"1.0\"?><r kind=\"x\"/>");
    EXPECT_EQ(host->var("ran"), c.runs ? "yes" : "");
    EXPECT_EQ(host->var("after"), "yes");  // the next action runs in any case
}

// Test names may not hold blanks, so "not set" becomes "not_set". Two rows whose names differ just
// in punctuation would collide. The cast matters because isalnum is undefined for negative char
// values.
INSTANTIATE_TEST_SUITE_P(Table, ActionCondition, ::testing::ValuesIn(kConds), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

const char kWhite[] = "#FFFFFF";

}  // namespace

// Three boxes side by side share one variable, and their conditions are chosen so that exactly one
// box is lit for each state tried.
TEST_F(MovieTest, VisibilityShowsOneOfSeveralStates) {
    play(std::string("stage width=30 height=10 background=#000000\n") +
         "rect x=0 y=0 w=10 h=10 fill=" + kWhite + " visible=\"state=3\"\n" +
         "rect x=10 y=0 w=10 h=10 fill=" + kWhite + " visible=\"state=5|6\"\n" +
         "rect x=20 y=0 w=10 h=10 fill=" + kWhite + " visible=\"state!=3|5|6\"\n");
    // Without scaling a stage pixel is a bitmap pixel, which the pixel positions and click points
    // in these tests rely on.
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    // The last row has an empty state: it is none of 3, 5 and 6, so the negated condition lights
    // the third box.
    struct {
        const char* state;
        bool lit[3];
    } rows[] = {{"3", {true, false, false}}, {"6", {false, true, false}}, {"", {false, false, true}}};
    for (const auto& r : rows) {
        kvmptest::set_variable(host->control(), "state", r.state);
        std::vector<COLORREF> px = host->draw(30, 10, {0, 0, 30, 10});
        // Samples the middle of each box, row 5 and columns 5, 15 and 25. For i = 1 the index is 5
        // * 30 + 15 = 165.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(px[5 * 30 + 5 + 10 * i] == RGB(255, 255, 255), r.lit[i]) << "state " << r.state << " box " << i;
    }
}

TEST_F(MovieTest, HiddenButtonTakesNoClick) {
    play("stage width=20 height=20\nbutton id=b x=0 y=0 w=20 h=20 visible=\"state=5\"\n"
         "on click=b\n  send text=\"131\"\nend\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    // The same click is made before and after the state is set, so the silence of the first comes
    // from the hidden button and not from a point that misses it.
    host->click(10, 10);
    EXPECT_TRUE(host->sink.sent().empty());
    kvmptest::set_variable(host->control(), "state", "5");
    host->click(10, 10);
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"131"});
}

TEST_F(MovieTest, PressRunsWhenTheButtonGoesDownAndClickWhenItIsReleased) {
    play("stage width=20 height=20\nbutton id=title x=0 y=0 w=20 h=20\n"
         "on press=title\n  send text=\"334,$(dlg),1\"\nend\n"
         "on click=title\n  send text=\"clicked\"\nend\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    kvmptest::set_variable(host->control(), "dlg", "dialogs.65537");
    // Button down and up are sent one by one instead of through click(), so the sink can be
    // checked between them: the press text must be there before the release.
    host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(host->sink.sent(), std::vector<std::string>{"334,dialogs.65537,1"});
    host->message(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(host->sink.sent(), (std::vector<std::string>{"334,dialogs.65537,1", "clicked"}));
}

// Each oitem gives one variable: the prefix "t." plus its oiid attribute is the name, and its
// value child is the text. Parameter 2 decides whether the message is taken at all.
TEST_F(MovieTest, VarsFillsVariablesFromTheItemsOfTheText) {
    play("stage width=10 height=10\non code=2112\n"
         "  vars item=oitem name=oiid value=value prefix=t. if=\"2=texts\"\nend\n");
    host->send("2112,0,texts,languages.2177.strings,,<?xml version=\"1.0\"?><xObjEnt oid=\"languages.2177.strings\">"
               "<oitem oiid=\"2600\"><value>Call</value></oitem><oitem oiid=\"2601\"><value>Hang up</value></oitem>"
               "<oitem><value>no id</value></oitem></xObjEnt>");
    EXPECT_EQ(host->var("t.2600"), "Call");
    EXPECT_EQ(host->var("t.2601"), "Hang up");
    // The item without an oiid must not end up in a variable named by the bare prefix.
    EXPECT_EQ(host->var("t."), "");
    // Parameter 2 is "other" here, so the condition fails and the text stored before stays.
    host->send("2112,0,other,x,,<?xml version=\"1.0\"?><r><oitem oiid=\"2600\"><value>Other</value></oitem></r>");
    EXPECT_EQ(host->var("t.2600"), "Call");
}

namespace {

// Builds a code 9 message from pairs of call id and state. The number is "55" followed by the id,
// so {"1", "3"} gives call 1 in state 3 with number 551, and a test can tell from the number which
// row it got.
std::string calls_text(const std::vector<std::pair<const char*, const char*>>& calls) {
    std::string t = "9,<?xml version=\"1.0\"?><xObjEnt oid=\"calls.active\" otype=\"array\">";
    for (const auto& c : calls)
        t += std::string("<oitem oiid=\"") + c.first + "\" otype=\"call\"><state>" + c.second +
             "</state><source><fname>Ann</fname><number>55" + c.first + "</number></source></oitem>";
    return t + "</xObjEnt>";
}

}  // namespace

// Refills one list four times and follows the selection through the call.* variables. keep=oiid
// makes the id, not the row position, decide which row stays selected. Child elements inside a
// child are reached with a dot, as in source.number.
TEST_F(MovieTest, RowsThatKeepTheirSelectionAndNestedFields) {
    play("stage width=100 height=60\n"
         "list id=calls x=0 y=0 w=100 h=60 rowheight=20 select=call row=\"$(source.number) $(st.$(state))\"\n"
         "on code=9\n  rows list=calls item=oitem keep=oiid\nend\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    host->send(calls_text({{"1", "3"}, {"2", "5"}}));
    EXPECT_EQ(host->var("call.oiid"), "1");  // nothing was selected: the first row is
    EXPECT_EQ(host->var("call.source.number"), "551");
    EXPECT_EQ(host->var("call.source.fname"), "Ann");
    // Rows are 20 high, so y = 30 falls in the second row, 20 to 39.
    host->click(10, 30);
    EXPECT_EQ(host->var("call.oiid"), "2");
    host->send(calls_text({{"3", "3"}, {"2", "7"}}));
    EXPECT_EQ(host->var("call.oiid"), "2");  // the same call, at its new place
    EXPECT_EQ(host->var("call.state"), "7");
    // The index counts from 0: call 2 is the second row.
    EXPECT_EQ(host->var("call.index"), "1");
    // The selected call is gone from this list, so the selection falls back to the first row.
    host->send(calls_text({{"3", "3"}}));
    EXPECT_EQ(host->var("call.oiid"), "3");
    // An empty list must clear the selection's variables, or a skin would go on showing a call
    // that has ended.
    host->send(calls_text({}));
    EXPECT_EQ(host->var("call.oiid"), "");
    EXPECT_EQ(host->var("call.state"), "");
    EXPECT_EQ(host->var("call.index"), "");
}

// The inner $(2) is replaced first, and its result completes the outer name: 5 makes st.5, which
// gives "Talking". A name without a value gives empty text, so 4 leaves just " (4)".
TEST_F(MovieTest, NamesMadeOfValues) {
    play("stage width=10 height=10\nvar name=st.5 value=Talking\nvar name=st.7 value=\"On hold\"\n"
         "on code=2177\n  set var=shown value=\"$(st.$(2)) ($(2))\"\nend\n");
    host->send("2177,calls.active.1,5");
    EXPECT_EQ(host->var("shown"), "Talking (5)");
    host->send("2177,calls.active.1,7");
    EXPECT_EQ(host->var("shown"), "On hold (7)");
    host->send("2177,calls.active.1,4");
    EXPECT_EQ(host->var("shown"), " (4)");
}

TEST_F(MovieTest, RunningTimeCountsFromTheMomentAfterTheEpoch) {
    // Must equal the epoch in the stage line below, since the message carries seconds counted from
    // there.
    const long long epoch = 1149000000;
    // The order of the two actions matters: "since" has to be stored before "shown" is worked out
    // from it.
    play("stage width=60 height=20 epoch=1149000000\nlabel x=0 y=0 w=60 h=20 text=\"$(elapsed:since)\"\n"
         "on code=5\n  set var=since value=\"$(1)\"\n  set var=shown value=\"$(elapsed:since)\"\nend\n");
    ASSERT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    // A start 65 seconds ago reads 1:05. The check also takes 1:06, because the clock may tick
    // between this line and the control's own reading.
    long long since = (long long)std::time(nullptr) - epoch - 65;
    host->send("5," + std::to_string(since));
    std::string shown = host->var("shown");
    EXPECT_TRUE(shown == "1:05" || shown == "1:06") << shown;
    // A start of 0 counts as no start and gives empty text instead of the time since the epoch.
    host->send("5,0");
    EXPECT_EQ(host->var("shown"), "");
}

TEST_F(MovieTest, ShownRunningTimeIsDrawnAgainEverySecond) {
    play("stage width=60 height=20 epoch=1149000000\n"
         "label x=0 y=0 w=60 h=20 text=\"$(elapsed:since)\" visible=since\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    host->draw(60, 20, {0, 0, 60, 20});  // hidden: no running time shown
    int before = host->site.invalidations;
    // A predicate that never holds turns pump_until into a plain wait that still dispatches
    // messages, timers among them. 1300 ms is longer than one full tick of a second.
    kvmptest::pump_until([] { return false; }, 1300);
    EXPECT_EQ(host->site.invalidations, before);
    kvmptest::set_variable(host->control(), "since", std::to_string((long long)std::time(nullptr) - 1149000000));
    host->draw(60, 20, {0, 0, 60, 20});
    // The count is taken after the variable was set and drawn, so invalidations up to here are
    // left out. Two more within 3.5 seconds show that the redraw repeats and does not happen just
    // once.
    before = host->site.invalidations;
    EXPECT_TRUE(kvmptest::pump_until([&] { return host->site.invalidations >= before + 2; }, 3500));
    // Clearing the variable hides the label again, and the redraws must stop with it.
    kvmptest::set_variable(host->control(), "since", "");
    host->draw(60, 20, {0, 0, 60, 20});
    before = host->site.invalidations;
    kvmptest::pump_until([] { return false; }, 1300);
    EXPECT_EQ(host->site.invalidations, before);
}

// Two meters follow one variable with different ranges. The first names no range and 30 fills 30
// of its 100 pixels; the second runs from 0 to 10, so the same 30 lies beyond its end.
TEST_F(MovieTest, MeterFillsItsShareOfTheTrack) {
    play("stage width=100 height=20 background=#000000\n"
         "meter x=0 y=0 w=100 h=10 var=level fill=#404040 color=#00FF00\n"
         "meter x=0 y=10 w=10 h=10 var=level min=0 max=10 color=#FF0000\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    kvmptest::set_variable(host->control(), "level", "30");
    std::vector<COLORREF> px = host->draw(100, 20, {0, 0, 100, 20});
    EXPECT_EQ(px[5 * 100 + 10], RGB(0, 255, 0));
    // Columns 28 and 32 lie on either side of the edge at 30, with a little room for rounding.
    EXPECT_EQ(px[5 * 100 + 28], RGB(0, 255, 0));
    EXPECT_EQ(px[5 * 100 + 32], RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(px[15 * 100 + 5], RGB(255, 0, 0));  // above its maximum: full
    // A value below the minimum leaves both tracks empty. The second meter has no fill, so the
    // black stage shows through.
    kvmptest::set_variable(host->control(), "level", "-5");
    px = host->draw(100, 20, {0, 0, 100, 20});
    EXPECT_EQ(px[5 * 100 + 1], RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(px[15 * 100 + 5], RGB(0, 0, 0));
}

// The name after "if" is put together from both parameters: "0" and "3" give answerable.03, which
// is set, while "1" and "3" give answerable.13, which is not. The action is then skipped and "ok"
// keeps 03.
TEST_F(MovieTest, ConditionNamesMadeOfValues) {
    play("stage width=10 height=10\nvar name=answerable.03 value=1\n"
         "on code=5\n  set var=ok value=\"$(1)$(2)\" if=\"answerable.$(1)$(2)\"\nend\n");
    host->send("5,0,3");
    EXPECT_EQ(host->var("ok"), "03");
    host->send("5,1,3");
    EXPECT_EQ(host->var("ok"), "03");  // an outgoing call that rings: not answerable
}

TEST_F(MovieTest, TextsForXmlAreEscapedAndRowsKeepTheirOwnText) {
    play("stage width=10 height=10\nlist id=l x=0 y=0 w=10 h=10 select=s\n"
         "on code=5\n  send text=\"67,a,<?xml version='1.0'?><x n='$(xmltext:name)'/>\"\n"
         "  rows list=l item=oitem keep=oiid\nend\n");
    // Holds all five characters that XML reserves, so each must come out as its entity in the sent
    // text.
    kvmptest::set_variable(host->control(), "name", "A&B <\"x'>");
    host->send("5,<?xml version=\"1.0\"?><r><oitem oiid=\"1\">voip.codecs.3</oitem></r>");
    EXPECT_EQ(host->sink.sent(),
              std::vector<std::string>{"67,a,<?xml version='1.0'?><x n='A&amp;B &lt;&quot;x&apos;&gt;'/>"});
    // An item with plain text and no child elements offers that text as the field "value" of the
    // selected row.
    EXPECT_EQ(host->var("s.value"), "voip.codecs.3");
}

TEST_F(MovieTest, MaskedFieldShowsStarsWhateverItHolds) {
    play("stage width=100 height=20 background=#000000\n"
         "field id=f x=0 y=0 w=100 h=20 var=pw mask=yes color=#FFFFFF\n");
    host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    // Counts the bitmap columns that hold at least one pixel that is not black, as a measure of
    // how wide the drawn text is.
    auto lit_columns = [&](const char* text) {
        kvmptest::set_variable(host->control(), "pw", text);
        std::vector<COLORREF> px = host->draw(100, 20, {0, 0, 100, 20});
        int n = 0;
        for (int x = 0; x < 100; ++x) {
            bool lit = false;
            for (int y = 0; y < 20; ++y) lit |= px[y * 100 + x] != RGB(0, 0, 0);
            n += lit;
        }
        return n;
    };
    // In a proportional font "iiii" is much narrower than "WWWW". Equal counts mean that both were
    // drawn as the same four signs.
    int thin = lit_columns("iiii"), wide = lit_columns("WWWW");
    // Without this check a field that draws nothing would pass, with 0 equal to 0.
    EXPECT_GT(thin, 0);
    EXPECT_EQ(thin, wide);
    // The mask changes the drawing alone; the variable still holds the real text.
    EXPECT_EQ(host->var("pw"), "WWWW");
}
