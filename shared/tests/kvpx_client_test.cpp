// The store's client layer against the stand-in kvpxlib variants: binding in slot
// order, the neutral results of unbound entries, and nested guards.
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

const int SLOTS = 50;

// Each variant has a folder of its own because the file name is the same for all; self_dir already
// ends in a separator.
std::string store_path(const char* variant) {
    return kvtest::self_dir() + "store_" + variant + "\\kvpxlib.dll";
}

// Reads the binding table as a plain array, so slot i is the i-th pointer in declaration order.
// The static_assert stops the build when an entry is added or removed without changing SLOTS. The
// index is not checked: it has to be 0 to 49.
void* slot(int i) {
    void* slots[SLOTS];
    static_assert(sizeof(KVPXApi) == sizeof slots, "one pointer per export");
    memcpy(slots, &kvpx_api, sizeof slots);
    return slots[i];
}

int bound_slots() {
    int n = 0;
    for (int i = 0; i < SLOTS; ++i) n += slot(i) != NULL;
    return n;
}

// Holds the one loaded variant of a test. The binding table is shared by the whole process, so
// each test has to leave it empty for the next.
class Binder : public ::testing::Test {
protected:
    // Unbinding comes first: once the module is freed, pointers still in the table would lead into
    // unmapped code.
    void TearDown() override {
        kvpx_unbind_module();
        free_module(&module);
    }
    // Uses EXPECT because gtest's fatal ASSERT macros need a function returning void. If the load
    // fails, the NULL handle goes on to kvpx_bind_module, which answers -3, so the caller's own
    // check fails as well.
    int bind(const char* variant) {
        module = LoadLibraryA(store_path(variant).c_str());
        EXPECT_NE(nullptr, module) << store_path(variant);
        return kvpx_bind_module(module);
    }
    // Overwritten by each bind, so a test that binds twice must free the first module itself.
    HMODULE module = NULL;
};

TEST_F(Binder, NoModuleIsRefused) {
    EXPECT_EQ(-3, kvpx_bind_module(NULL));
    EXPECT_EQ(0, bound_slots());
}

// Compares each pointer with the export of that name. Two swapped entries would still count as 50
// bound slots, but fail here at both names.
TEST_F(Binder, AllFiftyNamesBindInSlotOrder) {
    ASSERT_EQ(0, bind("full"));
    const char* names[SLOTS] = {
        "kvpx_init", "kvpx_exit", "kvpx_set_encdec", "kvpx_encrypt_oid", "kvpx_encrypt_name",
        "kvpx_lock", "kvpx_unlock", "kvpx_load", "kvpx_save", "kvpx_add_hook",
        "kvpx_release_hook", "kvpx_error", "kvpx_get", "kvpx_find", "kvpx_get_ref",
        "kvpx_get_path", "kvpx_get_idx", "kvpx_get_count", "kvpx_obj_oid", "kvpx_obj_name",
        "kvpx_obj_type", "kvpx_obj_file", "kvpx_obj_oiid", "kvpx_to_xml", "kvpx_to_obj",
        "kvpx_obj_parent", "kvpx_obj_val", "kvpx_set_val", "kvpx_create", "kvpx_clone",
        "kvpx_add", "kvpx_del", "kvpx_clear", "kvpx_expand", "kvpx_del_idx", "kvpx_update_xml",
        "kvpx_merge_xml", "kvpx_add_xml", "kvpx_is_oid", "kvpx_is_name", "kvpx_is_type",
        "kvpx_is_val", "kvpx_get_flags", "kvpx_set_env", "kvpx_get_env", "kvpx_clear_env",
        "kvpx_expand_val", "kvpx_set_error", "kvpx_enable_events", "kvpx_gen_oiid"};
    for (int i = 0; i < SLOTS; ++i)
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, names[i])), slot(i)) << names[i];
}

// Binding fills the table as it goes and does not roll back: with only the last of 50 names
// missing, 49 slots stay set although the result is -1.
TEST_F(Binder, LastNameMissingIsRefusedWithTheOthersSet) {
    EXPECT_EQ(-1, bind("nolast"));
    EXPECT_EQ(49, bound_slots());
    EXPECT_EQ(nullptr, kvpx_api.kvpx_gen_oiid);
}

