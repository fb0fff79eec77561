// Received texts split as the message text defines, XML rows and fields, expansion.
#include <gtest/gtest.h>

#include "movie/kvmp_clock.h"
#include "movie/kvmp_text.h"

// One row of the split table. `code` and `params` are compared only where `ok` is true.
struct Split {
    const char* name;
    const char* text;
    bool ok;
    int code;
    std::vector<std::string> params;
};

// Each comma after the code opens one parameter, so "128,,," gives three empty ones. A "<?" starts
// a tail that is kept whole with its commas, and whatever stands between the last comma and it is
// lost.
const Split kSplits[] = {
    {"code alone", "2177", true, 2177, {}},
    {"two parameters", "2177,calls.active.1,5", true, 2177, {"calls.active.1", "5"}},
    {"empty parameters", "128,,,", true, 128, {"", "", ""}},
    {"xml tail keeps its commas", "2113,a,<?xml?><r v=\"1,2\"/>", true, 2113, {"a", "<?xml?><r v=\"1,2\"/>"}},
    {"text before the xml is dropped", "2113,junk<?x,y", true, 2113, {"<?x,y"}},
    {"lone angle bracket stays", "5,a<b,c", true, 5, {"a<b", "c"}},
    {"no code", "abc,1", false, 0, {}},
    {"zero code", "0,1", false, 0, {}},
    {"xml first", "<?xml?>", false, 0, {}},
    {"empty", "", false, 0, {}},
};

class SplitTest : public ::testing::TestWithParam<Split> {};

TEST_P(SplitTest, SplitsAsTheMessageTextDoes) {
    const Split& s = GetParam();
    // No row expects -1, so a split that succeeds without storing its code fails the comparison.
    int code = -1;
    std::vector<std::string> params;
    EXPECT_EQ(kvmp_split_message(s.text, &code, &params), s.ok);
    // After a refused text the outputs are not examined, so the zeros and empty lists in those
    // rows promise nothing.
    if (!s.ok) return;
    EXPECT_EQ(code, s.code);
    EXPECT_EQ(params, s.params);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitTest, ::testing::ValuesIn(kSplits), [](const auto& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores and must be unique: "two
    // parameters" becomes "two_parameters", and row names that differ only in punctuation would
    // clash. The cast keeps isalnum within its defined range.
    for (const char* p = info.param.name; *p; ++p) n += isalnum((unsigned char)*p) ? *p : '_';
    return n;
});

TEST(MovieText, RowsTakeAttributesAndChildTexts) {
    // The second call lies one level deeper, in a group, and must still be found.
    auto rows = kvmp_xml_rows("<?xml version=\"1.0\"?><list><call id=\"1\"><name>Ann</name></call>"
                              "<group><call id=\"2\"/></group></list>",
                              "call");
    // A fatal check, because the lines below index the rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["id"], "1");
    EXPECT_EQ(rows[0]["name"], "Ann");
    EXPECT_EQ(rows[1]["id"], "2");
    EXPECT_TRUE(kvmp_xml_rows("<?xml broken", "call").empty());
}

TEST(MovieText, FieldsByPath) {
    const std::string xml = "<?xml version=\"1.0\"?><notify type=\"3\">Hi<target><oid>calls.1</oid></target></notify>";
    EXPECT_EQ(kvmp_xml_field(xml, "@type"), "3");
    EXPECT_EQ(kvmp_xml_field(xml, "target/oid"), "calls.1");
    // An empty path means the root's own text, without the "calls.1" nested deeper.
    EXPECT_EQ(kvmp_xml_field(xml, ""), "Hi");
    EXPECT_EQ(kvmp_xml_field(xml, "nothing/here"), "");
}

TEST(MovieText, ExpansionReplacesNamesAndLeavesAnOpenOne) {
    auto look = [](const std::string& n) { return n == "a" ? std::string("1") : std::string(); };
    // The lookup gives an empty text for "b", so that name vanishes without a trace.
    EXPECT_EQ(kvmp_expand("x$(a)y$(b)z", look), "x1yz");
    EXPECT_EQ(kvmp_expand("cost $(a", look), "cost $(a");
    EXPECT_EQ(kvmp_expand("$(a)$(a)", look), "11");
}

TEST(MovieText, NamesInsideNamesAreExpandedFirst) {
    auto look = [](const std::string& n) {
        return n == "s" ? std::string("5") : n == "t.5" ? std::string("Talking") : std::string();
    };
    // $(s) becomes 5 first, which makes the outer name t.5, and that one gives "Talking".
    EXPECT_EQ(kvmp_expand("[$(t.$(s))]", look), "[Talking]");
    EXPECT_EQ(kvmp_expand("$(t.$(s)", look), "$(t.$(s)");  // unclosed: stays
}

TEST(MovieText, RowsTakeDeeperTextsUnderDottedNames) {
    auto rows = kvmp_xml_rows("<?xml version=\"1.0\"?><a><oitem oiid=\"7\"><source><number>55</number>"
                              "<name><value>Ann</value></name></source><state>5</state></oitem></a>",
                              "oitem");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["oiid"], "7");
    EXPECT_EQ(rows[0]["state"], "5");
    // Dotted names start below the row element, so "oitem" is not part of them.
    EXPECT_EQ(rows[0]["source.number"], "55");
    EXPECT_EQ(rows[0]["source.name.value"], "Ann");
}

TEST(MovieText, AlternativesAndPrefixes) {
    EXPECT_TRUE(kvmp_matches("5", "5"));
    EXPECT_TRUE(kvmp_matches("7", "3|5|7"));
    // An alternative must equal the whole text; "57" is neither 5 nor 7.
    EXPECT_FALSE(kvmp_matches("57", "3|5|7"));
    // The leading "|" makes an empty first alternative, which an empty text matches.
    EXPECT_TRUE(kvmp_matches("", "|x"));
    EXPECT_FALSE(kvmp_matches("", "x"));
    EXPECT_TRUE(kvmp_matches("voip.accounts.1", "settings.core.account|voip.accounts.*"));
    EXPECT_FALSE(kvmp_matches("voip.account", "voip.accounts.*"));
    EXPECT_TRUE(kvmp_matches("anything", "*"));
}

namespace {
long long fixed_clock() { return 1149000000LL + 10000; }
}  // namespace

TEST(MovieText, RunningTimeText) {
    kvmp_set_clock(fixed_clock);
    const long long epoch = 1149000000;
    // Starts are seconds after `epoch`, and the clock stands at 10000: 9935 is 65 seconds ago,
    // shown as 1:05, and -26000 is 36000 seconds ago, shown as 10:00:00. A start in the future
    // (10060) shows 0:00; an empty or "0" start shows nothing.
    struct {
        const char* since;
        const char* shown;
    } rows[] = {{"", ""},          {"0", ""},           {"10000", "0:00"}, {"9935", "1:05"},
                {"6400", "1:00:00"}, {"10060", "0:00"}, {"-26000", "10:00:00"}};
    for (const auto& r : rows) EXPECT_EQ(kvmp_elapsed(r.since, epoch), r.shown) << r.since;
    // The clock setting outlives this test, so it is taken back here.
    kvmp_set_clock(nullptr);
}
