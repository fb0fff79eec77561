// The object tree: start and stop, creation, lookups, oids, deletion, clearing,
// values, cloning and the dirty rule.
#include <memory>
#include <string>

#include "kvpx_store_fixture.h"

namespace {

class Lifecycle : public StoreTest {};

// SetUp has already called Init once, so the Init here brings the count to two. The first Exit
// takes one off and leaves the tree and its objects alone, the second reaches zero and removes the
// root, and the third finds nothing to end and returns 1.
TEST_F(Lifecycle, CountedInitAndExit) {
    KVPXObj* settings = add(root, "settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(0, KVPXObj::Init());
    EXPECT_EQ(root, KVPXObj::get_root());  // a second init keeps the tree
    EXPECT_EQ(0, KVPXObj::Exit());
    EXPECT_EQ(settings, root->findChild("settings"));
    EXPECT_EQ(0, KVPXObj::Exit());
    EXPECT_EQ(NULL, KVPXObj::get_root());
    EXPECT_EQ(1, KVPXObj::Exit());
    EXPECT_EQ(1, KVPXObj::error());
    // SetUp clears the recorded events after its own Init, so this one XEV_INIT belongs to the
    // second Init, which raises the event although the tree was already there. XEV_EXIT likewise
    // comes from both counted exits, not just from the one that removes the tree.
    EXPECT_EQ(1, count(XEV_INIT));
    EXPECT_EQ(2, count(XEV_EXIT));  // not for the exit without a root
}

// One entry goes into each container by hand, then a single Exit takes the count from one to zero.
// Strings such as resultText and xmlOut have to be emptied as well as the maps, or the next Init
// would start with leftovers of this store.
TEST_F(Lifecycle, LastExitEmptiesTheMapsAndTheReferences) {
    KVPXState& s = kvpx_state();
    s.env["rootDir"] = "C:\\app";
    s.includes["C:\\app\\a.xml"].push_back("./b.xml");
    s.refs["x"] = KVPXRefEntry{"t", "p"};
    s.loadVars["_oid_"] = "x";
    s.resultText = "C:\\app";
    s.xmlOut = "<xObjEnt/>";
    EXPECT_EQ(0, KVPXObj::Exit());
    EXPECT_TRUE(s.env.empty());
    EXPECT_TRUE(s.includes.empty());
    EXPECT_TRUE(s.xmlOut.empty());
    EXPECT_TRUE(s.refs.empty());
    EXPECT_TRUE(s.loadVars.empty());
    EXPECT_TRUE(s.resultText.empty());
}

TEST_F(Lifecycle, RootFlagsAndOid) {
    EXPECT_EQ(XF_ROOT, root->flags());
    EXPECT_EQ("", root->name());
    EXPECT_STREQ("", root->getOID());
}

TEST_F(Lifecycle, CreateNeedsARoot) {
    KVPXObj* obj = KVPXObj::createObj("call", NULL);
    ASSERT_TRUE(obj);
    EXPECT_EQ("call", obj->name());
    EXPECT_EQ("", obj->type());
    EXPECT_EQ(NULL, obj->parent());
    // createObj raises XEV_CREATED itself. The add helper of the fixture uses new and attach,
    // which raise nothing, so tests that build their trees with it can count events from zero.
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ(StoreTest::Event(XEV_CREATED, obj), events()[0]);
    // The object was never attached, so no tree owns it and the test must delete it.
    delete obj;

    KVPXObj::Exit();
    EXPECT_EQ(NULL, KVPXObj::createObj("x", "y"));
    EXPECT_EQ(-12, KVPXObj::error());
}

// The type is compared without regard to case: "Array" and "array" both give XF_ARRAY. A reference
// starts with state 0, not yet loaded, while any other object starts with 1 because there is
// nothing to load.
TEST_F(Lifecycle, TypeSetsFlags) {
    struct Case {
        const char* type;
        int flags;
        int refState;
    };
    const Case cases[] = {{"", 0, 1}, {"call", 0, 1}, {"array", XF_ARRAY, 1},
                          {"Array", XF_ARRAY, 1}, {"oref", XF_REF, 0}, {"OREF", XF_REF, 0}};
    for (const Case& c : cases) {
        KVPXObj obj("x", c.type);
        EXPECT_EQ(c.flags, obj.flags()) << c.type;
        EXPECT_EQ(c.refState, obj.refState()) << c.type;
    }
}

// Builds settings, core and account, one below the other, for the lookups to walk.
class Lookup : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        settings = add(root, "settings");
        core = add(settings, "core");
        account = add(core, "account");
    }

public:
    // These are public because the table in GetChildTable forms pointers such as
    // &Lookup::settings. The test body is a class derived from Lookup, and the language does not
    // let it name protected members through the base class that way.
    KVPXObj* settings = NULL;
    KVPXObj* core = NULL;
    KVPXObj* account = NULL;
};

