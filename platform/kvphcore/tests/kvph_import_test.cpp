// Linked by import, as the controller links the core: the plain export names
// must satisfy the stdcall symbols of the header.
#include "kvphcore.h"
#include "kvphcore_control.h"

#include <gtest/gtest.h>

namespace {

int KVPH_CALL ignore_event(kvph_event*) { return 1; }

TEST(KvphImport, CallsThroughTheImportLibrary) {
    kvphx_reset();
    EXPECT_EQ(0, kvph_conf_exists());
    ASSERT_EQ(0, kvph_initialize(&ignore_event, nullptr, 20, 0));
    EXPECT_EQ(0, kvph_set_silence_threshold(-99.0));
    EXPECT_EQ(0, kvph_input_level_set(0.5));
    const int line = kvph_call("host/1");
    EXPECT_GE(line, 0);
    EXPECT_EQ(line, kvph_selected_call());
    EXPECT_EQ(0, kvph_shutdown());
}

}  // namespace
