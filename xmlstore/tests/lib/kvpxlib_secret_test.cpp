// A marked value through the exports: saved as cipher text, read back in a fresh
// process, and never shown in a trace.
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs kvpxlib_probe.exe on a settings file, each time in a new process, and then reads what that
// process left on disk: the saved file and, when tracing is on, the trace. SETTINGS holds an empty
// pass element, so a write run has to come before a read run can succeed. SECRET goes in as clear
// text on the command line, and the tests search the saved and traced text for it.
const char* const SECRET = "s3cr3t-Pa55";

const char* const SETTINGS =
    "<?xml version=\"1.0\" ?>\n"
    "<xObjEnt oid=\"voip\">\n"
    "    <accounts otype=\"array\">\n"
    "        <oitem oiid=\"70001\" otype=\"vacc\">\n"
    "            <login>alice</login>\n"
    "            <pass />\n"
    "        </oitem>\n"
    "    </accounts>\n"
    "</xObjEnt>\n";

// The result is the probe's exit code: 0 for success, 10 to 12 for a failed step of write, 20 or
// 21 for one of read. Without a trace argument KVPT_TRACELEVEL is not added to the environment
// list.
int probe(const std::string& mode, const std::string& file, const std::string& trace = "") {
    kvtest::EnvList env;
    if (!trace.empty()) env.push_back({"KVPT_TRACELEVEL", trace});
    return kvtest::run_process(kvtest::quote(kvtest::self_dir() + "kvpxlib_probe.exe") + " " +
                                   mode + " " + kvtest::quote(file) + " " + SECRET,
                               env);
}

TEST(KvpxlibSecret, SavedAsCipherTextAndReadBackInAFreshProcess) {
    kvtest::TempDir dir;
    const std::string file = dir.file("kvph.xml");
    ASSERT_TRUE(kvtest::write_file(file, SETTINGS));
    ASSERT_EQ(0, probe("write", file));

    const std::string saved = kvtest::read_file(file);
    EXPECT_EQ(std::string::npos, saved.find(SECRET)) << saved;
    // The checks below look at a single line, so the attribute and the closing tag must stand on
    // the line that opens the element.
    const auto pass = kvtest::grep(kvtest::read_lines(file), "<pass");
    ASSERT_EQ(1u, pass.size()) << saved;
    EXPECT_NE(std::string::npos, pass[0].find("oenc=\"1\"")) << pass[0];
    EXPECT_NE(std::string::npos, pass[0].find("</pass>")) << pass[0];

    EXPECT_EQ(0, probe("read", file));
    // Saved again unchanged, it still holds the one cipher text.
    EXPECT_EQ(0, probe("write", file));
    EXPECT_EQ(0, probe("read", file));
}

TEST(KvpxlibSecret, NoTraceLevelShowsTheValue) {
    struct {
        const char* mode;
        // This text must appear in the trace. It shows that tracing was on, without which a
        // missing SECRET would prove nothing.
        const char* traced_call;
    } runs[] = {{"write", "kvpx_set_val : Entry"}, {"read", "kvpx_obj_val : Entry"}};
    for (const char* level : {"7", "9"}) {
        kvtest::TempDir dir;
        const std::string file = dir.file("kvph.xml");
        ASSERT_TRUE(kvtest::write_file(file, SETTINGS));
        for (const auto& run : runs) {
            const std::string trace = dir.file(std::string(run.mode) + ".trc");
            // Level and path are joined into one setting, as in 7>write.trc with the directory
            // before the name.
            ASSERT_EQ(0, probe(run.mode, file, std::string(level) + ">" + trace)) << level;
            const std::string text = kvtest::read_file(trace);
            EXPECT_NE(std::string::npos, text.find(run.traced_call)) << level << run.mode;
            EXPECT_EQ(std::string::npos, text.find(SECRET)) << level << run.mode;
        }
    }
}

}  // namespace