TEST_F(Lookup, Oids) {
    EXPECT_STREQ("settings", settings->getOID());
    EXPECT_STREQ("settings.core", core->getOID());
    EXPECT_STREQ("settings.core.account", account->getOID());
}

// Two kinds of failure are kept apart: a well-formed oid that leads nowhere gives NULL with error
// 0, and a malformed one gives NULL with -11. One dot at the end is tolerated, so "settings.core."
// finds core, but a dot with no name before it is malformed.
TEST_F(Lookup, GetChildTable) {
    struct Case {
        const char* oid;
        KVPXObj* Lookup::*expected;  // NULL: no object
        int error;
    };
    KVPXObj* Lookup::*none = NULL;
    const Case cases[] = {
        {"settings", &Lookup::settings, 0},
        {"settings.core.account", &Lookup::account, 0},
        {"settings.core.", &Lookup::core, 0},
        {"Settings", none, 0},  // names are exact
        {"settings.missing", none, 0},
        {"settings.core.account.deeper", none, 0},
        {"", none, 0},
        {".", none, -11},
        {"settings core", none, -11},
        {"settings..core", none, -11},
        {NULL, none, -11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid ? c.oid : "(null)");
        KVPXObj* want = c.expected ? this->*c.expected : NULL;
        EXPECT_EQ(want, root->getChild(c.oid));
        EXPECT_EQ(c.error, KVPXObj::error());
    }
    // An oid is relative to the object asked, so the same account is "settings.core.account" from
    // the root and "core.account" from settings.
    EXPECT_EQ(account, settings->getChild("core.account"));
}

// Indexes count from 0 in the order of attaching. With two children the valid ones are 0 and 1, so
// -1 and 2 test the first value outside on both sides.
TEST_F(Lookup, GetChildIdx) {
    KVPXObj* second = add(settings, "second");
    EXPECT_EQ(core, settings->getChildIdx(0));
    EXPECT_EQ(second, settings->getChildIdx(1));
    EXPECT_EQ(0, KVPXObj::error());
    for (int bad : {-1, 2}) {
        EXPECT_EQ(NULL, settings->getChildIdx(bad));
        EXPECT_EQ(-7, KVPXObj::error());
    }
}

TEST_F(Lookup, ReferencesOnTheWayAreLoaded) {
    // Static, so the lambda below can use both without a capture. They outlive the test body,
    // which is why they are set again at the start.
    static std::vector<KVPXObj*> loaded;
    static bool ok;
    loaded.clear();
    ok = true;
    kvpx_state().refLoader = [](KVPXObj* obj) {
        loaded.push_back(obj);
        // The loader has to record the outcome in the object: 1 for loaded, -1 for failed. The
        // lookups at the end depend on this state to avoid a second attempt.
        obj->setRefState(ok ? 1 : -1);
        return ok;
    };
    KVPXObj* ref = add(core, "user", "oref");
    KVPXObj* name = add(ref, "name", "oref");
    // The object at the end is not loaded.
    EXPECT_EQ(name, root->getChild("settings.core.user.name"));
    // The walk passes through user to reach name, so user is loaded. name is a reference too, but
    // it is where the oid ends and nothing below it is needed.
    ASSERT_EQ(1u, loaded.size());
    EXPECT_EQ(ref, loaded[0]);
    // A failing reference on the way.
    ok = false;
    // The oid now goes one name further, so name is on the way and must be loaded. The loader
    // refuses, and the lookup stops with -16 instead of reporting a missing child.
    EXPECT_EQ(NULL, root->getChild("settings.core.user.name.x"));
    EXPECT_EQ(-16, KVPXObj::error());
    // The start itself is loaded first; once failed it stays failed.
    EXPECT_EQ(NULL, name->getChild("x"));
    EXPECT_EQ(-16, KVPXObj::error());
    // The list still holds the earlier attempts. Once emptied, it shows that a reference in state
    // -1 is not handed to the loader again.
    loaded.clear();
    EXPECT_EQ(NULL, name->getChild("x"));
    EXPECT_TRUE(loaded.empty());
}

