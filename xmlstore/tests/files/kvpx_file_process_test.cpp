// Store files across processes: an encrypted value saved by one program and read by
// another, and what the trace shows of marked values and failed loads.
#include "kvpx_file_fixture.h"

namespace {

// Holds characters that XML must escape, while its start, S3cret, reads the same escaped or not,
// so a search for that part finds the value in either form.
const char kSecret[] = "S3cret&<pw>'x";

class Process : public ::testing::Test {
protected:
    // Runs the probe that lies beside the test program and returns its exit code. The probe turns
    // a negative store result into 100 minus the result, so -13 arrives as 113.
    int probe(const std::string& args, const kvtest::EnvList& env = {}) {
        return kvtest::run_process(kvtest::quote(kvtest::self_dir() + "kvpx_file_probe.exe") + " " + args,
                                   env);
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(kvtest::write_file(path, text));
        return path;
    }
    // Builds a setting such as 9>probe.trc, level first and then the file, and reads the trace
    // only after the child has ended. A run that exits with anything but 0 fails the test.
    std::vector<std::string> traced(const std::string& args, const std::string& level) {
        const std::string trc = dir.file("probe.trc");
        EXPECT_EQ(0, probe(args, {{"KVPT_TRACELEVEL", level + ">" + trc}}));
        return kvtest::read_lines(trc);
    }
    kvtest::TempDir dir;
};

const char kSettings[] = "<xObjEnt oid=\"settings\"><core><pass /><port>5060</port></core></xObjEnt>";

// Each step is a process of its own, so the value can only travel through the file.
TEST_F(Process, PassIsSavedEncryptedAndReadBackByAnotherProcess) {
    const std::string file = write("kvph.xml", kSettings);
    ASSERT_EQ(0, probe("save " + kvtest::quote(file) + " " + kvtest::quote(kSecret)));
    const std::string saved = kvtest::read_file(file);
    EXPECT_NE(std::string::npos, saved.find("<pass oenc=\"1\">"));
    EXPECT_EQ(std::string::npos, saved.find("S3cret"));

    const std::string out = dir.file("dump.xml");
    ASSERT_EQ(0, probe("dump " + kvtest::quote(file) + " " + kvtest::quote(out)));
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt oid=\"\"><settings><core><pass>"
              "S3cret&amp;&lt;pw&gt;&apos;x</pass><port>5060</port></core></settings></xObjEnt>",
              kvtest::read_file(out));

    // Saved again by a third process, the value is encrypted once, not twice.
    ASSERT_EQ(0, probe("save " + kvtest::quote(file) + " " + kvtest::quote(kSecret)));
    // A second layer of encryption would survive the decryption on load and show here in place of
    // the plain text.
    ASSERT_EQ(0, probe("dump " + kvtest::quote(file) + " " + kvtest::quote(out)));
    EXPECT_NE(std::string::npos, kvtest::read_file(out).find("<pass>S3cret&amp;"));
}

TEST_F(Process, TraceLeavesMarkedValuesOut) {
    const std::string file = write("kvph.xml", "<xObjEnt oid=\"settings\"><core><pass>Loaded-secret-9</pass>"
                                               "<port>5060</port></core></xObjEnt>");
    const std::vector<std::string> lines = traced("trace " + kvtest::quote(file), "9");
    // The tree is printed once, and the port in it proves that unmarked values are still shown.
    EXPECT_EQ(1u, kvtest::grep(lines, "XML : <?xml").size());
    EXPECT_EQ(1u, kvtest::grep(lines, "<port>5060</port>").size());
    EXPECT_EQ(2u, kvtest::grep(lines, "XML=").size());  // added and updated
    EXPECT_EQ(1u, kvtest::grep(lines, "<n>1</n>").size());
    // The probe's second addXml text lacks its closing tag; it appears by length alone, not as a
    // third XML= line.
    EXPECT_EQ(1u, kvtest::grep(lines, "XML length=").size());
    // The loaded, added, broken and updated secrets share this ending, so one search covers all
    // four.
    EXPECT_TRUE(kvtest::grep(lines, "-secret-9").empty());
}

TEST_F(Process, IncludeCycleIsTracedAsAnError) {
    write("b.xml", "<xObjEnt oid=\"b\" /><include>./a.xml</include>");
    const std::string a = write("a.xml", "<xObjEnt oid=\"a\" /><include>./b.xml</include>");
    const std::string trc = dir.file("cycle.trc");
    // 113 stands for XERR_NOFILE, -13: the cycle is reported like an include that can't be found.
    EXPECT_EQ(113, probe("cycle " + kvtest::quote(a), {{"KVPT_TRACELEVEL", "2>" + trc}}));
    const std::vector<std::string> lines = kvtest::read_lines(trc);
    ASSERT_EQ(1u, kvtest::grep(lines, "Include cycle").size());
    EXPECT_EQ(1u, kvtest::grep(lines, "[lv:2]").size());
}

// The file refers to itself through s.r. Unlike an include cycle this fails neither the load nor
// the dump, so the exit code is 0 and the trace line is the only sign of it.
TEST_F(Process, ReferenceLoopIsTracedAsAnError) {
    const std::string a =
        write("a.xml", "<xObjEnt oid=\"s\"><r otype=\"oref\">./a.xml</r></xObjEnt>");
    const std::string trc = dir.file("loop.trc");
    EXPECT_EQ(0, probe("dump " + kvtest::quote(a) + " " + kvtest::quote(dir.file("dump.xml")),
                       {{"KVPT_TRACELEVEL", "2>" + trc}}));
    const std::vector<std::string> lines = kvtest::read_lines(trc);
    ASSERT_EQ(1u, kvtest::grep(lines, "Reference loop, not followed: oid=s.r").size());
    EXPECT_EQ(1u, kvtest::grep(lines, "[lv:2]").size());
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(Process, RefusedDepthsAreTraced) {
    // Both inputs go past the limit of 256. The oid has 301 names and 1 + 300 * 2 = 601
    // characters, the length its trace line must show; its exit code 111 stands for -11, a bad
    // oid.
    const struct {
        const char* what;
        std::string text;
        int exit_code;
        const char* line;
    } cases[] = {
        {"nesting",
         "<xObjEnt oid=\"x\">" + repeated("<n>", 300) + repeated("</n>", 300) + "</xObjEnt>", 113,
         "Nesting deeper than 256 levels, not loaded: file="},
        {"oid", "<xObjEnt oid=\"a" + repeated(".a", 300) + "\" />", 111,
         "Oid deeper than 256 names, refused: length=601"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = write("deep.xml", c.text);
        const std::string trc = dir.file("deep.trc");
        // Both cases trace to the same file, so lines of the run before must not be counted. On
        // the first pass there is nothing to delete, and the failure is ignored.
        DeleteFileA(trc.c_str());
        EXPECT_EQ(c.exit_code,
                  probe("cycle " + kvtest::quote(file), {{"KVPT_TRACELEVEL", "3>" + trc}}));
        EXPECT_EQ(1u, kvtest::grep(kvtest::read_lines(trc), c.line).size())
            << kvtest::read_file(trc);
    }
}

}  // namespace
