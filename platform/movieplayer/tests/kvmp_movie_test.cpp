// Movie files that cannot be played: each still reaches 100 % and reports its
// line and reason; the error scene is drawn in their place.
#include "kvmp_fixture.h"

struct Bad {
    // Also becomes the test's name, with an underscore for each character that is not a letter or
    // digit. The results must differ from one another, since gtest does not accept two cases of
    // the same name.
    const char* name;
    const char* text;
    // Counted from 1; 0 when there is no line to point at, as for the empty file.
    int line;
    const char* reason;  // part of the reported reason
};

const Bad kBad[] = {
    {"empty file", "", 0, "no \"stage\" line"},
    {"no stage first", "label x=0 y=0 w=1 h=1\n", 1, "first statement must be \"stage\""},
    {"unknown statement", "stage width=10 height=10\nsprite x=1\n", 2, "unknown statement \"sprite\""},
    {"unknown attribute", "stage width=10 height=10\nrect x=0 y=0 w=1 h=1 colour=#FFFFFF\n", 2,
     "unknown attribute \"colour\""},
    {"missing attribute", "stage width=10 height=10\nrect x=0 y=0 w=1\n", 2, "missing attribute \"h\""},
    {"bad number", "stage width=ten height=10\n", 1, "\"width\" is not a number"},
    {"number out of range", "stage width=0 height=10\n", 1, "\"width\" out of range"},
    {"bad colour", "stage width=10 height=10 background=red\n", 1, "not a colour"},
    {"unterminated string", "stage width=10 height=10\nlabel x=0 y=0 w=1 h=1 text=\"open\n", 2, "unterminated string"},
    {"word without value", "stage width=10 height=10 big\n", 1, "expected name=value"},
    {"second stage", "stage width=10 height=10\n\nstage width=5 height=5\n", 3, "second \"stage\""},
    {"duplicate id", "stage width=10 height=10\nbutton id=b x=0 y=0 w=1 h=1\nbutton id=b x=0 y=0 w=1 h=1\n", 3,
     "id \"b\" used twice"},
    {"button without id", "stage width=10 height=10\nbutton x=0 y=0 w=1 h=1\n", 2, "missing attribute \"id\""},
    {"unknown font", "stage width=10 height=10\nlabel x=0 y=0 w=1 h=1 font=huge\n", 2, "unknown font \"huge\""},
    {"on without end", "stage width=10 height=10\non code=5\n  send text=\"x\"\n", 2, "\"on\" without \"end\""},
    {"end without on", "stage width=10 height=10\nend\n", 2, "\"end\" without \"on\""},
    {"unknown action", "stage width=10 height=10\non code=5\n  jump text=\"x\"\nend\n", 3, "unknown action \"jump\""},
    {"click of no button", "stage width=10 height=10\non click=nothing\nend\n", 2, "names no such element"},
    {"rows of no list", "stage width=10 height=10\non code=9\n  rows list=calls item=call\nend\n", 3,
     "names no such element"},
    {"image outside the folder", "stage width=10 height=10\nimage x=0 y=0 w=1 h=1 file=..\\secret.bmp\n", 2,
     "must be a file of the movie's folder"},
    {"image with a drive", "stage width=10 height=10\nimage x=0 y=0 w=1 h=1 file=C:\\x.bmp\n", 2,
     "must be a file of the movie's folder"},
    {"missing image", "stage width=10 height=10\nimage x=0 y=0 w=1 h=1 file=none.bmp\n", 2, "cannot read image"},
    {"slider without range", "stage width=10 height=10\nslider id=s x=0 y=0 w=9 h=2 var=v min=5 max=5\n", 2,
     "\"max\" must be above \"min\""},
    {"bad condition", "stage width=10 height=10\non code=5\n  set var=a if=\"=5\"\nend\n", 3, "bad condition"},
    {"empty test", "stage width=10 height=10\non code=5\n  set var=a if=\"a&\"\nend\n", 3, "bad condition"},
    {"bad visibility", "stage width=10 height=10\nrect x=0 y=0 w=1 h=1 visible=\"!a=5\"\n", 2, "bad condition"},
    {"press of no button", "stage width=10 height=10\nlabel id=t x=0 y=0 w=1 h=1\non press=t\nend\n", 3,
     "names no such element"},
    {"meter without range", "stage width=10 height=10\nmeter x=0 y=0 w=9 h=2 var=v min=5 max=1\n", 2,
     "\"max\" must be above \"min\""},
    {"vars without value", "stage width=10 height=10\non code=5\n  vars item=i name=n\nend\n", 3,
     "missing attribute \"value\""},
    {"bad flag", "stage width=10 height=10\nfield id=f x=0 y=0 w=9 h=2 var=v number=maybe\n", 2, "yes or no"},
};

