/*
 * Checks the two rules for names in the store: split_oid cuts a dotted oid into its names, and
 * kvpx_is_xml_name decides whether a name can be written as a tag. The split cases run as separate
 * tests named from their table, the tag cases in one loop. The splitter is the looser of the two:
 * it accepts 65537 as a name, while a tag may not begin with a digit.
 */
#include "kvpx_oid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
    const char* name;
    const char* oid;
    bool ok;
    std::vector<std::string> names;
};

// GoogleTest finds this by its name and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitOid : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitOid, Table) {
    const SplitCase& c = GetParam();
    KVVector<std::string> names;
    // The leftover entry shows that split_oid empties the list first, also when it refuses the
    // oid.
    names.push_back("stale");
    EXPECT_EQ(c.ok, split_oid(c.oid, names));
    std::vector<std::string> got(names.begin(), names.end());
    EXPECT_EQ(c.names, got);
}

const SplitCase kSplitCases[] = {
    {"empty", "", true, {}},
    {"one_name", "settings", true, {"settings"}},
    {"dotted", "settings.core.account", true, {"settings", "core", "account"}},
    {"item_id", "voip.accounts.65537", true, {"voip", "accounts", "65537"}},
    {"trailing_dot_ignored", "settings.core.", true, {"settings", "core"}},
    {"case_kept", "Settings.Core", true, {"Settings", "Core"}},
    {"lone_dot", ".", false, {}},
    {"leading_dot", ".settings", false, {}},
    {"two_dots", "settings..core", false, {}},
    {"two_trailing_dots", "settings..", false, {}},
    {"only_dots", "..", false, {}},
    {"blank", "settings core", false, {}},
    {"trailing_blank", "settings ", false, {}},
    {"less_than", "a<b", false, {}},
    {"greater_than", "a.b>", false, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, SplitOid, ::testing::ValuesIn(kSplitCases),
                         [](const ::testing::TestParamInfo<SplitCase>& i) { return i.param.name; });

TEST(XmlName, ReadableTagsOnly) {
    struct Case {
        const char* name;
        bool ok;
    };
    // Bytes above 0x7f pass even at the start of a name.
    const Case cases[] = {
        {"settings", true}, {"_x", true},   {"a-b.c:d", true}, {"A1", true},
        {"\xc3\xa9t\xc3\xa9", true},        {"", false},       {"1abc", false},
        {"-a", false},      {".a", false},  {":a", false},     {"a b", false},
        {"a<b", false},     {"a/b", false}, {"a&b", false},    {"a\"b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ok, kvpx_is_xml_name(c.name)) << "'" << c.name << "'";
}

}  // namespace