class Delete : public StoreTest {};

// core has a and b below it, yet one event is raised, for core alone. core has no file of its own,
// so the change is charged to settings, the nearest object above with a file. XF_HASCHILDREN must
// go with the last child.
TEST_F(Delete, RaisesOnceAndMarksTheOwner) {
    KVPXObj* settings = add(root, "settings");
    settings->setFile("C:\\app\\kvph.xml");
    KVPXObj* core = add(settings, "core");
    add(add(core, "a"), "b");
    EXPECT_EQ(0, KVPXObj::deleteObj(core));
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ(StoreTest::Event(XEV_DELETED, core), events()[0]);
    EXPECT_TRUE(settings->dirty());
    EXPECT_EQ(0u, settings->childCount());
    EXPECT_EQ(NULL, settings->findChild("core"));
    EXPECT_FALSE(settings->hasFlag(XF_HASCHILDREN));
}

// The deleted object is itself the file owner and nothing above it has a file, so there is no
// owner left to mark. The deletion still succeeds and unlinks it from the root.
TEST_F(Delete, OwnFileIsNotMarked) {
    KVPXObj* owner = add(root, "owner");
    owner->setFile("C:\\app\\own.xml");
    EXPECT_EQ(0, KVPXObj::deleteObj(owner));
    EXPECT_EQ(0u, root->childCount());
}

TEST_F(Delete, RootAndNullAreRefused) {
    EXPECT_EQ(-1, KVPXObj::deleteObj(root));
    EXPECT_EQ(-1, KVPXObj::deleteObj(NULL));
    EXPECT_EQ(root, KVPXObj::get_root());
    EXPECT_TRUE(events().empty());
}

// An object that was never attached has no parent to unlink from and no owner to mark dirty;
// deleteObj must cope with both and still take the child along.
TEST_F(Delete, DetachedObject) {
    KVPXObj* obj = new KVPXObj("x", "");
    add(obj, "child");
    EXPECT_EQ(0, KVPXObj::deleteObj(obj));
}

