// The store's callbacks: the two-call size protocol, and the pass phrase setting.
#include "kvp_cipher.h"

#include "kvp_cipher_reference.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Callback = int(WINAPI*)(const char*, int, char*, int);

// The pass phrase is state shared by the whole test program. TearDown also runs after a failed
// ASSERT, so a phrase set in one test does not reach the next; SizeProtocol sets none and expects
// the default.
class PassPhraseReset : public ::testing::Test {
protected:
    void TearDown() override { set_value_pass_phrase(""); }
};

// Result and text of one callback call with a buffer of out_size bytes (-1: no buffer).
struct Answer {
    int result;
    std::string text;
};
// Four guard bytes follow the size told to the callback, and the first must still be '#'. The
// buffer is read as a C string only when something was written; after a size query or an error it
// holds no NUL to stop at.
Answer call(Callback cb, const char* in, int in_len, int out_size) {
    if (out_size < 0) return {cb(in, in_len, nullptr, 0), ""};
    std::vector<char> out(out_size + 4, '#');
    const int n = cb(in, in_len, out.data(), out_size);
    EXPECT_EQ('#', out[out_size]) << "wrote past out_size";
    return {n, n > 0 && out_size > 0 ? std::string(out.data()) : ""};
}

// Sizes count the NUL: "secret" is 6 bytes, its cipher text 8 characters, so encrypting answers 9
// and decrypting 7. A short buffer gets a cut, terminated text and the answer is the buffer size:
// 5 bytes hold 4 characters and return 5. An input length of 0 or -1 means up to the NUL. Text
// without base64 gives 1, an empty string, which differs from the -1 of a refusal.
TEST_F(PassPhraseReset, SizeProtocol) {
    const std::string plain = "secret";
    const std::string cipher = reference_encrypt(plain, KVP_CIPHER_DEFAULT_PASS_PHRASE);
    const int enc_size = static_cast<int>(cipher.size()) + 1;
    const int dec_size = static_cast<int>(plain.size()) + 1;
    struct Case {
        const char* what;
        Callback cb;
        const char* in;
        int in_len;
        int out_size;  // -1: out NULL
        int result;
        std::string text;
    } cases[] = {
        {"encrypt: size asked", encrypt_setting, "secret", 0, -1, enc_size, ""},
        {"encrypt: exact buffer", encrypt_setting, "secret", 0, enc_size, enc_size, cipher},
        {"encrypt: larger buffer", encrypt_setting, "secret", -1, 100, enc_size, cipher},
        {"encrypt: smaller buffer cuts", encrypt_setting, "secret", 0, 5, 5, cipher.substr(0, 4)},
        {"encrypt: one byte holds the NUL", encrypt_setting, "secret", 0, 1, 1, ""},
        {"encrypt: zero size asks", encrypt_setting, "secret", 0, 0, enc_size, ""},
        {"encrypt: length counts", encrypt_setting, "secretXYZ", 6, enc_size, enc_size, cipher},
        {"encrypt: empty value refused", encrypt_setting, "", 0, -1, -1, ""},
        {"encrypt: NULL input", encrypt_setting, nullptr, 5, -1, -1, ""},
        {"decrypt: size asked", decrypt_setting, cipher.c_str(), 0, -1, dec_size, ""},
        {"decrypt: exact buffer", decrypt_setting, cipher.c_str(), 0, dec_size, dec_size, plain},
        {"decrypt: with length", decrypt_setting, cipher.c_str(), static_cast<int>(cipher.size()),
         dec_size, dec_size, plain},
        {"decrypt: smaller buffer cuts", decrypt_setting, cipher.c_str(), 0, 3, 3, "se"},
        {"decrypt: no base64 gives empty text", decrypt_setting, "***", 0, -1, 1, ""},
        {"decrypt: empty value refused", decrypt_setting, "", 0, -1, -1, ""},
        {"decrypt: NULL input", decrypt_setting, nullptr, 0, 10, -1, ""},
    };
    for (const Case& c : cases) {
        const Answer a = call(c.cb, c.in, c.in_len, c.out_size);
        EXPECT_EQ(c.result, a.result) << c.what;
        EXPECT_EQ(c.text, a.text) << c.what;
    }
}

