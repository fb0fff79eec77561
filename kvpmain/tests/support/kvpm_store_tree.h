// Test fixture: the real store (kvpxlib.dll from the program folder) bound in this
// process, holding the tree of a copy of the default data set. The controller's
// classes compiled into the test work on it through the same table.
#ifndef KVPM_STORE_TREE_H
#define KVPM_STORE_TREE_H

#include "kvp_program_copy.h"
#include "kvpm_linked_phone.h"
#include "kvpm_text.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kvpmtest {

using kvtest::copy_data_set;

using kvtest::ends_with;

// Counts the store's change events while it is registered.
struct ChangeCounter {
    inline static int changes = 0;
    static int __stdcall hook(int xev, KVPXObj*, int, void*) {
        if (xev == XEV_CHANGED || xev == XEV_ADDED || xev == XEV_DELETED) ++changes;
        return 0;
    }
};

class StoreTree : public ::testing::Test, public StoreValues {
protected:
    void SetUp() override {
        ASSERT_TRUE(copy_data_set(root.path()));
        store = LoadLibraryA("kvpxlib");
        ASSERT_NE(nullptr, store);
        ASSERT_EQ(0, kvpx_bind_module(store));
        KVPXLock lock;
        kvpx_init();
        kvpx_set_env("rootDir", root.path().c_str());
        ASSERT_EQ(0, kvpx_load("$(rootDir)/settings/kvph.xml"));
        kvpx_add_hook(ChangeCounter::hook, &hook_out);
        ChangeCounter::changes = 0;
    }
    void TearDown() override {
        if (store) {
            {
                KVPXLock lock;
                kvpx_release_hook(ChangeCounter::hook);
                kvpx_exit();
            }
            kvpx_unbind_module();
            FreeLibrary(store);
        }
    }

    // A new child of the object at `parent` (NULL: the root) with this value.
    void put(const char* parent, const char* name, const std::string& val, const char* type = NULL) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        KVPXObj* obj = kvpx_create(name, type);
        ASSERT_NE(nullptr, obj);
        kvpx_set_val(obj, NULL, val.c_str());
        ASSERT_EQ(0, kvpx_add(NULL, parent, obj)) << name;
    }
    int count(const std::string& oid) {
        KVPXLock lock;
        return kvpx_get_count(NULL, oid.c_str());
    }
    // A store file in the copy, for an oref item to load.
    void write(const std::string& relative, const std::string& xml) {
        ASSERT_TRUE(kvtest::write_file(root.path() + "\\" + relative, xml)) << relative;
    }

    kvtest::TempDir root;
    HMODULE store = NULL;
    kvpx_hook hook_out = NULL;
};

}  // namespace kvpmtest

#endif
