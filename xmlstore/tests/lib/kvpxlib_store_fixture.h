// kvpxlib.dll loaded by name and bound into the client table, fresh for each test.
#ifndef KVPXLIB_STORE_FIXTURE_H
#define KVPXLIB_STORE_FIXTURE_H

#include "kvpx_client.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

class BoundStore : public ::testing::Test {
protected:
    void SetUp() override {
        lib_ = LoadLibraryA("kvpxlib");
        ASSERT_NE(nullptr, lib_);
        ASSERT_EQ(0, kvpx_bind_module(lib_));
        kvpx_lock();
    }
    void TearDown() override {
        while (kvpx_exit() == 0) {
        }
        kvpx_unlock();
        kvpx_unbind_module();
        FreeLibrary(lib_);  // the store's state goes with it
    }

    // A new object attached under the parent (NULL = root); its handle.
    static KVPXObj* add(KVPXObj* parent, const char* name, const char* type = NULL,
                        const char* value = NULL) {
        KVPXObj* obj = kvpx_create(name, type);
        if (!obj) return NULL;
        if (value) kvpx_set_val(obj, NULL, value);
        if (kvpx_add(parent, NULL, obj) != 0) {
            kvpx_del(obj, NULL);
            return NULL;
        }
        return obj;
    }

private:
    HMODULE lib_ = NULL;
};

#endif
