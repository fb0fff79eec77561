// The controller linked into the test and run as the launcher runs it: started over a
// data folder and reached as a polling hook client through its exports, with the
// values of the store it loaded read and written directly.
#ifndef KVPM_LINKED_PHONE_H
#define KVPM_LINKED_PHONE_H

#include "kvp_program_copy.h"
#include "kvpm_text.h"
#include "kvpmlib.h"
#include "kvpx_client.h"

#include <gtest/gtest.h>

#include <string>

namespace kvpmtest {

// Values of the store bound in this process.
class StoreValues {
protected:
    std::string value(const std::string& oid) {
        KVPXLock lock;
        return text_of(kvpx_obj_val(NULL, oid.c_str()));
    }
    bool exists(const std::string& oid) {
        KVPXLock lock;
        return kvpx_get(NULL, oid.c_str()) != NULL;
    }
    // A change the way the controller makes its own: no store event, no auto-save.
    void set_quietly(const std::string& oid, const std::string& val) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_set_val(NULL, oid.c_str(), val.c_str())) << oid;
    }
};

// A fixture over the linked controller; the fixture names the data folder.
class LinkedPhone : public ::testing::Test, public StoreValues {
protected:
    virtual std::string root_dir() const = 0;

    void start() {
        ASSERT_EQ(KVPM_OK, kvpm_init(KVPM_CLIENT_POLL, &client));
        running = true;
        // No window of its own: these tests share the screen with the window tests.
        kvtest::without_engine(root_dir());
        kvtest::EngineLoopEnds loop_ends;
        ASSERT_EQ(KVPM_OK, kvpm_start(root_dir().c_str(), "$(rootDir)/settings/kvph.xml",
                                      "$(rootDir)/kvphone.log"));
    }
    // Saves the tree and unloads the store.
    void finish() {
        if (!running) return;
        running = false;
        kvpm_stop();
        kvpm_exit(client);
    }
    void restart() {
        finish();
        start();
    }

    int client = 0;
    bool running = false;
};

}  // namespace kvpmtest

#endif
