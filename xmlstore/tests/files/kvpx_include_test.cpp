// Include elements: paths relative to the including file, the result of the whole load,
// the include map, and cycles.
#include "kvpx_file_fixture.h"

namespace {

class Include : public FileStoreTest {
protected:
    // The include comes after the content, so the outer file's own elements are read first.
    std::string with_include(const char* content, const char* include) {
        return std::string(content) + "<include>" + include + "</include>";
    }
};

TEST_F(Include, DotSlashIsTheFolderOfTheIncludingFile) {
    const std::string more = write("more.xml", "<xObjEnt oid=\"m\">1</xObjEnt>");
    const std::string main =
        write("kvph.xml", with_include("<xObjEnt oid=\"k\">0</xObjEnt>", "./more.xml"));
    EXPECT_EQ(0, load(main));
    ASSERT_TRUE(at("m"));
    // The dot gives way to the folder and the rest of the text stays as written, forward slash
    // included.
    EXPECT_EQ(dir.path() + "/more.xml", at("m")->file());
    EXPECT_EQ("1", at("m")->value());
    // The map's key is the path of the including file as it was passed to the load.
    ASSERT_EQ(1u, kvpx_state().includes[main].size());
    EXPECT_EQ("./more.xml", kvpx_state().includes[main][0]);  // the raw text, for saving
}

TEST_F(Include, TextsAreExpandedAndEmptyIncludesSkipped) {
    kvpx_state().env["dataDir"] = dir.path();
    write("d.xml", "<xObjEnt oid=\"d\">1</xObjEnt>");
    const std::string main = write(
        "main.xml", "<include /><xObjEnt oid=\"k\" /><include>$(dataDir)\\d.xml</include>");
    EXPECT_EQ(0, load(main));
    EXPECT_TRUE(at("d"));
    // The empty include leaves no entry, and the other is recorded with its variable unexpanded.
    EXPECT_EQ(std::vector<std::string>{"$(dataDir)\\d.xml"}, kvpx_state().includes[main]);
}

struct PrecedenceCase {
    const char* what;
    const char* outer;    // content of the including file
    const char* include;  // NULL: the included file is missing
    int rc;
};

// Errors are negative and warnings positive. An error replaces an earlier warning, but nothing
// replaces an earlier error: with a bad oid outside (-11) and a missing include (-13) the load
// gives -11.
const PrecedenceCase kPrecedence[] = {
    {"a missing include gives -13", "<xObjEnt oid=\"k\" />", NULL, XERR_NOFILE},
    {"the outer file's error comes first", "<xObjEnt oid=\"a b\" />", NULL, XERR_BADOID},
    {"an include's error replaces the outer warning", "<xObjEnt oid=\"x.y\" />", NULL, XERR_NOFILE},
    {"the outer warning stays over a clean include", "<xObjEnt oid=\"x.y\" />",
     "<xObjEnt oid=\"i\" />", XERR_NOTARGET},
    {"an include's warning is the result", "<xObjEnt oid=\"k\" />", "<xObjEnt oid=\"x.y\" />",
     XERR_NOTARGET},
    {"an include's error is the result", "<xObjEnt oid=\"k\" />",
     "<xObjEnt oid=\"i\"><b /><b /></xObjEnt>", XERR_EXISTS},
};

TEST_F(Include, FirstErrorOfTheWholeLoadWins) {
    for (const PrecedenceCase& c : kPrecedence) {
        SCOPED_TRACE(c.what);
        // Gives each case a fresh store. The calls stay paired, as the framework makes the first
        // SetUp and the last TearDown.
        TearDown();
        SetUp();
        const std::string inc = dir.file("inc.xml");
        // The folder outlives the restart of the store, so an inc.xml from the case before would
        // still be there when a case needs it missing.
        DeleteFileA(inc.c_str());
        if (c.include) write("inc.xml", c.include);
        EXPECT_EQ(c.rc, load(write("outer.xml", with_include(c.outer, inc.c_str()))));
        EXPECT_EQ(c.rc, KVPXObj::error());
    }
}

// A failed include is reported but undoes nothing that the outer file has already put in the tree.
TEST_F(Include, OuterContentStaysWhenAnIncludeFails) {
    EXPECT_EQ(XERR_NOFILE,
              load(write("o.xml", with_include("<xObjEnt oid=\"k\">v</xObjEnt>", "./gone.xml"))));
    ASSERT_TRUE(at("k"));
    EXPECT_EQ("v", at("k")->value());
}

TEST_F(Include, CycleIsCut) {
    const std::string a = write("a.xml", with_include("<xObjEnt oid=\"a\" />", "./b.xml"));
    const std::string b = write("b.xml", with_include("<xObjEnt oid=\"b\" />", "./a.xml"));
    EXPECT_EQ(XERR_NOFILE, load(a));
    EXPECT_TRUE(at("a"));
    EXPECT_TRUE(at("b"));
    // Nothing may stay listed as loading once the outermost load returns, also when a cycle was
    // cut.
    EXPECT_TRUE(kvpx_state().loading.empty());
    // The texts stay recorded, so that both files save with their includes.
    EXPECT_EQ(1u, kvpx_state().includes[a].size());
    // This file was reached through ./b.xml, so its key has the forward slash of the include text
    // and differs from the path that write returned.
    EXPECT_EQ(1u, kvpx_state().includes[dir.path() + "/b.xml"].size());
}

TEST_F(Include, FileThatIncludesItself) {
    // Windows file names ignore case, so the cycle has to be noticed although the spelling
    // differs.
    const std::string a = write("self.xml", with_include("<xObjEnt oid=\"a\" />", "./SELF.XML"));
    EXPECT_EQ(XERR_NOFILE, load(a));
    EXPECT_TRUE(at("a"));
}

TEST_F(Include, FileLoadedTwiceKeepsOneList) {
    write("i1.xml", "<xObjEnt oid=\"i1\" />");
    write("i2.xml", "<xObjEnt oid=\"i2\" />");
    const std::string main = write(
        "main.xml", "<xObjEnt oid=\"k\" /><include>./i1.xml</include><include>./i2.xml</include>");
    EXPECT_EQ(0, load(main));
    EXPECT_EQ(0, load(main));
    // The second load replaces the list: two entries in file order, not four.
    EXPECT_EQ((std::vector<std::string>{"./i1.xml", "./i2.xml"}), kvpx_state().includes[main]);
}

}  // namespace
