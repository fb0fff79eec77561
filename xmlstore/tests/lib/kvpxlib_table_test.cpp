// The exports' results through the bound table: without a root, and the edge cases
// of lookups, finds, deletes, comparisons and flags.
#include "kvpxlib_store_fixture.h"

#include <functional>

namespace {

// Checks what the exports return and which code kvpx_error then holds, first in a store without a
// root and then in one with a small tree. The first test works on BoundStore as it is, which binds
// the table but does not call kvpx_init. The others use InitialisedStore, which builds the same
// tree anew for each test, so one test's deletes do not reach the next. The error code is read
// straight after the call it belongs to, because a later call can replace it.
struct NoRootCase {
    const char* what;
    std::function<bool()> call;  // true when the result is the failure value
    int error;
};

TEST_F(BoundStore, WithoutRootEveryExportGivesItsFailureValue) {
    // Two results differ from the rest: clear_env returns the error code itself, and add reports
    // the NULL child (-7) although the root is missing too.
    const NoRootCase cases[] = {
        {"get", [] { return kvpx_get(NULL, NULL) == NULL; }, -12},
        {"get_count", [] { return kvpx_get_count(NULL, NULL) == -1; }, -12},
        {"get_idx", [] { return kvpx_get_idx(NULL, 0) == NULL; }, -12},
        {"get_ref", [] { return kvpx_get_ref(NULL, "a") == NULL; }, -12},
        {"get_path", [] { return std::string(kvpx_get_path(NULL, "a")).empty(); }, -12},
        {"find", [] { return kvpx_find(NULL, "a", "b", 0) == NULL; }, -12},
        {"obj_oid", [] { return std::string(kvpx_obj_oid(NULL, "a")).empty(); }, -12},
        {"obj_name", [] { return std::string(kvpx_obj_name(NULL, "a")).empty(); }, -12},
        {"obj_type", [] { return std::string(kvpx_obj_type(NULL, "a")).empty(); }, -12},
        {"obj_file", [] { return std::string(kvpx_obj_file(NULL, "a")).empty(); }, -12},
        {"obj_val", [] { return std::string(kvpx_obj_val(NULL, "a")).empty(); }, -12},
        {"obj_oiid", [] { return kvpx_obj_oiid(NULL, "a") == 0; }, -12},
        {"obj_parent", [] { return kvpx_obj_parent(NULL, "a") == NULL; }, -12},
        {"to_xml", [] { return kvpx_to_xml(NULL, NULL, 0) == NULL; }, -12},
        {"set_val", [] { return kvpx_set_val(NULL, "a", "b") == -1; }, -12},
        {"create", [] { return kvpx_create("a", NULL) == NULL; }, -12},
        {"clone", [] { return kvpx_clone(NULL, "a") == NULL; }, -12},
        {"del", [] { return kvpx_del(NULL, "a") == -1; }, -12},
        {"clear", [] { return kvpx_clear(NULL, "a") == -1; }, -12},
        {"expand", [] { return kvpx_expand(NULL, "a") == -1; }, -12},
        {"del_idx", [] { return kvpx_del_idx(NULL, 0) == -1; }, -12},
        {"save", [] { return kvpx_save(NULL) == -1; }, -12},
        {"clear_env", [] { return kvpx_clear_env() == -12; }, -12},
        {"add with a NULL child", [] { return kvpx_add(NULL, NULL, NULL) == -7; }, -7},
        {"exit", [] { return kvpx_exit() == 1; }, 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.call()) << c.what;
        EXPECT_EQ(c.error, kvpx_error()) << c.what;
    }
}

class InitialisedStore : public BoundStore {
protected:
    // The base class comes first because every call below goes through the table it binds. The
    // tree is then settings with core = "x", and the array accounts with the items "alpha" and
    // "beta".
    void SetUp() override {
        BoundStore::SetUp();
        ASSERT_EQ(0, kvpx_init());
        settings = add(NULL, "settings");
        core = add(settings, "core", NULL, "x");
        accounts = add(NULL, "accounts", "array");
        // Both items are created under the name "0" and still do not clash: in an array an item
        // ends up with its instance id as its name. Outside arrays a second child of the same name
        // is refused with -8.
        first = add(accounts, "0", "acc", "alpha");
        second = add(accounts, "0", "acc", "beta");
    }
    // Handles into the store's tree, which the fixture does not delete itself. A test that deletes
    // or clears a branch must not use the handles below it afterwards.
    KVPXObj* settings = NULL;
    KVPXObj* core = NULL;
    KVPXObj* accounts = NULL;
    KVPXObj* first = NULL;
    KVPXObj* second = NULL;
};

// A NULL oid means the object itself, while an empty one finds nothing. One trailing dot is
// accepted, and a space makes the oid invalid (-11).
TEST_F(InitialisedStore, GetTakesTheRootForNullAndRefusesBadOids) {
    KVPXObj* root = kvpx_get(NULL, NULL);
    ASSERT_NE(nullptr, root);
    EXPECT_EQ(root, kvpx_obj_parent(settings, NULL));
    EXPECT_EQ(nullptr, kvpx_get(NULL, ""));
    EXPECT_EQ(core, kvpx_get(NULL, "settings.core"));
    EXPECT_EQ(core, kvpx_get(settings, "core."));
    EXPECT_EQ(nullptr, kvpx_get(NULL, "settings core"));
    EXPECT_EQ(-11, kvpx_error());
}

TEST_F(InitialisedStore, RefusedOidsInGettersAndSetters) {
    EXPECT_STREQ("", kvpx_obj_name(NULL, "settings core"));
    EXPECT_EQ(-11, kvpx_error());
    // The return value and the stored code differ here: the setter reports that it found no object
    // (-5), and kvpx_error keeps the reason, a malformed oid (-11). A well-formed oid that is
    // missing leaves -5 there.
    EXPECT_EQ(-5, kvpx_set_val(NULL, "settings core", "y"));
    EXPECT_EQ(-11, kvpx_error());
    EXPECT_STREQ("x", kvpx_obj_val(core, NULL));
    EXPECT_STREQ("core", kvpx_obj_name(NULL, "settings.core"));
    EXPECT_STREQ("", kvpx_obj_val(NULL, "settings.nothing"));
    EXPECT_EQ(-5, kvpx_error());
}

// Three outcomes are told apart by kvpx_error: -15 when the object searched is not an array, 1
// when no item matches, 0 after a match.
TEST_F(InitialisedStore, FindInArrays) {
    EXPECT_EQ(nullptr, kvpx_find(settings, NULL, "x", 0));
    EXPECT_EQ(-15, kvpx_error());
    EXPECT_EQ(nullptr, kvpx_find(accounts, NULL, "gamma", 0));
    EXPECT_EQ(1, kvpx_error());
    EXPECT_EQ(second, kvpx_find(accounts, NULL, "BETA", 0));
    EXPECT_EQ(0, kvpx_error());

    ASSERT_EQ(0, kvpx_set_env("rootDir", "C:\\app"));
    KVPXObj* third = add(accounts, "0", "acc", "C:\\app");
    // With flag 2 the variable in the search text is replaced first, so $(rootDir) becomes C:\app
    // and matches the third item. With 0 the text is compared as it stands and nothing matches.
    EXPECT_EQ(third, kvpx_find(accounts, NULL, "$(rootDir)", 2));
    EXPECT_EQ(nullptr, kvpx_find(accounts, NULL, "$(rootDir)", 0));
}

// A call that names no target is refused, so the root cannot be deleted or emptied by accident;
// its two children, settings and accounts, are still counted afterwards.
TEST_F(InitialisedStore, DeleteAndClearNeedATarget) {
    EXPECT_EQ(-1, kvpx_del(NULL, NULL));
    EXPECT_EQ(-1, kvpx_del(NULL, ""));
    EXPECT_EQ(-1, kvpx_clear(NULL, NULL));
    EXPECT_EQ(2, kvpx_get_count(NULL, NULL));
    EXPECT_EQ(0, kvpx_del(NULL, "settings.core"));
    EXPECT_EQ(0, kvpx_get_count(settings, NULL));
    EXPECT_EQ(0, kvpx_clear(accounts, NULL));
    EXPECT_EQ(0, kvpx_get_count(NULL, "accounts"));
    // A missing object counts 0 just like the emptied array above, so the error code is what tells
    // them apart.
    EXPECT_EQ(0, kvpx_get_count(NULL, "nothing"));
    EXPECT_EQ(-5, kvpx_error());
}

// An item's name is its instance id in decimal: an id of 65537 gives the name "65537" and the oid
// "accounts.65537". An object that is not an item has the id 0.
TEST_F(InitialisedStore, InstanceIdsOfItems) {
    const std::string oid = kvpx_obj_oid(first, NULL);
    const std::string name = kvpx_obj_name(first, NULL);
    EXPECT_EQ("accounts." + name, oid);
    EXPECT_EQ(atoi(name.c_str()), kvpx_obj_oiid(accounts, name.c_str()));
    EXPECT_GE(kvpx_obj_oiid(accounts, name.c_str()), 65537);
    EXPECT_EQ(0, kvpx_obj_oiid(NULL, "settings.core"));
}

// The results follow strcmp in that 0 means equal; 1 means different, also for a NULL text, and -7
// means there was no object. Testing the result as a boolean would turn the meaning round.
TEST_F(InitialisedStore, ComparisonsIgnoreCase) {
    EXPECT_EQ(0, kvpx_is_oid(core, "SETTINGS.Core"));
    EXPECT_EQ(1, kvpx_is_oid(core, "settings"));
    EXPECT_EQ(1, kvpx_is_oid(core, NULL));
    EXPECT_EQ(-7, kvpx_is_oid(NULL, "x"));
    EXPECT_EQ(0, kvpx_is_name(core, "CORE"));
    EXPECT_EQ(0, kvpx_is_type(first, "ACC"));
    EXPECT_EQ(0, kvpx_is_val(core, "X"));
    EXPECT_EQ(1, kvpx_is_val(core, "y"));
    EXPECT_EQ(-7, kvpx_is_val(NULL, "x"));
}

TEST_F(InitialisedStore, FlagsNeedAnObject) {
    // Unlike in kvpx_get, a NULL object does not stand for the root here.
    EXPECT_EQ(-7, kvpx_get_flags(NULL, "settings"));
    // The mask leaves out other bits that may be set, so the test pins down just these three.
    EXPECT_EQ(XF_ARRAY | XF_ATTACHED | XF_HASCHILDREN, kvpx_get_flags(accounts, NULL) &
                                                          (XF_ARRAY | XF_ATTACHED | XF_HASCHILDREN));
    EXPECT_TRUE(kvpx_get_flags(first, NULL) & XF_ITEM);
    EXPECT_EQ(0, kvpx_get_flags(settings, "nothing"));
    EXPECT_EQ(-5, kvpx_error());
}

TEST_F(InitialisedStore, AddNeedsAParentAndAChild) {
    EXPECT_EQ(-7, kvpx_add(NULL, "settings", NULL));
    KVPXObj* obj = kvpx_create("extra", NULL);
    ASSERT_NE(nullptr, obj);
    // A failed add leaves the object with the caller, which is why the same handle can be tried
    // again until it is attached. The refused duplicate below stays unattached as well and has to
    // be deleted here.
    EXPECT_EQ(-1, kvpx_add(NULL, "missing", obj));
    EXPECT_EQ(-1, kvpx_add(NULL, "", obj));
    EXPECT_EQ(0, kvpx_add(NULL, "settings", obj));
    EXPECT_EQ(obj, kvpx_get(NULL, "settings.extra"));
    KVPXObj* dup = kvpx_create("extra", NULL);
    EXPECT_EQ(-8, kvpx_add(settings, NULL, dup));
    kvpx_del(dup, NULL);
}

}  // namespace
