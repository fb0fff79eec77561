/*
 * Drives the text helpers through tables of named rows: each parameterized suite takes a row,
 * calls the helper and compares the result with the row's last text. strip_number, strip_blanks
 * and trim_blanks share one table through a function pointer, as they have the same signature. The
 * helpers that return new text are compared by value. The two in-place ones are also checked for
 * handing back the pointer they were given, and for taking null. A new case needs just a new row
 * with its own name.
 */
#include "kvpm_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns the row's name into the test's name, so names within a table must be unique and hold just
// letters, digits and underscores, as GoogleTest demands.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// --- strip_number, strip_blanks, trim_blanks: string -> string ---------------------

using TextFn = std::string (*)(const std::string&);

struct TextCase {
    const char* name;
    TextFn fn;
    std::string in;
    std::string out;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The nbsp row splits its literal after \xA0, because a hex escape takes every hex digit behind it
// and would swallow the 2. The trim rows fix two edges: a text of blanks alone comes back whole,
// and leading tabs are not trimmed.
const TextCase kTextCases[] = {
    {"number_plus_blanks_brackets_hyphens", strip_number, "+1 (555) 123-45 67", "15551234567"},
    {"number_quotes_and_square_brackets", strip_number, "\"[555]\" '12'", "55512"},
    {"number_line_breaks_tab_nbsp", strip_number, "55\r\n5\t1\xA0" "2", "55512"},
    {"number_keeps_letters_and_dots", strip_number, "ext.80 #*", "ext.80#*"},
    {"number_empty", strip_number, "", ""},
    {"blanks_removed_everywhere", strip_blanks, " sip. host\t.com\r\n\xA0", "sip.host.com"},
    {"blanks_keep_number_formatting", strip_blanks, "(1)-2+3", "(1)-2+3"},
    {"trim_both_ends", trim_blanks, "  555 12  ", "555 12"},
    {"trim_three_blanks_unchanged", trim_blanks, "   ", "   "},
    {"trim_empty_unchanged", trim_blanks, "", ""},
    {"trim_leading_tabs_stay", trim_blanks, "\t\t555 ", "\t\t555"},
    {"trim_nothing_to_do", trim_blanks, "a b", "a b"},
};

class TextRoutine : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRoutine, GivesTheCleanedCopy) {
    const TextCase& c = GetParam();
    EXPECT_EQ(c.out, c.fn(c.in));
}

INSTANTIATE_TEST_SUITE_P(Table, TextRoutine, ::testing::ValuesIn(kTextCases), case_name<TextCase>);

// --- join_words ------------------------------------------------------------------

struct JoinCase {
    const char* name;
    const char* a;
    const char* b;
    const char* out;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

// A blank is a non-empty word: " " and "Berg" give that blank, the joining blank and the name, so
// two blanks lead the result.
const JoinCase kJoinCases[] = {
    {"both_names", "Anna", "Berg", "Anna Berg"},
    {"last_name_only", "", "Berg", "Berg"},
    {"first_name_only", "Anna", "", "Anna"},
    {"both_empty", "", "", ""},
    {"blanks_count_as_text", " ", "Berg", "  Berg"},
};

class JoinWords : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinWords, PutsOneBlankBetweenNonEmptyWords) {
    const JoinCase& c = GetParam();
    EXPECT_EQ(c.out, join_words(c.a, c.b));
}

INSTANTIATE_TEST_SUITE_P(Table, JoinWords, ::testing::ValuesIn(kJoinCases), case_name<JoinCase>);

// --- format_hms ------------------------------------------------------------------

struct HmsCase {
    const char* name;
    int seconds;
    const char* out;
};

void PrintTo(const HmsCase& c, std::ostream* os) { *os << c.name; }

// Hours neither wrap at 24 nor stop at two digits: 360000 / 3600 prints as 100, while 3661 = 3600
// + 60 + 1 pads each part to two.
const HmsCase kHmsCases[] = {
    {"zero", 0, "00:00:00"},
    {"one_of_each", 3661, "01:01:01"},
    {"last_second_of_a_day", 86399, "23:59:59"},
    {"hundred_hours", 360000, "100:00:00"},
    {"thousand_hours", 3600000 + 59, "1000:00:59"},
};

class FormatHms : public ::testing::TestWithParam<HmsCase> {};

TEST_P(FormatHms, PrintsHoursMinutesSeconds) {
    const HmsCase& c = GetParam();
    EXPECT_EQ(c.out, format_hms(c.seconds));
}

INSTANTIATE_TEST_SUITE_P(Table, FormatHms, ::testing::ValuesIn(kHmsCases), case_name<HmsCase>);

// --- replace_chars and lowercase_text: in place ----------------------------------

struct ReplaceCase {
    const char* name;
    const char* text;
    const char* set;
    char with;
    const char* out;
};

void PrintTo(const ReplaceCase& c, std::ostream* os) { *os << c.name; }

const ReplaceCase kReplaceCases[] = {
    {"file_name_characters", "To A: \"B\" [1/2]?", "\"'\\,`:?/|", '_', "To A_ _B_ [1_2]_"},
    {"slashes_to_backslashes", "c:/a/b", "/", '\\', "c:\\a\\b"},
    {"nothing_matches", "abc", "xyz", '_', "abc"},
    {"empty_set", "abc", "", '_', "abc"},
    {"empty_text", "", "a", '_', ""},
};

class ReplaceChars : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceChars, ChangesEveryCharacterOfTheSetInPlace) {
    const ReplaceCase& c = GetParam();
    // The row's text is a literal that must not be written to, so the call works on a copy.
    std::string buf = c.text;
    // For the empty row &buf[0] is the terminator, still a valid pointer to an empty C string.
    EXPECT_EQ(&buf[0], replace_chars(&buf[0], c.set, c.with));
    EXPECT_STREQ(c.out, buf.c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, ReplaceChars, ::testing::ValuesIn(kReplaceCases),
                         case_name<ReplaceCase>);

TEST(ReplaceCharsNull, NullTextOrSetLeavesTheTextAlone) {
    char text[] = "a/b";
    EXPECT_EQ(NULL, replace_chars(NULL, "/", '_'));
    EXPECT_EQ(text, replace_chars(text, NULL, '_'));
    EXPECT_STREQ("a/b", text);
}

TEST(LowercaseText, LowersInPlaceAndKeepsTheRest) {
    // An array initialised from the literal is a writable copy; a pointer to the literal would not
    // be.
    char text[] = "C:\\Program Files/Sounds\\Classic-2";
    EXPECT_EQ(text, lowercase_text(text));
    EXPECT_STREQ("c:\\program files/sounds\\classic-2", text);
    EXPECT_EQ(NULL, lowercase_text(NULL));
}

}  // namespace
