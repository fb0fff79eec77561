// The callbacks kvpm_init hands to the store: the settings value cipher with the pass
// phrase of "kvphone.ini" beside the module the code is linked into (here the test).
#include "kvpm_encdec.h"

#include "kvp_cipher.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char kPhrase[] = "7E4B0C19-installation-phrase";

// kvphone.ini beside the test, removed again at the end.
class IniFile {
public:
    IniFile() : path_(kvtest::self_dir() + KVP_CIPHER_INI_FILE) {}
    ~IniFile() { DeleteFileA(path_.c_str()); }
    void write(const std::string& phrase) const {
        ASSERT_TRUE(kvtest::write_file(path_, "[cipher]\r\nValuePassPhrase=" + phrase + "\r\n"));
    }

private:
    std::string path_;
};

// Both calls of the store's size protocol; "<failed>" when the callback refuses.
std::string run(kvpx_encdec callback, const std::string& in) {
    const int n = callback(in.c_str(), 0, NULL, 0);
    if (n <= 0) return "<failed>";
    std::string out(n, '\0');
    EXPECT_EQ(n, callback(in.c_str(), 0, &out[0], n));
    out.resize(n - 1);
    return out;
}

// One test, since the pass phrase is read once per process.
TEST(ValueCipherCallbacks, UseThePassPhraseBesideTheModuleReadOnce) {
    IniFile ini;
    ini.write(kPhrase);
    const KVPMValueCipher cipher = value_cipher_callbacks();

    const std::string stored = run(cipher.encrypt, "secret");
    std::string plain;
    ASSERT_TRUE(decrypt_text(stored, kPhrase, plain));
    EXPECT_EQ("secret", plain);
    ASSERT_TRUE(decrypt_text(stored, KVP_CIPHER_DEFAULT_PASS_PHRASE, plain));
    EXPECT_NE("secret", plain);
    EXPECT_EQ("secret", run(cipher.decrypt, stored));

    ini.write("a phrase written later");
    EXPECT_EQ("secret", run(value_cipher_callbacks().decrypt, stored));
}

// Runs only as the child of the test below: kvpmlib from the folder that
// KVPM_RUN_DIR names, through kvpm_init and kvpm_exit.
TEST(ControllerRun, InitAndExit) {
    char dir[MAX_PATH];
    if (!GetEnvironmentVariableA("KVPM_RUN_DIR", dir, sizeof dir)) GTEST_SKIP();
    const std::string lib = std::string(dir) + "\\kvpmlib.dll";
    HMODULE module = LoadLibraryExA(lib.c_str(), NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(nullptr, module);
    auto init = reinterpret_cast<int(__stdcall*)(int, int*)>(GetProcAddress(module, "kvpm_init"));
    auto exit = reinterpret_cast<int(__stdcall*)(int)>(GetProcAddress(module, "kvpm_exit"));
    ASSERT_TRUE(init && exit);
    int client = 0;
    EXPECT_EQ(0, init(1, &client));
    exit(client);
    FreeLibrary(module);
}

// The controller in a folder of its own, with a stand-in store and kvphone.ini beside
// it, traced at the highest level: the phrase shows nowhere in the trace.
TEST(ValueCipherCallbacks, ThePassPhraseNeverReachesTheTrace) {
    kvtest::TempDir dir;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((kvtest::program_dir() + "\\*.dll").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do {
        ASSERT_TRUE(kvtest::copy_file(kvtest::program_dir() + "\\" + found.cFileName,
                                      dir.file(found.cFileName)));
    } while (FindNextFileA(find, &found));
    FindClose(find);
    ASSERT_TRUE(kvtest::copy_file(KVPM_STUB_STORE_DIR "\\kvpxlib.dll", dir.file("kvpxlib.dll")));
    ASSERT_TRUE(kvtest::write_file(dir.file(KVP_CIPHER_INI_FILE),
                                   std::string("[cipher]\r\nValuePassPhrase=") + kPhrase + "\r\n"));

    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(NULL, self, sizeof self);
    const std::string trace = dir.file("kvpmlib.trc");
    EXPECT_EQ(0, kvtest::run_process(kvtest::quote(std::string(self, n)) +
                                         " --gtest_filter=ControllerRun.InitAndExit",
                                     {{"KVPM_RUN_DIR", dir.path()},
                                      {"PATH", "C:\\windows\\system32;C:\\windows"},
                                      {"WINEPATH", kvtest::kUnset},
                                      {"KVPT_TRACELEVEL", "9>" + trace}},
                                     dir.path(), 30000));
    const std::vector<std::string> lines = kvtest::read_lines(trace);
    ASSERT_EQ(1u, kvtest::grep(lines, "kvpm_init : Ret=0").size()) << "the store was opened";
    EXPECT_TRUE(kvtest::grep(lines, kPhrase).empty());
}

}  // namespace
