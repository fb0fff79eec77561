// The real kvphone.exe with the real controller and store, run from a copy of the
// program folder over the default data set, with the trace at level 9.
#include "kvp_program_copy.h"
#include "kvtest_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using kvtest::grep;
using kvtest::read_lines;

namespace {

using Lines = std::vector<std::string>;

// Index of the first line at or after `from` that contains `text`; -1 when none.
int find_line(const Lines& lines, const std::string& text, int from = 0) {
    for (int i = from; i < static_cast<int>(lines.size()); ++i)
        if (lines[i].find(text) != std::string::npos) return i;
    return -1;
}

// The lines strictly between the first `begin` marker and the `end` marker after it.
Lines between(const Lines& lines, const std::string& begin, const std::string& end) {
    const int b = find_line(lines, begin);
    // The end marker counts only behind the begin marker. A missing marker gives an empty list,
    // just as two adjacent markers do, so a test has to check that it got lines at all.
    const int e = b < 0 ? -1 : find_line(lines, end, b + 1);
    if (b < 0 || e < 0) return {};
    return Lines(lines.begin() + b + 1, lines.begin() + e);
}

// Tags of the elements right below the dumped root (indented by one level).
std::set<std::string> top_level_tags(const Lines& dump) {
    std::set<std::string> tags;
    for (const auto& line : dump) {
        // A deeper line has a space where "<" is expected and fails the comparison; closing tags
        // are skipped by their "/". The name runs to the first space, "/" or ">": "    <voip>" has
        // its ">" at index 9, and 9 - 5 leaves the four letters "voip".
        if (line.compare(0, 5, "    <") != 0 || line[5] == ' ' || line[5] == '/') continue;
        tags.insert(line.substr(5, line.find_first_of(" />", 5) - 5));
    }
    return tags;
}

// Each test works on its own copy of the program folder, so it can delete the settings file or add
// an account without affecting another test. The trace lies beside the copy, the log and the
// settings inside it.
class PhoneOnStore : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.file("prog");
        ASSERT_TRUE(kvtest::copy_program(root));
    }
    int run_phone() {
        // The variable carries level and target together: 9 before the ">", the trace file behind
        // it. The first test finds the same level again in the log.
        return kvtest::run_process(kvtest::quote(root + "\\kvphone.exe"),
                                   {{"KVPT_TRACELEVEL", "9>" + trace_file()}}, root, 30000);
    }
    std::string trace_file() const { return dir.file("kvphone.trc"); }
    std::string log_file() const { return root + "\\kvphone.log"; }
    std::string settings() const { return root + "\\settings\\kvph.xml"; }

    kvtest::TempDir dir;
    std::string root;
};

TEST_F(PhoneOnStore, LoadsTheDefaultDataSetAndDumpsIt) {
    ASSERT_EQ(0, run_phone());
    const Lines trace = read_lines(trace_file());
    const Lines dump = between(trace, "BEGIN KVPX DUMP", "END KVPX DUMP");
    ASSERT_FALSE(dump.empty());
    // Comparing whole sets makes an extra element fail as well as a missing one; order and repeats
    // do not matter.
    EXPECT_EQ((std::set<std::string>{"settings", "voip", "address", "calls", "sound", "languages",
                                     "otypes", "env"}),
              top_level_tags(dump));
    const Lines skin = between(trace, "BEGIN SKIN DUMP", "END SKIN DUMP");
    EXPECT_EQ(1u, grep(skin, "oid=\"settings.gui.skins.1\"").size());
    EXPECT_EQ(1u, grep(skin, "<lib>kvpdfwin.dll</lib>").size());
    // "Loading code" is the text that the run without a settings file logs, so its absence here
    // means that the load raised no such warning.
    EXPECT_TRUE(grep(trace, "Loading code").empty());

    const Lines log = read_lines(log_file());
    for (const char* text : {"[I] *********", "[I] Version : ", "[I] Build   : [SP_2.1.8_B-",
                             "[I] Trace   : 9", "[I] Phone core is started."})
        EXPECT_FALSE(grep(log, text).empty()) << text;
    // The separators are mixed on purpose: root has backslashes, while the launcher passes
    // "$(rootDir)/settings/kvph.xml" and only the variable is replaced.
    EXPECT_EQ(1u, grep(log, "[I] Config file = " + root + "/settings/kvph.xml").size());
    EXPECT_TRUE(grep(log, "Loading code").empty());
}

TEST_F(PhoneOnStore, WithoutTheSettingsFileItLogsTheMissingFileAndStartsAnyway) {
    ASSERT_TRUE(DeleteFileA(settings().c_str()));
    ASSERT_EQ(0, run_phone());
    const Lines log = read_lines(log_file());
    EXPECT_EQ(1u, grep(log, "[W] Loading code : -13").size()) << "the store's missing-file code";
    const int loading = find_line(log, "Loading code");
    // The search starts at the warning, so the core must report its start after the failed load;
    // -1 for no such line fails the comparison too.
    EXPECT_GT(find_line(log, "[I] Phone core is started.", loading), loading);
    EXPECT_EQ(1u, grep(read_lines(trace_file()), "Loading code : -13").size());
}

TEST_F(PhoneOnStore, TheLevelNineTraceShowsNoSecretInTheClear) {
    // An account with a password and a host, put in through the controller's store.
    const std::string pass = "Clear-Pass-7731", host = "pbx7731.e2e.test";
    const std::string oid_file = dir.file("oid.txt");
    // The probe has ended by the time its exit code is checked, and it stops the controller before
    // that, so the account is already saved when the phone starts below.
    ASSERT_EQ(0, kvtest::run_process(kvtest::quote(KVPHONE_STORE_PROBE) + " " + kvtest::quote(root) +
                                         " add-account bob7731 " + pass + " " + host + " " +
                                         kvtest::quote(oid_file),
                                     {}, dir.path(), 30000));
    ASSERT_EQ(std::string::npos, kvtest::read_file(settings()).find(pass)) << "saved encrypted";
    const std::string oid = kvtest::read_file(oid_file);
    // A find result of 0 means that the oid begins with this prefix, not merely that it contains
    // it.
    ASSERT_EQ(0u, oid.find("voip.accounts.")) << oid;

    ASSERT_EQ(0, run_phone());
    const std::string trace = kvtest::read_file(trace_file());
    const Lines dump = between(read_lines(trace_file()), "BEGIN KVPX DUMP", "END KVPX DUMP");
    // The login has to be in the dump first. Without it, the missing password and host below would
    // prove nothing, as the account might never have been loaded.
    EXPECT_EQ(1u, grep(dump, "<login>bob7731</login>").size()) << "the account is in the dump";
    EXPECT_EQ(std::string::npos, trace.find(pass));
    EXPECT_EQ(std::string::npos, trace.find(host));
    const std::string log = kvtest::read_file(log_file());
    EXPECT_EQ(std::string::npos, log.find(pass));
    EXPECT_EQ(std::string::npos, log.find(host));
}

}  // namespace
