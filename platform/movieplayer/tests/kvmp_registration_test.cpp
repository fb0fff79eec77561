// regsvr32 registers the server in the prefix, CoCreateInstance finds it, and
// regsvr32 /u removes it again (it is registered again at the end).
#include <gtest/gtest.h>

#include "kvmp_test_host.h"
#include "kvtest_support.h"

namespace {

// Used by read_value for both the default value, which holds the server path, and ThreadingModel.
const char kServerKey[] = "CLSID\\" KVPMOVIE_CLSID_TEXT "\\InprocServer32";

std::string dll_path() { return kvtest::program_dir() + "\\" KVPMOVIE_DLL_NAME; }

// With /s regsvr32 shows no message box, which would otherwise wait for a click.
int regsvr32(const std::string& args) { return kvtest::run_process("regsvr32.exe /s " + args, {}, "", 60000); }

bool read_value(const char* name, std::string* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kServerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The buffer is zeroed and one byte is held back from the size, so the text ends in a null
    // even when the stored value has none.
    char buf[1024] = {};
    DWORD size = sizeof buf - 1, type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
    *out = buf;
    return true;
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override {
        regsvr32(kvtest::quote(dll_path()));  // the prefix keeps the control registered
        CoUninitialize();
    }
};

}  // namespace

TEST_F(Registration, Regsvr32RegistersCreatesAndUnregisters) {
    ASSERT_EQ(regsvr32(kvtest::quote(dll_path())), 0);
    std::string server, model;
    ASSERT_TRUE(read_value(nullptr, &server));
    // Windows paths ignore case, so the comparison does too.
    EXPECT_EQ(lstrcmpiA(server.c_str(), dll_path().c_str()), 0) << server;
    ASSERT_TRUE(read_value("ThreadingModel", &model));
    EXPECT_EQ(model, "Apartment");

    IKvpMoviePlayer* c = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_KvpMoviePlayer, nullptr, CLSCTX_INPROC_SERVER, IID_IKvpMoviePlayer,
                               reinterpret_cast<void**>(&c)),
              S_OK);
    long version = 0;
    c->FlashVersion(&version);
    // The major version sits in bits 16 to 23: 0x00090000 would give 9.
    EXPECT_EQ((version >> 16) & 0xFF, KVPMOVIE_MAJOR_VERSION);
    c->Release();
    // With the object released, COM may now unload the DLL before it is unregistered.
    CoFreeUnusedLibraries();

    ASSERT_EQ(regsvr32("/u " + kvtest::quote(dll_path())), 0);
    // read_value fails here as soon as the InprocServer32 key cannot be opened. The next check
    // opens the parent key, so an emptied CLSID key left behind would fail the test as well.
    EXPECT_FALSE(read_value(nullptr, &server));
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\" KVPMOVIE_CLSID_TEXT, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(CoCreateInstance(CLSID_KvpMoviePlayer, nullptr, CLSCTX_INPROC_SERVER, IID_IKvpMoviePlayer,
                               reinterpret_cast<void**>(&c)),
              REGDB_E_CLASSNOTREG);
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(regsvr32("/u " + kvtest::quote(dll_path())), 0);
}