// Slots 0 to 13 are filled, which makes 14, and the search ends at the first name not found. The
// later slots are NULL only because the table was empty before the bind.
TEST_F(Binder, MiddleNameMissingStopsThere) {
    EXPECT_EQ(-1, bind("nomiddle"));
    EXPECT_NE(nullptr, kvpx_api.kvpx_find);      // slot 14, before the gap
    EXPECT_EQ(nullptr, kvpx_api.kvpx_get_ref);   // slot 15, missing
    EXPECT_EQ(nullptr, kvpx_api.kvpx_get_path);  // slot 16, not reached
    EXPECT_EQ(14, bound_slots());
}

// Goes from a half-filled table, 14 slots, through unbind and free to a complete one. free_module
// also has to reset the handle to NULL, or TearDown could free it a second time.
TEST_F(Binder, RebindingAfterAFreshLoadOverwritesEverySlot) {
    ASSERT_EQ(-1, bind("nomiddle"));
    kvpx_unbind_module();
    free_module(&module);
    EXPECT_EQ(nullptr, module);
    ASSERT_EQ(0, bind("full"));
    EXPECT_EQ(SLOTS, bound_slots());
}

// A call through the client wrapper, paired with the check of its result; the name is there for
// the failure message.
struct UnboundCase {
    const char* name;
    std::function<bool()> neutral;
};

// The neutral value follows the return type: XERR_UNBOUND for status, count and flag results, NULL
// for objects and texts, 0 for the two instance id functions. Callers therefore have to expect
// NULL texts while no store is bound.
TEST(ClientFunctions, UnboundEntriesGiveNeutralResults) {
    // This test does not use the Binder fixture, so it empties the shared table itself.
    kvpx_unbind_module();
    KVPXObj* o = NULL;
    kvpx_hook hook = NULL;
    const int U = XERR_UNBOUND;
    const UnboundCase cases[] = {
        {"kvpx_init", [] { return kvpx_init() == XERR_UNBOUND; }},
        {"kvpx_exit", [] { return kvpx_exit() == XERR_UNBOUND; }},
        {"kvpx_set_encdec", [] { return kvpx_set_encdec(NULL, NULL) == XERR_UNBOUND; }},
        {"kvpx_encrypt_oid", [] { return kvpx_encrypt_oid("a", 1) == XERR_UNBOUND; }},
        {"kvpx_encrypt_name", [] { return kvpx_encrypt_name("pass", 1) == XERR_UNBOUND; }},
        {"kvpx_lock", [] { return kvpx_lock() == XERR_UNBOUND; }},
        {"kvpx_unlock", [] { return kvpx_unlock() == XERR_UNBOUND; }},
        {"kvpx_load", [] { return kvpx_load("x.xml") == XERR_UNBOUND; }},
        {"kvpx_save", [&] { return kvpx_save(o) == U; }},
        {"kvpx_add_hook", [&] { return kvpx_add_hook(hook, &hook) == U; }},
        {"kvpx_release_hook", [&] { return kvpx_release_hook(hook) == U; }},
        {"kvpx_error", [] { return kvpx_error() == XERR_UNBOUND; }},
        {"kvpx_get", [&] { return kvpx_get(o, "a") == NULL; }},
        {"kvpx_find", [&] { return kvpx_find(o, "a", "b", 0) == NULL; }},
        {"kvpx_get_ref", [&] { return kvpx_get_ref(o, "a") == NULL; }},
        {"kvpx_get_path", [&] { return kvpx_get_path(o, "a") == NULL; }},
        {"kvpx_get_idx", [&] { return kvpx_get_idx(o, 0) == NULL; }},
        {"kvpx_get_count", [&] { return kvpx_get_count(o, NULL) == U; }},
        {"kvpx_obj_oid", [&] { return kvpx_obj_oid(o, NULL) == NULL; }},
        {"kvpx_obj_name", [&] { return kvpx_obj_name(o, NULL) == NULL; }},
        {"kvpx_obj_type", [&] { return kvpx_obj_type(o, NULL) == NULL; }},
        {"kvpx_obj_file", [&] { return kvpx_obj_file(o, NULL) == NULL; }},
        {"kvpx_obj_oiid", [&] { return kvpx_obj_oiid(o, NULL) == 0; }},
        {"kvpx_to_xml", [&] { return kvpx_to_xml(o, NULL, 0) == NULL; }},
        {"kvpx_to_obj", [] { return kvpx_to_obj("<a/>") == NULL; }},
        {"kvpx_obj_parent", [&] { return kvpx_obj_parent(o, "a") == NULL; }},
        {"kvpx_obj_val", [&] { return kvpx_obj_val(o, "a") == NULL; }},
        {"kvpx_set_val", [&] { return kvpx_set_val(o, "a", "b") == U; }},
        {"kvpx_create", [] { return kvpx_create("a", NULL) == NULL; }},
        {"kvpx_clone", [&] { return kvpx_clone(o, NULL) == NULL; }},
        {"kvpx_add", [&] { return kvpx_add(o, NULL, o) == U; }},
        {"kvpx_del", [&] { return kvpx_del(o, "a") == U; }},
        {"kvpx_clear", [&] { return kvpx_clear(o, "a") == U; }},
        {"kvpx_expand", [&] { return kvpx_expand(o, NULL) == U; }},
        {"kvpx_del_idx", [&] { return kvpx_del_idx(o, 0) == U; }},
        {"kvpx_update_xml", [] { return kvpx_update_xml("<a/>") == XERR_UNBOUND; }},
        {"kvpx_merge_xml", [] { return kvpx_merge_xml("<a/>") == XERR_UNBOUND; }},
        {"kvpx_add_xml", [] { return kvpx_add_xml("<a/>") == XERR_UNBOUND; }},
        {"kvpx_is_oid", [&] { return kvpx_is_oid(o, "a") == U; }},
        {"kvpx_is_name", [&] { return kvpx_is_name(o, "a") == U; }},
        {"kvpx_is_type", [&] { return kvpx_is_type(o, "a") == U; }},
        {"kvpx_is_val", [&] { return kvpx_is_val(o, "a") == U; }},
        {"kvpx_get_flags", [&] { return kvpx_get_flags(o, NULL) == U; }},
        {"kvpx_set_env", [] { return kvpx_set_env("a", "b") == XERR_UNBOUND; }},
        {"kvpx_get_env", [] { return kvpx_get_env("a") == NULL; }},
        {"kvpx_clear_env", [] { return kvpx_clear_env() == XERR_UNBOUND; }},
        {"kvpx_expand_val", [] { return kvpx_expand_val("a") == NULL; }},
        {"kvpx_set_error", [] { return kvpx_set_error(0) == XERR_UNBOUND; }},
        {"kvpx_enable_events", [] { return kvpx_enable_events(0) == XERR_UNBOUND; }},
        {"kvpx_gen_oiid", [] { return kvpx_gen_oiid() == 0; }},
    };
    // Catches a wrapper left out of the table; each export should have its row.
    EXPECT_EQ(50u, sizeof cases / sizeof cases[0]);
    for (const auto& c : cases) EXPECT_TRUE(c.neutral()) << c.name;
    // The guards do nothing harmful without a store either.
    KVPXLock lock;
    KVPXEventsOff quiet;
}

