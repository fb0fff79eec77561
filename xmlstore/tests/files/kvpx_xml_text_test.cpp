// XML text from clients: kvpx_to_obj, kvpx_add_xml, kvpx_update_xml and kvpx_merge_xml.
#include "kvpx_file_fixture.h"

namespace {

// Feeds XML strings to the static functions of KVPXObj and checks result codes, the tree and the
// order of events. xmlToObj builds an object outside the tree, addXml puts a new one below an
// existing parent, updateXml changes what is there and adds only array items, and mergeXml can
// also create direct children of its target. SetUp loads one file, owned by s, and then clears the
// events of that load, so a test counts just what its own calls raise.
class XmlText : public FileStoreTest {
protected:
    void SetUp() override {
        FileStoreTest::SetUp();
        owner = write("s.xml", "<xObjEnt oid=\"s\"><core><a>1</a></core>"
                               "<list otype=\"array\"><oitem oiid=\"5\"><n>x</n></oitem></list></xObjEnt>");
        ASSERT_EQ(0, load(owner));
        events().clear();
    }
    std::string owner;
};

TEST_F(XmlText, ToObjBuildsTheFirstElementOnly) {
    // The object has no parent that would delete it, so the caller owns it and the unique_ptr
    // frees it.
    std::unique_ptr<KVPXObj> obj(KVPXObj::xmlToObj(
        "<xObjEnt oid=\"voip.accounts.0\" otype=\"vacc\"><host>h</host></xObjEnt>"
        "<xObjEnt oid=\"other\" />"));
    ASSERT_TRUE(obj);
    EXPECT_EQ("0", obj->name());
    EXPECT_EQ("vacc", obj->type());
    // Only the last part of the oid becomes the name, 0, but oid() still gives the whole path from
    // the text although no parent exists to build it from.
    EXPECT_EQ("voip.accounts.0", obj->oid());
    EXPECT_EQ(NULL, obj->parent());
    ASSERT_EQ(1u, obj->childCount());
    EXPECT_EQ("h", obj->childAt(0)->value());
    EXPECT_EQ(1, count(XEV_CHANGED));  // the host's text, while it is built
    EXPECT_EQ(0, count(XEV_ADDED));
}

TEST_F(XmlText, ToObjNames) {
    // The name comes from the oiid first, then from the last part of the oid, and last from the
    // tag. Only an oiid makes the object an item, so 77 wins over b in the first row.
    const struct {
        const char* xml;
        const char* name;
        bool item;
    } cases[] = {
        {"<xObjEnt oiid=\"77\" oid=\"a.b\" />", "77", true},
        {"<xObjEnt oid=\"a.b\" />", "b", false},
        {"<xObjEnt />", "xObjEnt", false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<KVPXObj> obj(KVPXObj::xmlToObj(c.xml));
        ASSERT_TRUE(obj) << c.xml;
        EXPECT_EQ(c.name, obj->name()) << c.xml;
        EXPECT_EQ(c.item, obj->isItem()) << c.xml;
    }
}

TEST_F(XmlText, RefusedTexts) {
    // The four stand for no text, an empty text, one that is not well formed because b is never
    // closed, and a well-formed one without an xObjEnt.
    const char* const texts[] = {NULL, "", "<xObjEnt oid=\"a\"><b></xObjEnt>", "<other />"};
    for (const char* xml : texts) {
        EXPECT_EQ(NULL, KVPXObj::xmlToObj(xml)) << (xml ? xml : "NULL");
        EXPECT_EQ(XERR_BADARG, KVPXObj::error());
        EXPECT_EQ(XERR_BADARG, KVPXObj::addXml(xml));
        EXPECT_EQ(XERR_BADARG, KVPXObj::updateXml(xml));
        EXPECT_EQ(XERR_BADARG, KVPXObj::mergeXml(xml));
    }
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // This text would be accepted with a store in place, so the code shows that the missing root
    // is what is reported.
    EXPECT_EQ(NULL, KVPXObj::xmlToObj("<xObjEnt />"));
    EXPECT_EQ(XERR_NOINIT, KVPXObj::error());
    EXPECT_EQ(XERR_NOINIT, KVPXObj::addXml("<xObjEnt oid=\"s.x\" />"));
}

TEST_F(XmlText, AddRaisesChangedForTextsThenAdded) {
    EXPECT_EQ(0, KVPXObj::addXml("<xObjEnt oid=\"s.core.user\"><name>n</name><tel>1</tel></xObjEnt>"));
    KVPXObj* user = at("s.core.user");
    ASSERT_TRUE(user);
    // name and tel raise one change each while user is built, and then user raises the only added
    // event. Its children do not raise one of their own.
    ASSERT_EQ(3u, events().size());
    EXPECT_EQ(XEV_CHANGED, events()[0].first);
    EXPECT_EQ(XEV_CHANGED, events()[1].first);
    EXPECT_EQ(Event(XEV_ADDED, user), events()[2]);
    // The new object owns no file, so the nearest owner above it, s, has to be marked dirty.
    EXPECT_EQ("", user->file());
    EXPECT_TRUE(at("s")->dirty());
}

TEST_F(XmlText, AddResults) {
    // The object is added to the parent its oid names, so s.no.x fails because s.no does not
    // exist. The rows share one tree, and only the last one adds to it.
    const struct {
        const char* what;
        const char* xml;
        int rc;
    } cases[] = {
        {"never directly below the root", "<xObjEnt oid=\"top\" />", XERR_NOTARGET},
        {"missing parent", "<xObjEnt oid=\"s.no.x\" />", XERR_NOTARGET},
        {"no oid", "<xObjEnt />", XERR_BADOID},
        {"blank in the oid", "<xObjEnt oid=\"s.a b\" />", XERR_BADOID},
        {"name in use", "<xObjEnt oid=\"s.core\" />", XERR_EXISTS},
        {"an item with its id", "<xObjEnt oid=\"s.list.9\" oiid=\"9\" />", XERR_OK},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, KVPXObj::addXml(c.xml)) << c.what;
    ASSERT_TRUE(at("s.list.9"));
    EXPECT_TRUE(at("s.list.9")->isItem());
}

TEST_F(XmlText, UpdateChangesExistingObjectsOnly) {
    // The code reports a partial result here, not a refusal: a is set to 2, while b is skipped
    // because it does not exist.
    EXPECT_EQ(XERR_NOTARGET,
              KVPXObj::updateXml("<xObjEnt oid=\"s.core\"><a>2</a><b>3</b></xObjEnt>"));
    EXPECT_EQ("2", at("s.core.a")->value());
    EXPECT_EQ(NULL, at("s.core.b"));
    EXPECT_EQ(2, count(XEV_CHANGED));  // the value of a, then the target
    EXPECT_EQ(Event(XEV_CHANGED, at("s.core")), events().back());
    EXPECT_TRUE(at("s")->dirty());
    EXPECT_EQ(XERR_NOTARGET, KVPXObj::updateXml("<xObjEnt oid=\"s.none\" />"));
}

TEST_F(XmlText, MergeCreatesDirectChildren) {
    // Creation reaches one level only. gui is a direct child of s and is created; b lies two
    // levels down and is skipped, which gives the return code.
    EXPECT_EQ(XERR_NOTARGET, KVPXObj::mergeXml("<xObjEnt oid=\"s\"><core><a>2</a><b>3</b></core>"
                                               "<gui>g</gui></xObjEnt>"));
    EXPECT_EQ("2", at("s.core.a")->value());
    EXPECT_EQ(NULL, at("s.core.b"));
    ASSERT_TRUE(at("s.gui"));
    EXPECT_EQ("g", at("s.gui")->value());
    EXPECT_EQ(owner, at("s")->file());  // the file owner stays; nothing new owns a file
    EXPECT_EQ("", at("s.gui")->file());
}

TEST_F(XmlText, UpdateOfArrayItemsByIdAndNewItems) {
    // The first item is found by its id 5 and changed. The second has no id, so it becomes a new
    // item under the next generated id, 70001.
    EXPECT_EQ(0, KVPXObj::updateXml("<xObjEnt oid=\"s.list\" otype=\"array\">"
                                    "<oitem oiid=\"5\"><n>y</n></oitem><oitem><n>z</n></oitem>"
                                    "</xObjEnt>"));
    EXPECT_EQ("y", at("s.list.5.n")->value());
    ASSERT_TRUE(at("s.list.70001.n"));
    EXPECT_EQ("z", at("s.list.70001.n")->value());
}

TEST_F(XmlText, UpdateOfTheRootRaisesNoTargetEvent) {
    // A text without an oid addresses the root, so s is looked up as its child. The change of a is
    // made, but no event may name the root itself.
    EXPECT_EQ(0, KVPXObj::updateXml("<xObjEnt><s><core><a>9</a></core></s></xObjEnt>"));
    EXPECT_EQ("9", at("s.core.a")->value());
    for (const Event& e : events()) EXPECT_NE(root, e.second);
}

TEST_F(XmlText, UpdateCanMakeAReference) {
    // The update only records the reference and does not load it, so it succeeds although no x.xml
    // was written.
    EXPECT_EQ(0, KVPXObj::updateXml("<xObjEnt oid=\"s.core\" otype=\"oref\">./x.xml</xObjEnt>"));
    EXPECT_TRUE(at("s.core")->isUnloadedRef());
    EXPECT_EQ("core", at("s.core")->name());
}

TEST_F(XmlText, UpdateKeepsTheNameItsParentKnows) {
    // An oiid on an object that is no array item would rename it behind its parent's back.
    EXPECT_EQ(0, KVPXObj::updateXml("<xObjEnt oid=\"s.core\" oiid=\"9\"><a>3</a></xObjEnt>"));
    ASSERT_TRUE(at("s.core"));
    EXPECT_EQ("core", at("s.core")->name());
    EXPECT_FALSE(at("s.core")->isItem());
    // Only the oiid is ignored; the rest of the update still goes through.
    EXPECT_EQ("3", at("s.core.a")->value());
    // Without an oiid the item keeps its id.
    EXPECT_EQ(0, KVPXObj::updateXml("<xObjEnt oid=\"s.list.5\"><n>w</n></xObjEnt>"));
    EXPECT_EQ("5", at("s.list.5")->name());
    EXPECT_TRUE(at("s.list.5")->isItem());
    EXPECT_EQ("w", at("s.list.5.n")->value());
}

}  // namespace
