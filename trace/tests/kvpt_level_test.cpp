// KVPT_TRACELEVEL: which level each setting gives, and where the trace goes.
#include "trace_test_util.h"

#include <gtest/gtest.h>

using kvtest::TempDir;

namespace {

struct LevelCase {
    const char* what;
    std::string level;  // text before ">path"
    long expected;      // -1: tracing off, no file
};

class TraceLevelTable : public ::testing::TestWithParam<LevelCase> {};

// The path is always given, so an expected -1 can be checked by the file's absence: the level is
// judged before the file would be opened.
TEST_P(TraceLevelTable, GivesLevel) {
    const LevelCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("probe.trc");
    ASSERT_EQ(0, run_probe(c.level + ">" + path));
    if (c.expected < 0) {
        EXPECT_FALSE(kvtest::file_exists(path)) << c.what;
        return;
    }
    auto lines = kvtest::read_lines(path);
    EXPECT_EQ(c.expected, observed_level(lines)) << c.what;
}

// The last two rows pin the 32-character limit of the level text. Thirty-two zeros and a 7 lose
// the 7, leaving 0 and no trace; thirty-one zeros and a 7 just fit and give 7.
const LevelCase kLevelCases[] = {
    {"empty level", "", -1},
    {"zero", "0", -1},
    {"negative", "-3", -1},
    {"a word that names no level", "verbose", -1},
    {"lower-case name", "info", 4},
    {"mixed-case name", "Info", 4},
    {"upper-case name", "INFO", 4},
    {"short error name", "err", 2},
    {"warning name", "Warning", 3},
    {"medium name", "medium", 8},
    {"all name", "ALL", 9},
    {"level without a name", "6", 6},
    {"above the named levels", "12", 12},
    {"blanks before the separator", "7   ", 7},
    {"number with trailing text", "5x", 5},
    {"33 characters: the digit beyond the 32nd is ignored", std::string(32, '0') + "7", -1},
    {"32 characters: the digit within counts", std::string(31, '0') + "7", 7},
};

INSTANTIATE_TEST_SUITE_P(Settings, TraceLevelTable, ::testing::ValuesIn(kLevelCases));

// The program and its DLL are copied into the empty folder because the default trace file goes
// beside the program. A kvptlib.trc found there could only come from this run.
TEST(TraceLevel, UnsetMeansNoTrace) {
    TempDir dir;
    kvtest::copy_file(kvtest::self_dir() + "trace_probe.exe", dir.file("trace_probe.exe"));
    kvtest::copy_file(kvtest::self_dir() + "trace_probe_mod.dll", dir.file("trace_probe_mod.dll"));
    ASSERT_EQ(0, run_probe(kvtest::kUnset, "calls", dir.path() + "\\"));
    EXPECT_FALSE(kvtest::file_exists(dir.file("kvptlib.trc")));
}

// The text starts with the separator, so the level part is empty and the level stays -1 although
// the path is usable.
TEST(TraceLevel, PathAloneMeansNoTrace) {
    TempDir dir;
    ASSERT_EQ(0, run_probe(">" + dir.file("probe.trc")));
    EXPECT_FALSE(kvtest::file_exists(dir.file("probe.trc")));
}

// No path is given, so the name is built from the program's folder. The file is filled beforehand
// to show that opening it for a new run discards the earlier content.
TEST(TraceLevel, LevelAloneWritesBesideTheProgramAndEmptiesIt) {
    TempDir dir;
    kvtest::copy_file(kvtest::self_dir() + "trace_probe.exe", dir.file("trace_probe.exe"));
    kvtest::copy_file(kvtest::self_dir() + "trace_probe_mod.dll", dir.file("trace_probe_mod.dll"));
    kvtest::write_file(dir.file("kvptlib.trc"), "old content\n");
    ASSERT_EQ(0, run_probe("LOW", "calls", dir.path() + "\\"));
    auto lines = kvtest::read_lines(dir.file("kvptlib.trc"));
    EXPECT_EQ(7, observed_level(lines));
    EXPECT_TRUE(kvtest::grep(lines, "old content").empty());
}

// The file name holds a blank, so each case also shows that blanks inside the path survive while
// those around the separators are skipped.
TEST(TraceLevel, SeparatorsBlanksAndQuotedPath) {
    struct {
        const char* what;
        std::string setting;
    } cases[] = {
        {"blanks around >", "7  >  "},
        {"caret", "7^"},
        {"doubled separators", "7>>^ "},
        {"quoted path", "7 > \""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("with blank.trc");
        std::string setting = c.setting + path;
        // The quoted case brings only its opening quote; the closing one has to follow the path,
        // so it is added here.
        if (setting.find('"') != std::string::npos) setting += "\"";
        ASSERT_EQ(0, run_probe(setting)) << c.what;
        EXPECT_EQ(7, observed_level(kvtest::read_lines(path))) << c.what;
    }
}

// Opening fails because the folders don't exist, which puts the level back to -1. The probe must
// still end with 0, and no folder may have been created on the way.
TEST(TraceLevel, UnopenableFileLeavesTracingOff) {
    TempDir dir;
    ASSERT_EQ(0, run_probe("9>" + dir.file("missing\\folder\\x.trc")));
    EXPECT_FALSE(kvtest::file_exists(dir.file("missing")));
}

}  // namespace
