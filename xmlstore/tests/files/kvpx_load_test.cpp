// Loading store files: where each xObjEnt goes, merging, owners, values and results.
#include "kvpx_file_fixture.h"
#include "tinyxml.h"

namespace {

const char kDecl[] = "<?xml version=\"1.0\" ?>";

// An empty body needs its own form, since the writer closes a childless element in its start tag.
std::string whole_tree(const std::string& body) {
    return std::string(kDecl) +
           (body.empty() ? "<xObjEnt oid=\"\" />" : "<xObjEnt oid=\"\">" + body + "</xObjEnt>");
}

// One load on a fresh store, or two when before is set. The result of the first load is not
// checked; rc and tree describe the state after the second.
struct LoadCase {
    const char* what;
    const char* before;  // loaded first when not NULL
    const char* file;
    bool callbacks;
    int rc;
    const char* tree;  // the whole tree afterwards, without the root's element
};

// The fixture sets the oiid counter to 70000, so generated ids begin at 70001, and the item loaded
// twice becomes 70001 and 70002. In the merging case s and s.core exist already: s.gui is a direct
// child and is created, s.core.a takes the value 2, but s.core.b lies one level deeper and is left
// out with warning 4. Expected trees show pass without oenc, because the mark belongs to the
// stored file and not to this text.
const LoadCase kCases[] = {
    {"no oid: children merge into the root", NULL, "<xObjEnt><a>1</a><b /></xObjEnt>", false, 0,
     "<a>1</a><b />"},
    {"a missing object under an existing parent is created",
     "<xObjEnt oid=\"s\"><x>1</x></xObjEnt>", "<xObjEnt oid=\"s.n\"><m>2</m></xObjEnt>", false, 0,
     "<s><x>1</x><n><m>2</m></n></s>"},
    {"a missing parent skips the element with warning 4", NULL,
     "<xObjEnt oid=\"no.such\"><m /></xObjEnt><xObjEnt oid=\"c\">v</xObjEnt>", false, 4, "<c>v</c>"},
    {"a blank in the oid gives -11 while later elements load", NULL,
     "<xObjEnt oid=\"a b\" /><xObjEnt oid=\"c\"><d>1</d></xObjEnt>", false, -11, "<c><d>1</d></c>"},
    {"a warning gives way to a later error", NULL,
     "<xObjEnt oid=\"no.such\" /><xObjEnt oid=\"a..b\" />", false, -11, ""},
    {"merging creates missing direct children only; a missing grandchild gives 4",
     "<xObjEnt oid=\"s\"><core><a>1</a></core></xObjEnt>",
     "<xObjEnt oid=\"s\"><core><a>2</a><b>3</b></core><gui>4</gui></xObjEnt>", false, 4,
     "<s><core><a>2</a></core><gui>4</gui></s>"},
    {"an item without oiid is added again at every load",
     "<xObjEnt oid=\"list\" otype=\"array\"><oitem>x</oitem></xObjEnt>",
     "<xObjEnt oid=\"list\" otype=\"array\"><oitem>x</oitem></xObjEnt>", false, 0,
     "<list otype=\"array\"><oitem oiid=\"70001\">x</oitem><oitem oiid=\"70002\">x</oitem></list>"},
    {"an item with oiid is merged into the item of that id",
     "<xObjEnt oid=\"list\" otype=\"array\"><oitem oiid=\"5\"><n>x</n></oitem></xObjEnt>",
     "<xObjEnt oid=\"list\" otype=\"array\"><oitem oiid=\"5\"><n>y</n></oitem></xObjEnt>", false, 0,
     "<list otype=\"array\"><oitem oiid=\"5\"><n>y</n></oitem></list>"},
    {"a top-level oiid names a new array item",
     "<xObjEnt oid=\"list\" otype=\"array\" />",
     "<xObjEnt oid=\"list.9\" oiid=\"9\" otype=\"acc\"><n>x</n></xObjEnt>", false, 0,
     "<list otype=\"array\"><oitem oiid=\"9\" otype=\"acc\"><n>x</n></oitem></list>"},
    {"two children of one tag: the first stays, -8", NULL,
     "<xObjEnt oid=\"a\"><b>1</b><b>2</b></xObjEnt>", false, -8, "<a><b>1</b></a>"},
    {"oenc without a decrypt callback keeps the stored text", NULL,
     "<xObjEnt oid=\"a\"><pass oenc=\"1\">enc:pw</pass></xObjEnt>", false, 0,
     "<a><pass>enc:pw</pass></a>"},
    {"oenc goes through the decrypt callback, whatever the name", NULL,
     "<xObjEnt oid=\"a\"><pass oenc=\"1\">enc:pw</pass><x oenc=\"2\">enc:v</x><y oenc=\"0\">enc:w</y>"
     "</xObjEnt>",
     true, 0, "<a><pass>pw</pass><x>v</x><y>enc:w</y></a>"},
    {"declarations, comments and other top-level elements are not read", NULL,
     "<?xml version=\"1.0\"?><!-- c --><other oid=\"o\" /><xObjEnt oid=\"a\">v</xObjEnt>", false, 0,
     "<a>v</a>"},
    {"a text after a child element is no value", NULL,
     "<xObjEnt oid=\"a\"><b />t</xObjEnt>", false, 0, "<a><b /></a>"},
};

class Load : public FileStoreTest {};

TEST_F(Load, CaseTable) {
    for (const LoadCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // Restarting the store also resets the oiid counter and removes the callbacks, so no case
        // depends on the ones before it.
        TearDown();
        SetUp();
        // Set before the first load, so that both files of a case are read with the same
        // callbacks.
        if (c.callbacks) {
            kvpx_state().encrypt = test_encrypt;
            kvpx_state().decrypt = test_decrypt;
        }
        if (c.before) load(write("before.xml", c.before));
        EXPECT_EQ(c.rc, load(write("file.xml", c.file)));
        // The result must also remain readable as the last error after the load has returned.
        EXPECT_EQ(c.rc, KVPXObj::error());
        EXPECT_EQ(whole_tree(c.tree), tree());
    }
}

TEST_F(Load, FailuresChangeNothing) {
    // The element b is never closed, so the file exists but can't be parsed; that gives the same
    // result as a missing file.
    const std::string bad = write("bad.xml", "<xObjEnt oid=\"a\"><b></xObjEnt>");
    const struct {
        const char* what;
        const char* file;
        int rc;
    } cases[] = {
        {"NULL name", NULL, XERR_NOFILE},
        {"empty name", "", XERR_NOFILE},
        {"missing file", "C:\\no\\such\\file.xml", XERR_NOFILE},
        {"XML that does not parse", bad.c_str(), XERR_NOFILE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rc, KVPXObj::loadFile(c.file)) << c.what;
        EXPECT_EQ(whole_tree(""), tree()) << c.what;
    }
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // The loop above calls Exit until no root is left. The file itself is good, so the result
    // comes from the missing store alone.
    EXPECT_EQ(XERR_NOINIT, load(write("a.xml", "<xObjEnt oid=\"a\" />")));
}

TEST_F(Load, TopLevelObjectsOwnTheFile) {
    // Makes s.xml the first owner of s, so that the next load has an ownership to take over.
    load(write("s.xml", "<xObjEnt oid=\"s\"><x>1</x></xObjEnt>"));
    const std::string path = write("n.xml", "<xObjEnt oid=\"s\"><y>2</y></xObjEnt>"
                                            "<xObjEnt oid=\"t\"><z>3</z></xObjEnt>");
    EXPECT_EQ(0, load(path));
    EXPECT_EQ(path, at("s")->file());  // merged: the last file to merge owns it
    EXPECT_EQ(path, at("t")->file());  // created
    EXPECT_EQ("", at("t.z")->file());  // below: the owner's
    // An object without a file of its own finds its owner further up the tree, here its parent t.
    EXPECT_EQ(at("t"), at("t.z")->fileOwner());
    EXPECT_EQ("", root->file());
}

// Without an oid the children merge into the root, so the root is the object that takes the file,
// and a finds its owner there.
TEST_F(Load, RootOwnsAFileWithoutOid) {
    const std::string path = write("r.xml", "<xObjEnt><a>1</a></xObjEnt>");
    EXPECT_EQ(0, load(path));
    EXPECT_EQ(path, root->file());
    EXPECT_EQ(root, at("a")->fileOwner());
}

TEST_F(Load, FileNameIsExpanded) {
    kvpx_state().env["rootDir"] = dir.path();
    write("k.xml", "<xObjEnt oid=\"k\">v</xObjEnt>");
    EXPECT_EQ(0, KVPXObj::loadFile("$(rootDir)\\k.xml"));
    // The object keeps the expanded path, not the text with the variable.
    EXPECT_EQ(dir.file("k.xml"), at("k")->file());
}

TEST_F(Load, RaisesNoEventsAndMarksNothingDirty) {
    load(write("s.xml", "<xObjEnt oid=\"s\"><x>1</x></xObjEnt>"));
    // Drops what the setup has recorded, so that only the next load is judged.
    events().clear();
    // Covers both ways in: s is merged, with one value changed and one child added, and u is
    // created.
    EXPECT_EQ(0, load(write("t.xml", "<xObjEnt oid=\"s\"><x>2</x><y>3</y></xObjEnt>"
                                     "<xObjEnt oid=\"u\"><v>4</v></xObjEnt>")));
    EXPECT_TRUE(events().empty());
    // The handler of the fixture records only while this is 0. A load that left it raised would
    // silence the events of later changes.
    EXPECT_EQ(0, kvpx_state().eventsOff);
    EXPECT_FALSE(at("s")->dirty());
    EXPECT_FALSE(at("u")->dirty());
}

TEST_F(Load, ElementsKeepTheirOidUntilAttached) {
    // A detached tree from a file element keeps the oid the element names.
    TiXmlElement elem("x");
    // The parents far and far.away exist nowhere, and building the object does not need them.
    elem.SetAttribute("oid", "far.away.x");
    // The tree has no parent that would delete it, so the test owns it.
    std::unique_ptr<KVPXObj> obj(KVPXObj::buildFromXml(&elem));
    EXPECT_EQ("x", obj->name());
    // With no parents to build it from, the full oid can only come from the attribute.
    EXPECT_EQ("far.away.x", obj->oid());
}

}  // namespace
