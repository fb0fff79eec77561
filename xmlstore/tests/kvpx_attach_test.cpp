// Attaching objects: array naming, duplicates, names, self and cycles, parents.
#include <functional>
#include <memory>
#include <string>

#include "kvpx_store_fixture.h"

namespace {

// Tests the rules for putting one object below another. Each table row builds a Scene, the parent
// and child of one attempt, and the Table test runs addChild on it and checks the code, name,
// links, flags and events. The single tests after it cover what a row cannot express: dirty marks,
// loading a reference parent and restoring recorded references from kvpx_state().refs. Ownership
// matters throughout: an accepted child belongs to its parent, a refused one stays with the
// caller.
struct Scene {
    KVPXObj* parent = NULL;
    KVPXObj* child = NULL;
};

// build is a function and not a ready pair of objects, because the table is made before a test has
// a root and a run needs objects of its own.
struct AttachCase {
    // Also used as the gtest name of the case, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::function<Scene(KVPXObj* root)> build;
    int rc;
    const char* childName;  // after the attempt
};

// Uses attach and not addChild, so that preparing a scene raises no XEV_ADDED and the test can
// expect exactly one from the attempt itself. It returns the new object, so calls can be nested to
// build a chain.
KVPXObj* under(KVPXObj* parent, const char* name, const char* type = "") {
    KVPXObj* obj = new KVPXObj(name, type);
    EXPECT_EQ(0, parent->attach(obj));
    return obj;
}

// The child is left detached; attaching it is the attempt under test.
Scene into_array(KVPXObj* root, const char* name) {
    return Scene{under(root, "list", "array"), new KVPXObj(name, "")};
}

Scene into_plain(KVPXObj* root, const char* name) {
    return Scene{under(root, "plain"), new KVPXObj(name, "")};
}

// An array renames a child whose name cannot serve as an id: 0, a word and the empty name all
// become 70001, the first generated id, while 123 stays. A plain parent never renames; it refuses
// a name that is not fit for XML, such as 123 or one with a blank.
const AttachCase kAttachCases[] = {
    {"array_renames_zero", [](KVPXObj* r) { return into_array(r, "0"); }, 0, "70001"},
    {"array_renames_word", [](KVPXObj* r) { return into_array(r, "oitem"); }, 0, "70001"},
    {"array_renames_empty", [](KVPXObj* r) { return into_array(r, ""); }, 0, "70001"},
    {"array_keeps_number", [](KVPXObj* r) { return into_array(r, "123"); }, 0, "123"},
    {"array_keeps_duplicate_number",
     [](KVPXObj* r) {
         // An array accepts a second 123, while the plain parent below refuses a second dup.
         Scene s = into_array(r, "123");
         under(s.parent, "123");
         return s;
     },
     0, "123"},
    {"array_type_any_case", [](KVPXObj* r) { return Scene{under(r, "l", "ARRAY"), new KVPXObj("0", "")}; },
     0, "70001"},
    {"plain_keeps_name", [](KVPXObj* r) { return into_plain(r, "a-b.c:d"); }, 0, "a-b.c:d"},
    {"plain_duplicate",
     [](KVPXObj* r) {
         Scene s = into_plain(r, "dup");
         under(s.parent, "dup");
         return s;
     },
     -8, "dup"},
    {"plain_name_case_differs",
     [](KVPXObj* r) {
         Scene s = into_plain(r, "Dup");
         under(s.parent, "dup");
         return s;
     },
     0, "Dup"},
    {"plain_digit_name", [](KVPXObj* r) { return into_plain(r, "123"); }, -7, "123"},
    {"plain_blank_in_name", [](KVPXObj* r) { return into_plain(r, "a b"); }, -7, "a b"},
    {"plain_empty_name", [](KVPXObj* r) { return into_plain(r, ""); }, -7, ""},
    {"root_needs_xml_name", [](KVPXObj* r) { return Scene{r, new KVPXObj("x<y", "")}; }, -7, "x<y"},
    {"null_child", [](KVPXObj* r) { return Scene{r, NULL}; }, -7, NULL},
    {"self",
     [](KVPXObj* r) {
         // a already has a parent, yet the expected code is the one for cycles and not the -10 of
         // already_attached, so the check for self has to come first.
         KVPXObj* a = under(r, "a");
         return Scene{a, a};
     },
     -17, "a"},
    {"detached_self",
     [](KVPXObj*) {
         KVPXObj* a = new KVPXObj("a", "");
         return Scene{a, a};
     },
     -17, "a"},
    {"cycle_under_grandchild",
     [](KVPXObj*) {
         // a is the top of the chain a, b, c and has no parent itself, so only a walk up from c
         // can find the cycle.
         KVPXObj* a = new KVPXObj("a", "");
         KVPXObj* c = under(under(a, "b"), "c");
         return Scene{c, a};
     },
     -17, "a"},
    {"cycle_under_array_item",
     [](KVPXObj*) {
         KVPXObj* a = new KVPXObj("a", "array");
         return Scene{under(a, "0"), a};
     },
     -17, "a"},
    {"already_attached",
     [](KVPXObj* r) {
         // x already sits below a, so b must refuse it; otherwise two parents would own the same
         // object.
         KVPXObj* a = under(r, "a");
         return Scene{under(r, "b"), under(a, "x")};
     },
     -10, "x"},
    {"root_under_detached", [](KVPXObj* r) { return Scene{new KVPXObj("d", ""), r}; }, -7, ""},
};

// gtest finds this function by the type of its argument and prints the name instead of the raw
// bytes of the row.
void PrintTo(const AttachCase& c, std::ostream* os) { *os << c.name; }

// Serves TEST_P and TEST_F alike. GetParam() works only in the TEST_P, so the single tests must
// not call it.
class Attach : public StoreTest, public ::testing::WithParamInterface<AttachCase> {};

TEST_P(Attach, Table) {
    const AttachCase& c = GetParam();
    Scene s = c.build(root);
    // Counted after build, because some scenes already put a child below the parent.
    uint32_t before = s.parent->childCount();
    EXPECT_EQ(c.rc, s.parent->addChild(s.child));
    EXPECT_EQ(c.rc, KVPXObj::error());
    // The null_child row ends here. Its parent is the root, which this test does not delete.
    if (!s.child) return;
    // Checked for refused children too: a failed attempt must not leave a new name behind.
    EXPECT_EQ(c.childName, s.child->name());
    if (c.rc == 0) {
        EXPECT_EQ(s.parent, s.child->parent());
        EXPECT_EQ(before + 1, s.parent->childCount());
        // In the row with the duplicate number, two children are called 123, and the lookup has to
        // return the one added last.
        EXPECT_EQ(s.child, s.parent->findChild(s.child->name()));
        EXPECT_TRUE(s.child->hasFlag(XF_ATTACHED));
        EXPECT_TRUE(s.parent->hasFlag(XF_HASCHILDREN));
        EXPECT_EQ(s.parent->isArray(), s.child->isItem());
        EXPECT_EQ(1, count(XEV_ADDED));
    } else {
        EXPECT_EQ(before, s.parent->childCount());
        EXPECT_EQ(0, count(XEV_ADDED));
    }
    // Whatever is detached still belongs to the test.
    KVPXObj* top = s.parent;
    for (int up = 0; top->parent() && up < 100; ++up) top = top->parent();  // bounded: a cycle must fail, not hang
    if (!top->isRoot()) delete top;
    if (!s.child->parent() && !s.child->isRoot() && s.child != top) delete s.child;
}

// The row name becomes the end of the test name, so one case can be run alone, for example as
// Table/Attach.Table/self.
INSTANTIATE_TEST_SUITE_P(Table, Attach, ::testing::ValuesIn(kAttachCases),
                         [](const ::testing::TestParamInfo<AttachCase>& i) { return i.param.name; });

TEST_F(Attach, ItemFlagFollowsTheParent) {
    KVPXObj* obj = new KVPXObj("x", "");
    obj->setFlag(XF_ITEM, true);  // as read from XML with an "oiid"
    KVPXObj* plain = add(root, "plain");
    // The flag says whether the parent is an array, not where the object came from, so a plain
    // parent has to clear it.
    EXPECT_EQ(0, plain->addChild(obj));
    EXPECT_FALSE(obj->isItem());
}

TEST_F(Attach, MarksTheFileOwnerDirty) {
    KVPXObj* settings = add(root, "settings");
    settings->setFile("C:\\app\\settings\\kvph.xml");
    KVPXObj* core = add(settings, "core");
    // Building the scene must leave settings clean, or the check after addChild would prove
    // nothing. core has no file, so the mark then goes up to settings and not to core.
    EXPECT_FALSE(settings->dirty());
    EXPECT_EQ(0, core->addChild(new KVPXObj("user", "")));
    EXPECT_TRUE(settings->dirty());
    EXPECT_FALSE(core->dirty());
}

TEST_F(Attach, RefusedChildStaysUnchanged) {
    KVPXObj* plain = add(root, "plain");
    KVPXObj* first = add(plain, "dup");
    KVPXObj* second = new KVPXObj("dup", "call");
    // Attaching would give the object a new path, so this cached one shows whether a refusal
    // touched it.
    second->setCachedOid("somewhere.dup");
    EXPECT_EQ(-8, plain->addChild(second));
    EXPECT_EQ(first, plain->findChild("dup"));
    EXPECT_EQ(NULL, second->parent());
    EXPECT_EQ(0, second->flags());
    EXPECT_EQ("somewhere.dup", second->oid());
    delete second;
}

TEST_F(Attach, UnloadedReferenceParentIsLoadedFirst) {
    // The loader lambda can use static variables without a capture. They outlive the test, so they
    // are set again below in case it is repeated in one process.
    static int loads;
    static bool result;
    loads = 0;
    kvpx_state().refLoader = [](KVPXObj* obj) {
        ++loads;
        // The loader has to leave the state at 1 or -1, in line with the result it returns; the
        // state is what prevents a second load after a failure.
        obj->setRefState(result ? 1 : -1);
        return result;
    };
    result = false;
    KVPXObj* failed = add(root, "acc", "oref");
    // The refused attempts leave x and y with the test, so the unique_ptrs keep owning them. x is
    // released only further down, where an accepted addChild takes it over.
    std::unique_ptr<KVPXObj> x(new KVPXObj("x", "")), y(new KVPXObj("y", ""));
    EXPECT_EQ(-16, failed->addChild(x.get()));
    EXPECT_EQ(1, loads);
    EXPECT_EQ(-16, failed->attach(y.get()));  // failed for good: no second load
    EXPECT_EQ(1, loads);

    result = true;
    KVPXObj* loaded = add(root, "acc2", "oref");
    EXPECT_EQ(0, loaded->addChild(x.release()));
    EXPECT_EQ(2, loads);
}

TEST_F(Attach, ReferenceOutsideTheTreeIsNotLoaded) {
    // ADD_FAILURE is used because the ASSERT macros return without a value and so do not compile
    // in a function that returns bool.
    kvpx_state().refLoader = [](KVPXObj*) -> bool { ADD_FAILURE() << "loaded"; return false; };
    std::unique_ptr<KVPXObj> ref(new KVPXObj("acc", "oref"));
    // Without a root above it, the reference takes the child as it is and stays in state 0.
    EXPECT_EQ(0, ref->attach(new KVPXObj("x", "")));
    EXPECT_EQ(0, ref->refState());
}

TEST_F(Attach, ReattachRestoresRecordedReference) {
    KVPXState& s = kvpx_state();
    s.refs["voip.accounts.65540"] = KVPXRefEntry{"./acc.xml", "C:\\app\\acc.xml"};
    s.refs["book.entry"] = KVPXRefEntry{"./entry.xml", "C:\\app\\entry.xml"};
    KVPXObj* accounts = add(add(root, "voip"), "accounts", "array");

    // The item's path matches a recorded key, so attaching turns it into a reference again. It
    // counts as loaded, takes the recorded path as its file and is dirty, so that the next save
    // writes it.
    KVPXObj* acc = add(accounts, "65540");
    EXPECT_TRUE(acc->hasFlag(XF_REF));
    EXPECT_EQ(1, acc->refState());
    EXPECT_EQ("C:\\app\\acc.xml", acc->file());
    EXPECT_TRUE(acc->dirty());

    // Outside the tree nothing is restored; attaching the subtree restores it.
    KVPXObj* book = new KVPXObj("book", "");
    KVPXObj* entry = add(book, "entry");
    EXPECT_FALSE(entry->hasFlag(XF_REF));
    // The oid already equals the recorded key here, so it is the missing root alone that prevents
    // the restore.
    EXPECT_EQ("book.entry", entry->oid());
    // The restore has to go through the whole subtree, as the recorded object is entry and not
    // book itself.
    EXPECT_EQ(0, root->attach(book));
    EXPECT_TRUE(entry->hasFlag(XF_REF));
    EXPECT_EQ("C:\\app\\entry.xml", entry->file());

    // An object with a file of its own keeps it.
    s.refs["own"] = KVPXRefEntry{"./own.xml", "C:\\app\\own.xml"};
    KVPXObj* own = new KVPXObj("own", "");
    own->setFile("C:\\app\\mine.xml");
    EXPECT_EQ(0, root->attach(own));
    EXPECT_FALSE(own->hasFlag(XF_REF));
    EXPECT_EQ("C:\\app\\mine.xml", own->file());
}

}  // namespace