TEST_F(PassPhraseReset, StoreStyleTwoCallsRoundTrip) {
    // As the store does it: ask for the size, then fill a buffer of that size.
    const std::string plain = sample_text(1500);
    // 1500 bytes become 500 groups, so n is 2001 with the NUL. The sample is longer than 1000
    // bytes and therefore takes more than one cipher chunk.
    const int n = encrypt_setting(plain.c_str(), static_cast<int>(plain.size()), nullptr, 0);
    ASSERT_GT(n, 0);
    std::vector<char> cipher(n);
    ASSERT_EQ(n, encrypt_setting(plain.c_str(), static_cast<int>(plain.size()), cipher.data(), n));
    const int m = decrypt_setting(cipher.data(), 0, nullptr, 0);
    ASSERT_EQ(static_cast<int>(plain.size()) + 1, m);
    std::vector<char> back(m);
    // The length given leaves out the NUL counted in n; the size query above passed 0 and let the
    // callback find the end itself. Both ways must lead to the same m.
    ASSERT_EQ(m, decrypt_setting(cipher.data(), n - 1, back.data(), m));
    EXPECT_EQ(plain, back.data());
}

TEST_F(PassPhraseReset, PassPhraseFromIniInFolder) {
    kvtest::TempDir dir;
    const std::string long_phrase(700, 'L');
    // Kept in a variable of its own because the table stores only the pointer from c_str().
    const std::string long_ini = "[cipher]\r\nValuePassPhrase=" + long_phrase + "\r\n";
    struct Case {
        const char* what;
        const char* ini;  // NULL: no file
        const char* separator;  // behind the folder
        std::string expected;
    } cases[] = {
        {"no file", nullptr, "", KVP_CIPHER_DEFAULT_PASS_PHRASE},
        {"key set", "[cipher]\r\nValuePassPhrase=my own phrase\r\n", "", "my own phrase"},
        {"folder given with its separator", "[cipher]\r\nValuePassPhrase=p\r\n", "\\", "p"},
        {"key empty", "[cipher]\r\nValuePassPhrase=\r\n", "", KVP_CIPHER_DEFAULT_PASS_PHRASE},
        {"other section", "[other]\r\nValuePassPhrase=x\r\n", "", KVP_CIPHER_DEFAULT_PASS_PHRASE},
        {"phrase longer than the first read", long_ini.c_str(), "", long_phrase},
    };
    for (const Case& c : cases) {
        // The file of the previous case must go first, or a case without a file would read the old
        // phrase.
        DeleteFileA(dir.file(KVP_CIPHER_INI_FILE).c_str());
        if (c.ini) {
            ASSERT_TRUE(kvtest::write_file(dir.file(KVP_CIPHER_INI_FILE), c.ini));
        }
        // A phrase that no case expects: a load that finds nothing must put the default in place,
        // not leave the former phrase standing.
        set_value_pass_phrase("stale");
        load_value_pass_phrase(dir.path() + c.separator);
        EXPECT_EQ(c.expected, value_pass_phrase()) << c.what;
    }
}

// Checked against the reference rather than by a round trip, which would also pass if both
// callbacks ignored the phrase.
TEST_F(PassPhraseReset, CallbacksUseTheSetPhrase) {
    set_value_pass_phrase("my own phrase");
    char out[64];
    ASSERT_GT(encrypt_setting("abc", 0, out, sizeof out), 0);
    EXPECT_EQ(reference_encrypt("abc", "my own phrase"), out);
}

TEST_F(PassPhraseReset, IniBesideTheModule) {
    const std::string ini = kvtest::self_dir() + KVP_CIPHER_INI_FILE;
    ASSERT_TRUE(kvtest::write_file(ini, "[cipher]\r\nValuePassPhrase=beside\r\n"));
    // The cast selects the overload that takes a module; the test above calls the one that takes a
    // folder.
    load_value_pass_phrase(static_cast<HMODULE>(nullptr));  // the test program
    // EXPECT, not ASSERT: after a mismatch the test must still go on to delete the file, or it
    // would stay beside the program and change later runs.
    EXPECT_EQ("beside", value_pass_phrase());
    DeleteFileA(ini.c_str());
    // Loading again without the file shows that the phrase read before is dropped for the default.
    load_value_pass_phrase(static_cast<HMODULE>(nullptr));
    EXPECT_EQ(KVP_CIPHER_DEFAULT_PASS_PHRASE, value_pass_phrase());
}

}  // namespace
