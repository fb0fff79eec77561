/*
 * Checks how a path is cut to its folder and how decimal text and integers convert into each
 * other. One table, kCutCases, drives both cut_file_name, which edits a buffer in place, and
 * get_file_dir, which returns a new string, so the two have to agree on each row. The integer
 * tests run over small tables of their own that reach to INT_MIN and INT_MAX.
 */
#include "kv_pathstr.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct CutCase {
    const char* name;
    const char* path;
    int keep;
    bool found;
    const char* result;
};

// A colon ends the folder part too but is never dropped: "C:a.xml" gives "C:" with keep 0 and with
// keep 1. Only one separator goes, so "dir\\\\" in the source, a name with two backslashes, keeps
// the first of them.
const CutCase kCutCases[] = {
    {"backslash_dropped", "C:\\dir\\a.xml", 0, true, "C:\\dir"},
    {"backslash_kept", "C:\\dir\\a.xml", 1, true, "C:\\dir\\"},
    {"slash_dropped", "dir/sub/a.xml", 0, true, "dir/sub"},
    {"slash_kept", "dir/sub/a.xml", 1, true, "dir/sub/"},
    {"drive_relative_keep0", "C:a.xml", 0, true, "C:"},
    {"drive_relative_keep1", "C:a.xml", 1, true, "C:"},
    {"drive_root_keep0", "C:\\a.xml", 0, true, "C:"},
    {"drive_root_keep1", "C:\\a.xml", 1, true, "C:\\"},
    {"bare_drive", "C:", 0, true, "C:"},
    {"trailing_slash_keep0", "C:\\app/", 0, true, "C:\\app"},
    {"trailing_slash_keep1", "C:\\app/", 1, true, "C:\\app/"},
    {"trailing_backslash_keep0", "C:\\app\\", 0, true, "C:\\app"},
    {"double_trailing_separator", "dir\\\\", 0, true, "dir\\"},
    {"last_separator_wins", "a\\b/c", 0, true, "a\\b"},
    {"colon_after_slash", "dir/x:y", 0, true, "dir/x:"},
    {"root_slash_keep0", "/", 0, true, ""},
    {"root_slash_keep1", "/", 1, true, "/"},
    {"bare_name", "a.xml", 0, false, "a.xml"},
    {"bare_name_keep", "a.xml", 1, false, "a.xml"},
    {"empty", "", 0, false, ""},
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutFileName : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutFileName, CutsBehindLastSeparator) {
    const CutCase& c = GetParam();
    // The copy includes the terminator and is writable, as the function shortens the text where it
    // stands.
    std::vector<char> buf(c.path, c.path + strlen(c.path) + 1);
    EXPECT_EQ(c.found, cut_file_name(buf.data(), c.keep));
    EXPECT_STREQ(c.result, buf.data());
}

INSTANTIATE_TEST_SUITE_P(Table, CutFileName, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return i.param.name; });

TEST(CutFileNameNull, NullIsNotFound) { EXPECT_FALSE(cut_file_name(NULL, 0)); }

// Without a separator the whole text comes back, "a.xml" for "a.xml", not an empty folder.
TEST(GetFileDir, FollowsCutFileName) {
    for (const CutCase& c : kCutCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, get_file_dir(c.path, c.keep));
    }
}

TEST(GetFileDir, LeavesItsArgumentAlone) {
    const std::string path = "C:\\app\\settings\\kvph.xml";
    EXPECT_EQ("C:\\app\\settings", get_file_dir(path, 0));
    EXPECT_EQ("C:\\app\\settings\\kvph.xml", path);
}

struct IntCase {
    const char* text;
    int value;
};

// Leading blanks and a sign are accepted, reading stops at the first non-digit, and no digits at
// all give 0.
TEST(StrToInt, ReadsLikeAtoi) {
    const IntCase cases[] = {
        {"0", 0},       {"65537", 65537}, {"-42", -42},    {"  17", 17},
        {"12abc", 12},  {"abc", 0},       {"", 0},         {"+5", 5},
        {"oitem", 0},   {"2147483647", INT_MAX},           {"-2147483648", INT_MIN},
    };
    for (const IntCase& c : cases) EXPECT_EQ(c.value, str_to_int(c.text)) << "'" << c.text << "'";
}

TEST(IntToStr, WritesDecimal) {
    const IntCase cases[] = {
        {"0", 0}, {"65537", 65537}, {"-1", -1}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const IntCase& c : cases) EXPECT_EQ(c.text, int_to_str(c.value));
}

}  // namespace
