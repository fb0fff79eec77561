// The runtimes are shared DLLs, so an exception thrown in one module is caught in another.
#include "trace_probe_mod.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

TEST(SharedRuntime, ExceptionFromAnotherDllIsCaught) {
    std::string what;
    try {
        probe_throw();
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    EXPECT_EQ("probe", what);
}