// Joins the fixture with the table: every entry runs as a test of its own, with a new control and
// a new folder.
class BadMovie : public MovieTest, public ::testing::WithParamInterface<Bad> {};

TEST_P(BadMovie, ReachesLoadedWithItsLineAndReason) {
    const Bad& b = GetParam();
    // play() itself expects the load to succeed: a movie that cannot be played is not a failed
    // load, and its error is told only through the variables.
    play(b.text);
    long percent = 0;
    host->control()->PercentLoaded(&percent);
    // A host that waits for 100 % must not wait forever because of a bad file.
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERRORLINE), std::to_string(b.line));
    std::string error = host->var(KVPMOVIE_VAR_ERROR);
    // Holds for the empty file as well, whose message starts with "line" although its number is 0.
    EXPECT_EQ(error.compare(0, 5, "line "), 0) << error;
    // Only a part is looked for, so the wording around it may change without breaking the table.
    // The whole message is printed when a check fails.
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Table, BadMovie, ::testing::ValuesIn(kBad), [](const auto& info) {
    std::string n;
    // The cast is needed because isalnum is undefined for negative values, which a plain char may
    // hold. "no stage first" becomes no_stage_first.
    for (const char* p = info.param.name; *p; ++p) n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

TEST_F(MovieTest, MissingMovieFileReachesLoadedWithTheErrorScene) {
    // The load is reported as done even though the file does not exist. The line is 0 because no
    // line was ever read.
    ASSERT_TRUE(host->load(dir.file("absent.kvm")));
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERRORLINE), "0");
    EXPECT_NE(host->var(KVPMOVIE_VAR_ERROR).find("cannot open movie file"), std::string::npos);
    std::vector<COLORREF> px = host->draw(240, 120, {0, 0, 240, 120});
    // The point x=230, y=110 lies near the bottom right corner, where the error scene shows its
    // dark red.
    EXPECT_EQ(px[110 * 240 + 230], RGB(0x60, 0x10, 0x10));
}

TEST_F(MovieTest, NetworkMovieIsNotFetched) {
    // The top-level name "invalid" is reserved and never resolves, so the test needs no network.
    // The reason checked below shows that the address was refused for its kind, and not after a
    // failed connection.
    ASSERT_TRUE(host->load("http://example.invalid/m.kvm"));
    EXPECT_NE(host->var(KVPMOVIE_VAR_ERROR).find("only movie files on this computer"), std::string::npos);
}

TEST_F(MovieTest, GoodMovieAfterABadOneClearsTheError) {
    // The height is missing, which is enough to set both error variables.
    play("stage width=10\n");
    EXPECT_FALSE(host->var(KVPMOVIE_VAR_ERROR).empty());
    play("stage width=10 height=10\n", "good.kvm");
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    // Empty and not "0": the line is cleared together with the message, so 0 still means an error
    // without a line.
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERRORLINE), "");
}

TEST_F(MovieTest, ErrorVariablesCannotBeSetByTheHost) {
    // These variables are the control's own report; a host that could write them could no longer
    // tell a real error from its own text.
    EXPECT_EQ(kvmptest::set_variable(host->control(), KVPMOVIE_VAR_ERROR, "fake"), E_ACCESSDENIED);
}

TEST_F(MovieTest, ExampleMovieLoadsWithoutError) {
    ASSERT_TRUE(host->load(kvmptest::example_dir() + "phone.kvm"));
    EXPECT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    // Nothing has been sent to the movie, so the value comes from the example itself while it
    // loads.
    EXPECT_EQ(host->var("status"), "Ready");
}
