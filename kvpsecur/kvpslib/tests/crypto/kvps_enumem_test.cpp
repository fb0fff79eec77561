// The provider list: built-in methods first, plug-ins from a folder, method references.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kvps_log_capture.h"
#include "kvpsaes.h"
#include "kvpsdbg.h"
#include "kvpsenumem.h"
#include "kvtest_support.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Fills provider lists from real plug-in libraries and checks which files are accepted, who owns a
// method name and how method references encrypt, fail and move. Some tests build a mixed temporary
// folder first, others load the encmethod folder beside the test program directly. Entry 0 of a
// list is the built-in provider, so the helpers that look at plug-ins start at index 1. Expected
// log lines are read from a capture object, which has to exist before the call that logs.
const char* const kGood = "kvps_test_plugin.dll";
const char* const kExtra = "kvps_test_plugin_extra.dll";
const char* const kPartial = "kvps_test_plugin_partial.dll";

// The text is joined without a separator, so self_dir() has to end in a backslash.
std::string plugin_dir() { return kvtest::self_dir() + "encmethod\\"; }

// A folder with a good plug-in, one that offers "aes128" too, one lacking an entry
// point, text files and a subfolder whose name ends in ".dll".
class PluginFolder {
public:
    // Copies the three libraries, then adds entries that the loader has to pass over. A failed
    // copy is reported here but doesn't stop the test, so later mismatches may only be its
    // consequence.
    PluginFolder() {
        for (const char* f : {kGood, kExtra, kPartial})
            EXPECT_TRUE(kvtest::copy_file(plugin_dir() + f, dir.file(f)));
        kvtest::write_file(dir.file("readme.txt"), "not a plug-in\r\n");
        // This one matches by name and is a plain file, so only the attempt to load it can rule it
        // out.
        kvtest::write_file(dir.file("text.dll"), "a text file with the name of a library\r\n");
        CreateDirectoryA(dir.file("folder.dll").c_str(), NULL);
    }
    // Public because the tests need its path, both to load from and to build the full names they
    // expect.
    kvtest::TempDir dir;
};

// With no backslash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
// text is returned.
std::string file_name(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

// Collects bare file names into a set, because the order in which a folder search returns files
// isn't something to rely on.
std::set<std::string> plugin_files(const kvps_method_providers& list) {
    std::set<std::string> out;
    // Index 0 is skipped: it is the built-in provider, which has no plug-in file.
    for (size_t i = 1; i < list.size(); ++i) out.insert(file_name(list.at(i).m_file));
    return out;
}

// Enumeration callback: user carries the vector that method_names passes in. Returning 0 lets the
// enumeration go on; the test plug-in stops at the first nonzero answer.
int __stdcall collect(const char* name, const char*, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(name);
    return 0;
}

std::vector<std::string> method_names(const kvps_method_providers& list) {
    std::vector<std::string> names;
    EXPECT_EQ(list.enumerate(collect, &names), 0);
    return names;
}

TEST(KvpsProviders, FixtureFolder) {
    // Declared before the list, so the folder is destroyed after it. Windows doesn't delete a
    // library file that is still loaded.
    PluginFolder folder;
    KvpsLogCapture log;
    kvps_method_providers list;
    EXPECT_EQ(list.load(folder.dir.path()), 0);
    // A null module marks the built-in provider, which isn't backed by a loaded library.
    EXPECT_EQ(list.at(0).m_module, (HMODULE)NULL);
    // Of the six entries in the folder only two may remain: the partial plug-in, both text files
    // and the subfolder have to be absent.
    EXPECT_EQ(plugin_files(list), (std::set<std::string>{kGood, kExtra}));
    std::string text = kvps_error_text(ERROR_PROC_NOT_FOUND);
    EXPECT_FALSE(text.empty());
    // The expected text is built with the same error function as the log line, so the check holds
    // in any Windows display language.
    EXPECT_TRUE(log.has(3, std::string("Failed to load ") + kPartial + " plugin - " + text + "\n"));
    // Asks by full path, since a bare name would also match a library of that name loaded from
    // another folder.
    EXPECT_EQ(GetModuleHandleA(folder.dir.file(kPartial).c_str()), (HMODULE)NULL) << "refused and freed";
    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_EQ(list.at(i).m_file, folder.dir.file(file_name(list.at(i).m_file))) << "by full path";
}

TEST(KvpsProviders, EnumerationListsTheBuiltInsFirst) {
    PluginFolder folder;
    kvps_method_providers list;
    list.load(folder.dir.path());
    std::vector<std::string> names = method_names(list);
    // Three built-in names, one from the good plug-in and three from the extra one make 7. The
    // assertion has to stop the test here, because the iterators below need at least three names.
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"aes128", "aes192", "aes256"}));
    // The plug-ins may load in either order, so their names are compared unordered. It is a
    // multiset because duplicates matter: "aes128" is listed again here although a built-in
    // already has it.
    EXPECT_EQ(std::multiset<std::string>(names.begin() + 3, names.end()),
              (std::multiset<std::string>{"kvtest", "aes128", "kvtestb", "kvbad"}));
    EXPECT_EQ(list.enumerate(nullptr, nullptr), -1);
}

