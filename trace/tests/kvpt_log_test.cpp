// The log file through the exported __kvpt_module, in this process.
#include "kvptlib.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <regex>

using kvtest::TempDir;

namespace {

// The tests of this fixture share the one global __kvpt_module, so a log left open by one of them
// would make start_log refuse the next. The member dir is destroyed after TearDown, when the log
// has been stopped.
class LogFile : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, which leaves a test body before its own stop_log. After a
    // passing test it is a second stop with no log active.
    void TearDown() override { __kvpt_module.stop_log(); }
    TempDir dir;
};

TEST_F(LogFile, LinesCarryTimeAndTag) {
    const std::string path = dir.file("kvphone.log");
    ASSERT_TRUE(__kvpt_module.start_log(path.c_str(), false));
    EXPECT_TRUE(__kvpt_module.log_active());
    __kvpt_module.print(KVLT_TAG_INFO, "Config file = %s", "a.xml");
    // A NULL tag is written as [U], and the NULL format below still gives a line, with nothing
    // after its tag.
    __kvpt_module.print(NULL, "no tag");
    __kvpt_module.print(KVLT_TAG_WARN, NULL);
    __kvpt_module.stop_log();
    EXPECT_FALSE(__kvpt_module.log_active());

    auto lines = kvtest::read_lines(path);
    ASSERT_EQ(3u, lines.size());
    const std::string stamp = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d)";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + R"( \[I\] Config file = a\.xml)"))) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"( \[U\] no tag)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + R"( \[W\] )"))) << lines[2];
}

TEST_F(LogFile, SecondStartIsRefusedAndTheFirstFileStays) {
    const std::string first = dir.file("first.log"), second = dir.file("second.log");
    ASSERT_TRUE(__kvpt_module.start_log(first.c_str(), false));
    // False means that a log is already active: the refused call must neither create its file nor
    // redirect the prints that follow.
    EXPECT_FALSE(__kvpt_module.start_log(second.c_str(), false));
    __kvpt_module.print(KVLT_TAG_NOTE, "kept");
    __kvpt_module.stop_log();
    EXPECT_EQ(1u, kvtest::grep(kvtest::read_lines(first), "[N] kept").size());
    EXPECT_FALSE(kvtest::file_exists(second));
}

TEST_F(LogFile, AppendKeepsOldLinesRewriteEmpties) {
    const std::string path = dir.file("kvphone.log");
    kvtest::write_file(path, "old line\n");
    // True keeps the old line and adds to it, giving two lines; the later start with false drops
    // both, so one is left.
    ASSERT_TRUE(__kvpt_module.start_log(path.c_str(), true));
    __kvpt_module.print(KVLT_TAG_INFO, "appended");
    __kvpt_module.stop_log();
    auto lines = kvtest::read_lines(path);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("old line", lines[0]);
    EXPECT_NE(std::string::npos, lines[1].find("[I] appended"));

    ASSERT_TRUE(__kvpt_module.start_log(path.c_str(), false));
    __kvpt_module.print(KVLT_TAG_ERROR, "fresh");
    __kvpt_module.stop_log();
    lines = kvtest::read_lines(path);
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[E] fresh"));
}

TEST_F(LogFile, WithoutAFileTheLogIsActiveAndWritesNothing) {
    ASSERT_TRUE(__kvpt_module.start_log(NULL, false));
    EXPECT_TRUE(__kvpt_module.log_active());
    __kvpt_module.print(KVLT_TAG_INFO, "nowhere");
    __kvpt_module.stop_log();
    EXPECT_FALSE(__kvpt_module.log_active());

    // A file that cannot be opened does not make start_log fail: it returns true and the log
    // counts as active, just as with NULL.
    const std::string bad = dir.file("no such folder\\x.log");
    ASSERT_TRUE(__kvpt_module.start_log(bad.c_str(), false));
    EXPECT_TRUE(__kvpt_module.log_active());
    __kvpt_module.print(KVLT_TAG_INFO, "nowhere");
    __kvpt_module.stop_log();
    EXPECT_FALSE(kvtest::file_exists(bad));
}

TEST_F(LogFile, OverlongTextIsCutAndTheLineEnded) {
    const std::string path = dir.file("kvphone.log");
    ASSERT_TRUE(__kvpt_module.start_log(path.c_str(), false));
    __kvpt_module.print(KVLT_TAG_INFO, "%s", std::string(70000, 'y').c_str());
    __kvpt_module.print(KVLT_TAG_INFO, "next");
    __kvpt_module.stop_log();
    auto lines = kvtest::read_lines(path);
    ASSERT_EQ(2u, lines.size());
    // The stamp and tag take 22 of these characters, so at most 65512 of the 70000 y's fit.
    EXPECT_EQ(65534u, lines[0].size());
    EXPECT_NE(std::string::npos, lines[1].find("[I] next"));
}

// The result depends on the environment the process was started with, so a run by hand with a
// level set can fail here.
TEST(TraceState, TraceInactiveWhenLevelUnset) {
    // ctest runs this program with KVPT_TRACELEVEL empty.
    EXPECT_FALSE(__kvpt_module.trace_active());
}

}  // namespace
