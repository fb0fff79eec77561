// Reference objects: loading on first access, the load variables, the reference map,
// failures, and kvpx_expand.
#include "kvpx_file_fixture.h"

namespace {

// Drives references, objects of type oref whose text names another file, through their load
// states. The tests write small files into the fixture's directory, load them with load() and then
// look up paths that run past the reference, because such a lookup is what starts its load.
// refState() is 0 before a load, 1 after a good one and -1 after a failure. Two parts of the
// shared kvpx_state() are watched as well: refs, keyed by oid, and loadVars, which must be empty
// again once loading has ended.
class Ref : public FileStoreTest {
protected:
    // settings.xml with one reference s.acc to the given file text.
    void settings_with_ref(const char* ref_file_text, const char* ref_text = "./acc.xml") {
        // A null text leaves acc.xml unwritten, which is how callers get a reference without a
        // usable file.
        if (ref_file_text) write("acc.xml", ref_file_text);
        ASSERT_EQ(0, load(write("settings.xml", std::string("<xObjEnt oid=\"s\"><acc otype=\"oref\">") +
                                                    ref_text + "</acc></xObjEnt>")));
    }
};

TEST_F(Ref, FileOfTheOidVariableLoadsIntoTheReference) {
    settings_with_ref(
        "<xObjEnt oid=\"$(_oid_)\"><host>h</host><self>$(_oid_)</self><up>$(_parent_)</up>"
        "<none>$(_oiid_)</none></xObjEnt>");
    KVPXObj* acc = at("s.acc");
    ASSERT_TRUE(acc);
    EXPECT_EQ(0, acc->refState());  // not loaded by the lookup that ends at it
    // This path goes one step past the reference, so acc.xml is loaded with _oid_ set to s.acc and
    // host lands below it.
    ASSERT_TRUE(at("s.acc.host"));
    EXPECT_EQ(1, acc->refState());
    EXPECT_EQ("h", at("s.acc.host")->value());
    EXPECT_EQ("s.acc", at("s.acc.self")->value());
    EXPECT_EQ("s", at("s.acc.up")->value());
    EXPECT_EQ("$(_oiid_)", at("s.acc.none")->value());  // not an item: no such variable
    EXPECT_EQ("", acc->value());
    EXPECT_EQ(dir.path() + "/acc.xml", acc->file());
    // The entry keeps the text as written next to the resolved path, since a save has to write
    // ./acc.xml back and not the full path.
    const KVPXRefEntry& entry = kvpx_state().refs["s.acc"];
    EXPECT_EQ("./acc.xml", entry.text);
    EXPECT_EQ(dir.path() + "/acc.xml", entry.path);
    EXPECT_TRUE(kvpx_state().loadVars.empty());
    EXPECT_FALSE(acc->dirty());
}

TEST_F(Ref, ArrayItemsGetTheirIdAsVariable) {
    write("item.xml", "<xObjEnt oid=\"$(_oid_)\" oiid=\"$(_oiid_)\"><id>$(_oiid_)</id></xObjEnt>");
    // The item has id 7 in accounts, so item.xml is read with _oid_ as accounts.7 and _oiid_ as 7.
    ASSERT_EQ(0, load(write("list.xml", "<xObjEnt oid=\"accounts\" otype=\"array\">"
                                        "<oitem oiid=\"7\" otype=\"oref\">./item.xml</oitem></xObjEnt>")));
    ASSERT_TRUE(at("accounts.7.id"));
    EXPECT_EQ("7", at("accounts.7.id")->value());
    EXPECT_TRUE(at("accounts.7")->isItem());
}

TEST_F(Ref, EmptyReferenceFailsAtFirstAccess) {
    settings_with_ref(NULL, "");
    EXPECT_EQ(NULL, at("s.acc.host"));
    EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
    EXPECT_EQ(-1, at("s.acc")->refState());
    // The same failure has two codes: a lookup through the reference sets XERR_REFFAILED, while
    // Expand itself returns XERR_FAIL.
    EXPECT_EQ(XERR_FAIL, at("s.acc")->Expand());
}

TEST_F(Ref, FileThatFailsOrWarnsMarksTheReferenceFailed) {
    // The second file is well formed, but its oid needs a parent called no, which the tree does
    // not have. That warning alone is enough to fail the reference.
    const struct {
        const char* what;
        const char* file;  // NULL: missing
    } cases[] = {
        {"missing file", NULL},
        {"warning 4 inside", "<xObjEnt oid=\"no.such\" />"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is restarted by hand so that a case does not meet the failed reference of
        // the case before it.
        TearDown();
        SetUp();
        // The helper does not remove a file, so an acc.xml left by an earlier case would satisfy
        // the missing-file case if the rows changed places.
        DeleteFileA(dir.file("acc.xml").c_str());
        settings_with_ref(c.file);
        EXPECT_EQ(NULL, at("s.acc.x"));
        EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
        EXPECT_EQ(NULL, at("s.acc.x"));  // stays failed, not loaded again
        EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
        EXPECT_EQ(1u, kvpx_state().refs.count("s.acc"));  // still saved as a reference
    }
}

TEST_F(Ref, ExpandLoadsNow) {
    settings_with_ref("<xObjEnt oid=\"$(_oid_)\"><host>h</host></xObjEnt>");
    KVPXObj* acc = at("s.acc");
    EXPECT_EQ(0, acc->Expand());
    EXPECT_EQ(1, acc->refState());
    EXPECT_TRUE(acc->findChild("host"));
    EXPECT_EQ(0, acc->Expand());  // loaded already
    EXPECT_EQ(0, at("s")->Expand());  // not a reference
}

TEST_F(Ref, ReferenceLoadedDuringAnotherKeepsTheOuterVariables) {
    // a.xml reaches s.inner while it loads; its last element still names s.acc.
    write("a.xml",
          "<xObjEnt oid=\"$(_oid_)\"><first>$(_oid_)</first></xObjEnt>"
          "<xObjEnt oid=\"s.inner.v\"><w>1</w></xObjEnt>"
          "<xObjEnt oid=\"$(_oid_)\"><after>$(_oid_)</after></xObjEnt>");
    write("b.xml", "<xObjEnt oid=\"$(_oid_)\"><v><from>$(_oid_)</from></v></xObjEnt>");
    ASSERT_EQ(0, load(write("settings.xml", "<xObjEnt oid=\"s\"><acc otype=\"oref\">./a.xml</acc>"
                                            "<inner otype=\"oref\">./b.xml</inner></xObjEnt>")));
    // While a.xml loads for s.acc, its second element passes s.inner and starts loading b.xml with
    // _oid_ as s.inner. The outer value must be back when that ends: the third element of a.xml
    // still has to read _oid_ as s.acc, or after would land in the wrong object.
    EXPECT_EQ(0, at("s.acc")->Expand());
    EXPECT_EQ(1, at("s.inner")->refState());
    ASSERT_TRUE(at("s.inner.v.w"));
    EXPECT_EQ("s.inner", at("s.inner.v.from")->value());
    ASSERT_TRUE(at("s.acc.after"));
    EXPECT_EQ("s.acc", at("s.acc.after")->value());
    EXPECT_TRUE(kvpx_state().loadVars.empty());
}

TEST_F(Ref, ReferenceOnTheWayOfAFileElementLoads) {
    settings_with_ref("<xObjEnt oid=\"$(_oid_)\"><host>h</host></xObjEnt>");
    // The oid s.acc.port passes the unloaded reference, so acc.xml has to be loaded before port is
    // placed. Finding both host and port afterwards shows that neither replaced the other.
    EXPECT_EQ(0, load(write("more.xml", "<xObjEnt oid=\"s.acc.port\">5060</xObjEnt>")));
    EXPECT_EQ("h", at("s.acc.host")->value());
    EXPECT_EQ("5060", at("s.acc.port")->value());
}

TEST_F(Ref, FailingReferenceOnTheWayDoesNotHideTheOuterError) {
    settings_with_ref(NULL, "./gone.xml");
    // The blank in the first oid gives XERR_BADOID, then the second element fails inside s.acc.
    // load must still return the first code; more2.xml has only the second problem and returns
    // XERR_REFFAILED.
    EXPECT_EQ(XERR_BADOID, load(write("more.xml", "<xObjEnt oid=\"a b\" />"
                                                   "<xObjEnt oid=\"s.acc.port\">1</xObjEnt>")));
    EXPECT_EQ(XERR_REFFAILED, load(write("more2.xml", "<xObjEnt oid=\"s.acc.port\">1</xObjEnt>")));
}

}  // namespace