TEST(KvpsProviders, ANameBelongsToTheFirstProviderThatListsIt) {
    PluginFolder folder;
    kvps_method_providers list;
    list.load(folder.dir.path());
    // The extra plug-in lists "aes128" as well, but entry 0 comes first and wins.
    EXPECT_EQ(list.provider_of("aes128"), &list.at(0));
    const kvps_method_provider* p = list.provider_of("kvtest");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(file_name(p->m_file), kGood);
    // Names are matched with case, so the upper-case form belongs to nobody.
    EXPECT_EQ(list.provider_of("AES128"), nullptr);
    EXPECT_EQ(list.provider_of(nullptr), nullptr);

    // "aes128" from the list is the built-in AES, not the plug-in's XOR.
    Bytes key(16, 0x42), src(16, 0), via_list(17), builtin(17);
    // The output buffers have 17 bytes for 16 bytes of input because the built-in method returns
    // one byte more than it is given. The plug-in's XOR would return 16, so the length check
    // already tells the two apart.
    kvps_method_ref ref = list.create_from_key("aes128", key.data(), 16);
    ASSERT_TRUE(ref.is_complete());
    ASSERT_EQ(ref.encrypt(via_list.data(), 17, src.data(), 16), 17);
    void* m = nullptr;
    // Makes the same method directly, without the list, as the reference for the comparison.
    ASSERT_EQ(kvps_aes_create_encryption_method("aes128", key.data(), 16, &m), 0);
    kvps_aes_encrypt(m, builtin.data(), 17, src.data(), 16);
    kvps_aes_destroy_encryption_method(m);
    EXPECT_EQ(via_list, builtin);
}