typedef void(__stdcall* state_fn)(int* lock_depth, int* events_off);

// Shows that both guards nest by counting. Depth and suppression go 2, 1, 0 as the scopes close; a
// mere on/off flag would turn events on again when the inner scope ends.
TEST_F(Binder, NestedGuardsRestoreEventsOnlyAtTheOutermostScope) {
    ASSERT_EQ(0, bind("full"));
    auto state = reinterpret_cast<state_fn>(
        reinterpret_cast<void*>(GetProcAddress(module, "kvpxstub_state")));
    ASSERT_NE(nullptr, state);
    int depth = 0, off = 0;
    {
        // Locals are destroyed in reverse order, so events come back on while the lock is still
        // held.
        KVPXLock outer_lock;
        KVPXEventsOff outer_quiet;
        {
            KVPXLock inner_lock;
            KVPXEventsOff inner_quiet;
            state(&depth, &off);
            EXPECT_EQ(2, depth);
            EXPECT_EQ(2, off);
        }
        state(&depth, &off);
        EXPECT_EQ(1, depth);
        EXPECT_EQ(1, off) << "events must stay off until the outer scope ends";
    }
    // Both counts back at zero means each guard gave back exactly what it took.
    state(&depth, &off);
    EXPECT_EQ(0, depth);
    EXPECT_EQ(0, off);
}

}  // namespace
