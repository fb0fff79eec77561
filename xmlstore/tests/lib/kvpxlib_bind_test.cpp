// kvpxlib.dll as its clients see it: loaded by name, every export bound by its plain name.
#include "kvpx_client.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

TEST(KvpxlibExports, AllFiftyBindByPlainNameInTableOrder) {
    HMODULE lib = LoadLibraryA("kvpxlib");
    ASSERT_NE(nullptr, lib);
    const char* names[] = {
#define KVPX_NAME(ret, name, params, args, unbound) #name,
        KVPX_TABLE(KVPX_NAME)
#undef KVPX_NAME
    };
    ASSERT_EQ(50u, sizeof names / sizeof names[0]);
    for (const char* name : names) EXPECT_NE(nullptr, GetProcAddress(lib, name)) << name;
    EXPECT_EQ(0, kvpx_bind_module(lib));
    kvpx_unbind_module();
    FreeLibrary(lib);
}

}  // namespace