TEST(KvpsProviders, PluginMethodWithItsFixedTestKey) {
    kvps_method_providers list;
    list.load(plugin_dir());
    unsigned char key[KVPS_METHOD_KEY_BUF];
    // In and out: the buffer's size goes in, the length of the generated key comes back.
    int keylen = sizeof key;
    kvps_method_ref ref = list.create_random("kvtest", key, &keylen);
    ASSERT_TRUE(ref.is_complete());
    ASSERT_EQ(keylen, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(key[i], i);
    const unsigned char plain[5] = {'h', 'e', 'l', 'l', 'o'};
    unsigned char enc[5], dec[5];
    ASSERT_EQ(ref.encrypt(enc, 5, plain, 5), 5);
    // The key bytes are 0, 1, 2 and so on, so each letter is XORed with its own index: "hello"
    // becomes "hdnok".
    const unsigned char expected[5] = {'h' ^ 0, 'e' ^ 1, 'l' ^ 2, 'l' ^ 3, 'o' ^ 4};
    EXPECT_EQ(memcmp(enc, expected, 5), 0);
    // A second method made only from the exported key has to undo the first one, as the far end of
    // a call would.
    kvps_method_ref peer = list.create_from_key("kvtest", key, keylen);
    ASSERT_EQ(peer.decrypt(dec, 5, enc, 5), 5);
    EXPECT_EQ(memcmp(dec, plain, 5), 0);
}

TEST(KvpsProviders, PluginOverrunsCountAsFailures) {
    kvps_method_providers list;
    list.load(plugin_dir());
    KvpsLogCapture log;
    unsigned char key[KVPS_METHOD_KEY_BUF];
    int keylen = sizeof key;  // 200 fits the buffer but not IE 64
    // The plug-in itself reports success here and sets the length to 200; the list has to turn
    // that into an incomplete reference.
    EXPECT_FALSE(list.create_random("kvbad", key, &keylen).is_complete());
    EXPECT_TRUE(log.has(3, "failed to create kvbad method.\n"));
    keylen = 100;  // 200 overruns the buffer
    EXPECT_FALSE(list.create_random("kvbad", key, &keylen).is_complete());
    // The plug-in had already written 0 to 15 into the first 16 bytes, so bytes 1 to 15 show that
    // the list cleared them.
    EXPECT_EQ(Bytes(key, key + 100), Bytes(100, 0)) << "the refused key is wiped";

    Bytes k(16, 1), src(8, 2), dst(8);
    kvps_method_ref bad = list.create_from_key("kvbad", k.data(), 16);
    ASSERT_TRUE(bad.is_complete());
    // The plug-in answers 9 for an 8-byte buffer. The reference must pass on -1, not a length that
    // would make the caller read past the end.
    EXPECT_EQ(bad.encrypt(dst.data(), 8, src.data(), 8), -1);
    EXPECT_EQ(bad.decrypt(dst.data(), 8, src.data(), 8), -1);
}

TEST(KvpsProviders, UnknownNames) {
    kvps_method_providers list;
    list.load(plugin_dir());
    KvpsLogCapture log;
    unsigned char key[KVPS_METHOD_KEY_BUF];
    int keylen = sizeof key;
    EXPECT_FALSE(list.create_random("nosuch", key, &keylen).is_complete());
    // A name nobody lists and a name whose method can't be made log different messages, so both
    // are checked in full.
    EXPECT_TRUE(log.has(3, "nosuch method not found.\n"));
    EXPECT_FALSE(list.create_from_key("nosuch", key, 16).is_complete());
    // A known name with a key the method refuses.
    EXPECT_FALSE(list.create_from_key("aes192", key, 16).is_complete());
    EXPECT_TRUE(log.has(3, "failed to create aes192 method.\n"));
}

TEST(KvpsProviders, ReferenceMovesHandTheMethodOver) {
    kvps_method_providers list;
    list.load(plugin_dir());
    Bytes key(24, 7);
    kvps_method_ref a = list.create_from_key("aes192", key.data(), 24);
    // Kept to show that the moves carry the same pointer along and don't create a second method.
    void* method = a.m_method;
    kvps_method_ref b(std::move(a));
    EXPECT_FALSE(a.is_complete());
    EXPECT_EQ(b.m_method, method);
    kvps_method_ref c;
    c = std::move(b);
    EXPECT_EQ(c.m_method, method);
    // The source has to give up its pointer, or two references would hold the same method.
    EXPECT_EQ(b.m_method, nullptr);

    KvpsLogCapture log;
    unsigned char buf[32];
    // Uses the moved-from reference on purpose: it must fail with a logged expression and not call
    // through a null pointer.
    EXPECT_EQ(a.encrypt(buf, 32, buf, 1), -1);
    EXPECT_TRUE(log.contains("expression: m_plugin && m_method"));
}

// The working folder of the process, set back on destruction.
class CurrentDir {
public:
    explicit CurrentDir(const std::string& dir) {
        char old[MAX_PATH];
        // Has to run before the folder is changed, or the destructor would set back the new one.
        GetCurrentDirectoryA(sizeof old, old);
        old_ = old;
        SetCurrentDirectoryA(dir.c_str());
    }
    ~CurrentDir() { SetCurrentDirectoryA(old_.c_str()); }

private:
    std::string old_;
};

TEST(KvpsProviders, RelativeFolderIsTakenBelowTheLibrary) {
    std::set<std::string> here, elsewhere;
    {
        CurrentDir cwd(kvtest::self_dir());
        kvps_method_providers list;
        list.load("encmethod");
        here = plugin_files(list);
    }
    {
        kvtest::TempDir other;
        CreateDirectoryA(other.file("encmethod").c_str(), NULL);  // must not be searched
        // Declared after other, so the old working folder is set back first; Windows can't remove
        // a folder that is some process's current one.
        CurrentDir cwd(other.path());
        kvps_method_providers list;
        list.load("encmethod");
        elsewhere = plugin_files(list);
    }
    EXPECT_EQ(here, (std::set<std::string>{kGood, kExtra}));
    // Had the empty encmethod folder below the working folder been searched, this set would be
    // empty.
    EXPECT_EQ(elsewhere, here);
    EXPECT_EQ(kvps_resolve_plugin_folder("encmethod"), kvtest::self_dir() + "encmethod\\");
    EXPECT_EQ(kvps_resolve_plugin_folder(""), kvtest::self_dir());
    // An absolute path is kept as it is and only gets the closing backslash.
    EXPECT_EQ(kvps_resolve_plugin_folder("C:\\methods"), "C:\\methods\\");
}

TEST(KvpsProviders, MissingAndEmptyFolders) {
    {
        KvpsLogCapture log;
        kvps_method_providers list;
        // A missing folder isn't an error for the caller: load returns 0 and the built-in provider
        // stays usable.
        EXPECT_EQ(list.load("Z:\\no\\such\\folder"), 0);
        EXPECT_EQ(list.size(), 1u);
        bool found = false;
        // Windows may report either code, depending on whether the drive or only the folder is
        // missing, so one match is enough.
        for (DWORD e : {DWORD(ERROR_PATH_NOT_FOUND), DWORD(ERROR_FILE_NOT_FOUND)})
            found = found || log.has(2, "Failed to enum encryption methods - " + kvps_error_text(e) + "\n");
        EXPECT_TRUE(found);
    }
    kvtest::TempDir empty;
    kvps_method_providers list;
    list.load(empty.path());
    EXPECT_EQ(method_names(list), (std::vector<std::string>{"aes128", "aes192", "aes256"}));
}

}  // namespace