// Items of an array may share a name, but the name index holds one of them, the last added. When
// that one is deleted the index must move to the last survivor: of items 0, 1 and 2, deleting 2
// leaves 1. Deleting 1 leaves the entry on 2. An entry left on a deleted item would be a dangling
// pointer.
TEST_F(Delete, SameNamedItemsKeepTheIndexOnASurvivor) {
    struct Case {
        const char* name;
        int items;    // items named "5", added in order
        int removed;  // which one is deleted
        int indexed;  // which one the name index names afterwards (-1: none)
    };
    const Case cases[] = {
        {"earlier_of_two", 2, 0, 1},
        {"later_of_two", 2, 1, 0},
        {"last_of_three", 3, 2, 1},
        {"middle_of_three", 3, 1, 2},
        {"only_one", 1, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVPXObj* list = add(root, "list", "array");
        std::vector<KVPXObj*> items;
        for (int i = 0; i < c.items; ++i) items.push_back(add(list, "5"));
        EXPECT_EQ(items.back(), list->findChild("5"));
        EXPECT_EQ(0, KVPXObj::deleteObj(items[c.removed]));
        EXPECT_EQ(c.indexed < 0 ? NULL : items[c.indexed], list->findChild("5"));
        // The lookup by oid must follow the same index as findChild, so it is checked against the
        // same survivor.
        EXPECT_EQ(c.indexed < 0 ? NULL : items[c.indexed], root->getChild("list.5"));
        EXPECT_EQ(static_cast<uint32_t>(c.items - 1), list->childCount());
        // Removes the list with its remaining items, so that the next case starts with an empty
        // one under the same name.
        KVPXObj::deleteObj(list);
    }
}

class Clear : public StoreTest {};

// The object has a file and could be marked, so the unset dirty flag shows that clearing nothing
// counts as no change.
TEST_F(Clear, WithoutChildrenNothingHappens) {
    KVPXObj* obj = add(root, "obj");
    obj->setFile("C:\\app\\obj.xml");
    EXPECT_EQ(0, obj->clearObj());
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(obj->dirty());
}

// The descendants a, deep and b go without events of their own. obj owns a file itself, so here
// the dirty mark lands on the cleared object, not on one above it.
TEST_F(Clear, OneEventForTheObject) {
    KVPXObj* obj = add(root, "obj");
    obj->setFile("C:\\app\\obj.xml");
    add(add(obj, "a"), "deep");
    add(obj, "b");
    EXPECT_EQ(0, obj->clearObj());
    ASSERT_EQ(1u, events().size());
    EXPECT_EQ(StoreTest::Event(XEV_CLEARED, obj), events()[0]);
    EXPECT_TRUE(obj->dirty());
    EXPECT_EQ(0u, obj->childCount());
    EXPECT_EQ(NULL, obj->findChild("a"));
    EXPECT_FALSE(obj->hasFlag(XF_HASCHILDREN));
    EXPECT_EQ(0, obj->attach(new KVPXObj("a", "")));  // the name is free again
}

TEST_F(Clear, RootIsRefused) {
    add(root, "a");
    EXPECT_EQ(-1, root->clearObj());
    EXPECT_EQ(1u, root->childCount());
}

class Values : public StoreTest {};

// The cases run in order on one object, so each is compared with what the one before stored. NULL
// is stored as "": after "6" that is a change, and the "" that follows is not. "A" to "a" counts
// as a change because case matters.
TEST_F(Values, ChangedOnlyWhenTheTextDiffers) {
    KVPXObj* owner = add(root, "settings");
    owner->setFile("C:\\app\\kvph.xml");
    KVPXObj* obj = add(owner, "volume");
    struct Case {
        const char* value;
        const char* stored;
        int changed;
    };
    const Case cases[] = {{"5", "5", 1}, {"5", "5", 0}, {"6", "6", 1},
                          {NULL, "", 1}, {"", "", 0},   {"A", "A", 1}, {"a", "a", 1}};
    for (const Case& c : cases) {
        events().clear();
        EXPECT_EQ(0, obj->setVal(c.value));
        EXPECT_EQ(c.stored, obj->value());
        EXPECT_EQ(c.changed, count(XEV_CHANGED)) << (c.value ? c.value : "(null)");
    }
    EXPECT_TRUE(owner->dirty());
}

// A new object already holds "", so setting "" changes nothing and raises no event. The owner is
// marked all the same: the mark follows the call, the event follows the difference.
TEST_F(Values, SameValueStillMarksDirty) {
    KVPXObj* owner = add(root, "settings");
    owner->setFile("C:\\app\\kvph.xml");
    KVPXObj* obj = add(owner, "volume");
    EXPECT_EQ(0, obj->setVal(""));
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(owner->dirty());
}

TEST_F(Values, DirtyGoesToTheNearestOwner) {
    KVPXObj* outer = add(root, "outer");
    outer->setFile("C:\\app\\outer.xml");
    KVPXObj* inner = add(outer, "inner");
    inner->setFile("C:\\app\\inner.xml");
    KVPXObj* leaf = add(add(inner, "mid"), "leaf");
    // The search climbs from leaf past mid, which has no file, and stops at inner, the first
    // object that has one. outer must stay unmarked, since leaf is not saved in its file.
    leaf->markDirty();
    EXPECT_TRUE(inner->dirty());
    EXPECT_FALSE(outer->dirty());
    EXPECT_EQ(inner, leaf->fileOwner());
    KVPXObj* loose = add(root, "loose");
    loose->markDirty();  // no owner: nothing
    EXPECT_EQ(NULL, loose->fileOwner());
}

class Clone : public StoreTest {};

TEST_F(Clone, DeepCopyKeepsTheSourceOidUntilAttached) {
    KVPXObj* templates = add(root, "otypes");
    KVPXObj* vacc = add(templates, "vacc", "account");
    vacc->setFile("C:\\app\\otypes.xml");
    vacc->setVal("top");
    KVPXObj* level = vacc;
    const char* names[] = {"l1", "l2", "l3", "l4", "l5"};
    for (const char* n : names) {
        level = add(level, n);
        level->setVal(n);
    }
    events().clear();

    // The copy belongs to the caller until it is attached. It takes over type, value and children
    // but not the file or the dirty flag, which vacc has by now through setFile and setVal.
    std::unique_ptr<KVPXObj> copy(vacc->Clone("0"));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ("0", copy->name());
    EXPECT_EQ("account", copy->type());
    EXPECT_EQ("top", copy->value());
    EXPECT_EQ("", copy->file());
    EXPECT_FALSE(copy->dirty());
    EXPECT_EQ(NULL, copy->parent());
    EXPECT_EQ("otypes.vacc", copy->oid());

    // Every level is copied.
    KVPXObj* cur = copy.get();
    // Below the top, oids are built from the new name: 0.l1, then 0.l1.l2, down to
    // 0.l1.l2.l3.l4.l5. The top itself still answers otypes.vacc.
    std::string oid = "0";
    for (const char* n : names) {
        ASSERT_EQ(1u, cur->childCount()) << n;
        KVPXObj* next = cur->childAt(0);
        // The name index of the copy must lead to the copied child, not to the one in the source.
        EXPECT_EQ(next, cur->findChild(n));
        EXPECT_EQ(n, next->value());
        oid += std::string(".") + n;
        EXPECT_EQ(oid, next->oid());
        cur = next;
    }

    // Into an array: a fresh instance id, and oids computed from the new place.
    KVPXObj* accounts = add(add(root, "voip"), "accounts", "array");
    // From here the tree owns the object. Without the release, the unique_ptr would delete it a
    // second time.
    KVPXObj* added = copy.release();
    EXPECT_EQ(0, accounts->addChild(added));
    // The fixture sets the id counter to 70000, so the next id is 70001, and it replaces the name
    // "0" given to Clone.
    EXPECT_EQ("70001", added->name());
    EXPECT_STREQ("voip.accounts.70001", added->getOID());
    EXPECT_STREQ("voip.accounts.70001.l1", added->childAt(0)->getOID());
    // The source is untouched.
    EXPECT_EQ(1u, vacc->childCount());
    EXPECT_STREQ("otypes.vacc.l1", vacc->childAt(0)->getOID());
}

TEST_F(Clone, NullNameKeepsTheName) {
    KVPXObj* obj = add(root, "addr", "array");
    add(obj, "65540");
    std::unique_ptr<KVPXObj> copy(obj->Clone(NULL));
    EXPECT_EQ("addr", copy->name());
    EXPECT_TRUE(copy->isArray());
    ASSERT_EQ(1u, copy->childCount());
    EXPECT_EQ("65540", copy->childAt(0)->name());
    EXPECT_TRUE(copy->childAt(0)->isItem());
}

// The source is marked as loaded, but the copy goes back to state 0 and keeps just the value that
// names its target, so it has to be loaded on its own.
TEST_F(Clone, ReferenceIsCopiedUnloaded) {
    KVPXObj* ref = add(root, "acc", "oref");
    ref->setRefState(1);
    ref->setValue("./acc.xml");
    std::unique_ptr<KVPXObj> copy(ref->Clone("acc2"));
    EXPECT_TRUE(copy->hasFlag(XF_REF));
    EXPECT_EQ(0, copy->refState());
    EXPECT_EQ("./acc.xml", copy->value());
}

}  // namespace
