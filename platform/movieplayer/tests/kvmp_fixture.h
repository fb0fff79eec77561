// The fixture of the control tests: OLE on the test thread, a folder for movie
// files and a container around a control made through the DLL.
#ifndef KVMP_FIXTURE_H
#define KVMP_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "kvmp_test_host.h"
#include "kvtest_support.h"

class MovieTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
        IKvpMoviePlayer* c = kvmptest::create_through_dll();
        ASSERT_NE(c, nullptr);
        host.reset(new kvmptest::Host(c));
    }
    void TearDown() override {
        host.reset();
        OleUninitialize();
    }
    // Writes a movie file and loads it; the path is returned.
    std::string play(const std::string& text, const std::string& name = "m.kvm") {
        std::string path = dir.file(name);
        kvtest::write_file(path, text);
        EXPECT_TRUE(host->load(path));
        return path;
    }

    kvtest::TempDir dir;
    std::unique_ptr<kvmptest::Host> host;
};

#endif
