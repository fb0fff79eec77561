// What the trace file holds: banner, module and component blocks, Entry and
// Exit lines, print gating, cut lines and lines from many threads.
#include "trace_probe_mod.h"
#include "trace_test_util.h"

#include <gtest/gtest.h>

#include <regex>

using kvtest::grep;
using kvtest::TempDir;

namespace {

// Counts lines, not hits. The text may stand anywhere in a line, so "probe lv=1" would also count
// levels 10 to 12.
size_t count(const std::vector<std::string>& lines, const std::string& text) {
    return grep(lines, text).size();
}

TEST(TraceOutput, BannerOpensTheFile) {
    TempDir dir;
    // The setting is a level, ">" and the file's path; the banner must repeat it unchanged, so it
    // is kept for comparing.
    const std::string setting = "INFO>" + dir.file("probe.trc");
    ASSERT_EQ(0, run_probe(setting));
    auto lines = kvtest::read_lines(dir.file("probe.trc"));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::string(59, '*'), lines[0]);
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(KV_TIME=\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d)")))
        << lines[1];
    EXPECT_EQ("KVPT_TRACELEVEL=" + setting, lines[2]);
    EXPECT_EQ(std::string(59, '*'), lines[3]);
}

TEST(TraceOutput, InfoWritesModuleAndComponentBlocksButNoEntries) {
    TempDir dir;
    // Levels may be given by number or by name: "4" here, INFO above, LOW and "7" below. The
    // blocks are written at level 4.
    auto lines = trace_lines(dir, "4");
    auto module = grep(lines, "MODULE_ENTRY :");
    ASSERT_EQ(1u, module.size());
    EXPECT_TRUE(std::regex_match(module[0],
                                 std::regex(R"(\[tid:\d+\]\[lv:4\]\(trace_probe_mod\.cpp, \d+\)\tMODULE_ENTRY :)")))
        << module[0];
    EXPECT_EQ(2u, count(lines, "    component = PROBEMOD"));  // module and component blocks
    EXPECT_EQ(1u, count(lines, "    module = trace_probe_mod.cpp"));
    EXPECT_EQ(1u, count(lines, "    modified = "));
    EXPECT_EQ(1u, count(lines, "    compiled = "));
    auto path = grep(lines, "    path = ");
    ASSERT_EQ(1u, path.size());
    EXPECT_NE(std::string::npos, path[0].find("trace_probe_mod.cpp"));

    auto comp = grep(lines, "COMPONENT_ENTRY :");
    ASSERT_EQ(1u, comp.size());
    EXPECT_TRUE(std::regex_match(comp[0],
                                 std::regex(R"(\[tid:\d+\]\[lv:4\]\(trace_probe_mod\.cpp, \d+\)\tCOMPONENT_ENTRY :)")))
        << comp[0];
    EXPECT_EQ(1u, count(lines, "    version = 1.0"));
    EXPECT_EQ(1u, count(lines, "    build = PROBEMOD_DEV"));

    EXPECT_EQ(0u, count(lines, ": Entry"));
    EXPECT_EQ(0u, count(lines, ": Exit"));
    // probe_call prints once at each level from 1 to 12, so the highest one found in the file is
    // the level in force, here 4.
    EXPECT_EQ(4, observed_level(lines));
}

TEST(TraceOutput, LowGivesOneEntryAndOneExitPerCall) {
    TempDir dir;
    auto lines = trace_lines(dir, "LOW");
    auto entry = grep(lines, "Probe::call : Entry");
    ASSERT_EQ(1u, entry.size());
    EXPECT_TRUE(std::regex_match(entry[0],
                                 std::regex(R"(\[tid:\d+\]\[lv:7\]\(trace_probe_mod\.cpp, \d+\)\tProbe::call : Entry)")))
        << entry[0];
    auto exit = grep(lines, "Probe::call : Exit");
    ASSERT_EQ(1u, exit.size());
    // 4242 is what probe_call hands to exitln as PROBE_EXIT_LINE, which shows that Exit carries
    // the given line and not the entry's.
    EXPECT_NE(std::string::npos, exit[0].find("[lv:7](trace_probe_mod.cpp, 4242)\tProbe::call : Exit"));
    EXPECT_EQ(1u, count(lines, "Probe::call : Ret=5"));

    // An exception passing through the entry still closes it, with line 0.
    EXPECT_EQ(1u, count(lines, "Probe::fail : Entry"));
    auto fail_exit = grep(lines, "Probe::fail : Exit");
    ASSERT_EQ(1u, fail_exit.size());
    EXPECT_NE(std::string::npos, fail_exit[0].find("(trace_probe_mod.cpp, 0)\tProbe::fail : Exit"));

    // An entry without a module never writes.
    EXPECT_EQ(0u, count(lines, "orphan"));
}

TEST(TraceOutput, PrintsAreGatedByTheLevelAndShowTheirOwn) {
    TempDir dir;
    // The limit is inclusive: at level 7 a print at 7 is written and one at 8 is not.
    auto low = trace_lines(dir, "7");
    EXPECT_EQ(0u, count(low, "probe lv=8"));
    EXPECT_EQ(1u, count(low, "probe lv=7"));

    // A second folder, because trace_lines uses the name probe.trc for each run and the two traces
    // must not mix.
    TempDir dir9;
    auto high = trace_lines(dir9, "9");
    auto seven = grep(high, "probe lv=7");
    ASSERT_EQ(1u, seven.size());
    EXPECT_NE(std::string::npos, seven[0].find("[lv:7]"));
    EXPECT_EQ(1u, count(high, "probe lv=9"));
    EXPECT_EQ(0u, count(high, "probe lv=10"));
}

TEST(TraceOutput, OverlongLineIsCutAndStillEnded) {
    TempDir dir;
    auto lines = trace_lines(dir, "7", "long");
    auto cut = grep(lines, "xxxxxxxxxx");
    ASSERT_EQ(1u, cut.size());
    EXPECT_EQ(65534u, cut[0].size());  // 65535 characters with the "\n"
    auto after = grep(lines, "Probe::print : after");
    ASSERT_EQ(1u, after.size());
    // Starting at column 0 proves that the cut line was ended; otherwise this text would hang on
    // its tail.
    EXPECT_EQ(0u, after[0].find("[tid:"));
}

TEST(TraceOutput, EightThreadsWriteWholeLines) {
    TempDir dir;
    auto lines = trace_lines(dir, "7", "threads");
    // Group 2 is the thread's number and matches on print lines alone, so Entry and Exit lines
    // count as traced but not for a thread.
    const std::regex whole(R"(\[tid:\d+\]\[lv:7\]\(trace_probe_mod\.cpp, \d+\)\tProbe::print : (Entry|Exit|thread (\d) line (\d+)))");
    int per_thread[8] = {};
    size_t traced = 0;
    for (const auto& l : lines) {
        // Skips the banner and the level 4 blocks. A torn line with its start missing is skipped
        // here as well, but then the total below falls short.
        if (l.find("[tid:") != 0 || l.find("[lv:4]") != std::string::npos) continue;
        ++traced;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, whole)) << l;
        if (m[2].matched) ++per_thread[std::stoi(m[2])];
    }
    // Each probe_print call gives three lines, Entry, the text and Exit, so 8 threads of 200 calls
    // give 4800.
    EXPECT_EQ(8u * 200u * 3u, traced);
    for (int t = 0; t < 8; ++t) EXPECT_EQ(200, per_thread[t]) << "thread " << t;
}

}  // namespace
