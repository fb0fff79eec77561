// Test fixture: the real store (kvpxlib.dll from the program folder) bound in this
// process, holding the tree of a copy of the default data set. The controller's
// classes compiled into the test work on it through the same table.
#ifndef KVPM_STORE_TREE_H
#define KVPM_STORE_TREE_H

#include "kvp_program_copy.h"
#include "kvpx_client.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <string>

namespace kvpmtest {

// The data folders of the program folder, copied into `root`.
inline bool copy_data_set(const std::string& root) {
    bool ok = true;
    for (const char* folder : {"settings", "skins", "languages", "sounds"})
        ok = kvpme2e::copy_tree(kvtest::program_dir() + "\\" + folder, root + "\\" + folder) && ok;
    return ok;
}

inline std::string text_of(const char* s) { return s ? s : ""; }

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Counts the store's change events while it is registered.
struct ChangeCounter {
    inline static int changes = 0;
    static int __stdcall hook(int xev, KVPXObj*, int, void*) {
        if (xev == XEV_CHANGED || xev == XEV_ADDED || xev == XEV_DELETED) ++changes;
        return 0;
    }
};

class StoreTree : public ::testing::Test {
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

    std::string value(const std::string& oid) {
        KVPXLock lock;
        return text_of(kvpx_obj_val(NULL, oid.c_str()));
    }
    // Written as a controller writes, with events off.
    void set(const std::string& oid, const std::string& val) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_set_val(NULL, oid.c_str(), val.c_str())) << oid;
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
