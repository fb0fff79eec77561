// A running store with the real reference loader, a temporary folder for store files,
// and events recorded only while the store would deliver them.
#ifndef KVPX_FILE_FIXTURE_H
#define KVPX_FILE_FIXTURE_H

#include <memory>
#include <string>

#include "kvpx_ref.h"
#include "kvpx_store_fixture.h"
#include "kvtest_support.h"

class FileStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        KVPXState& s = kvpx_state();
        s.raiseHandler = record_when_on;
        s.refLoader = kvpx_load_ref;
        s.oiidCounter = 70000;
    }
    void TearDown() override {
        StoreTest::TearDown();
        KVPXState& s = kvpx_state();
        s.eventsOff = 0;
        s.encrypt = s.decrypt = NULL;
        s.encNames.clear();
        s.encOids.clear();
        s.loadVars.clear();
        s.loading.clear();
        s.includes.clear();
    }

    // Writes a store file into the test's folder; returns its path.
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(kvtest::write_file(path, text)) << path;
        return path;
    }
    int load(const std::string& path) { return KVPXObj::loadFile(path.c_str()); }
    KVPXObj* at(const char* oid) { return root->getChild(oid); }
    // The whole tree as compact XML text.
    std::string tree() {
        const char* text = root->toXML(NULL, -1);
        return text ? text : "(null)";
    }

    kvtest::TempDir dir;

private:
    static void record_when_on(int xev, KVPXObj* obj, int, void*) {
        if (kvpx_state().eventsOff == 0) events().push_back(Event(xev, obj));
    }
};

// Callbacks that turn a text into "enc:" + text and back; "fail" cannot be encrypted
// and a text without the prefix cannot be decrypted.
int __stdcall test_encrypt(const char* in, int len, char* out, int size);
int __stdcall test_decrypt(const char* in, int len, char* out, int size);

#endif
