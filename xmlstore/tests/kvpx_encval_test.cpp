// Encrypted values: the callbacks' two-call protocol, round trips through a
// test cipher and the settings cipher, failures, and the marked sets.
#include <string.h>

#include <stdexcept>
#include <string>

#include "kvp_cipher.h"
#include "kvpx_encval.h"
#include "kvpx_hook_fixture.h"

namespace {

// A positive len is the exact byte count, so the text needs no NUL; with 0 or less, in is read up
// to its NUL.
std::string input_of(const char* in, int len) { return len > 0 ? std::string(in, len) : std::string(in); }

// The callbacks' answer: the size needed without a buffer, else the text cut to the buffer.
int answer(const std::string& result, char* out, int size) {
    // The count includes the NUL, so "abc" needs 4. A first call without a buffer gets this
    // number, and the second call passes a buffer of that size.
    int n = static_cast<int>(result.size()) + 1;
    if (!out || size <= 0) return n;
    // With "abc" and a size of 3, n becomes 3: two characters are copied and the NUL goes to
    // out[2], inside the buffer.
    if (n > size) n = size;
    memcpy(out, result.data(), n - 1);
    out[n - 1] = '\0';
    return n;
}

// A test cipher that changes the length: every byte as two hex digits.
int __stdcall hex_encrypt(const char* in, int len, char* out, int size) {
    if (!in) return -1;
    static const char digits[] = "0123456789abcdef";
    std::string r;
    // The bytes must be unsigned: 0xc3 gives the indexes 12 and 3, hence "c3", while a negative
    // char would index before the table.
    for (unsigned char c : input_of(in, len)) {
        r += digits[c >> 4];
        r += digits[c & 15];
    }
    return answer(r, out, size);
}

int __stdcall hex_decrypt(const char* in, int len, char* out, int size) {
    if (!in) return -1;
    const std::string s = input_of(in, len);
    // Each byte was written as two digits, so an odd length cannot come from hex_encrypt.
    if (s.size() % 2) return -1;
    std::string r;
    // The pair "61" is read in base 16 as 97, the byte 'a'.
    for (size_t i = 0; i < s.size(); i += 2) r += static_cast<char>(std::stoi(s.substr(i, 2), NULL, 16));
    return answer(r, out, size);
}

// HookTest's TearDown clears the callbacks and both marked sets, so a test can leave them set.
class EncVal : public HookTest {};

// cipher_len is the expected size without the NUL. The second round encrypts what the first one
// decrypted, so a NUL kept in the text or a byte lost would show up. A failing ASSERT leaves only
// this helper, and the calling test goes on.
void expect_two_round_trips(const std::string& text, size_t cipher_len) {
    std::string plain = text;
    for (int round = 0; round < 2; ++round) {
        std::string cipher, back;
        ASSERT_TRUE(encrypt_value(plain, cipher)) << text << " round " << round;
        EXPECT_NE(plain, cipher);
        EXPECT_EQ(cipher_len, cipher.size());
        ASSERT_TRUE(decrypt_value(cipher, back));
        EXPECT_EQ(text, back);
        EXPECT_EQ(text.size(), back.size());
        plain = back;
    }
}

TEST_F(EncVal, RoundTripsThroughATestCipherKeepTextAndLength) {
    ASSERT_EQ(0, KVPXObj::setEncDec(hex_encrypt, hex_decrypt));
    // The long text makes 3000 cipher characters. The last one holds three letters in six UTF-8
    // bytes, which makes 12 and covers bytes above 0x7f.
    const std::string texts[] = {"abc", "pass word with blanks", std::string(1500, 'x'),
                                 "\xc3\xa4\xc3\xb6\xc3\xbc"};
    for (const std::string& t : texts) expect_two_round_trips(t, 2 * t.size());
}

TEST_F(EncVal, RoundTripsThroughTheSettingsCipher) {
    set_value_pass_phrase("");
    ASSERT_EQ(0, KVPXObj::setEncDec(encrypt_setting, decrypt_setting));
    // The sizes fit four characters for each started group of three bytes: 3 bytes give 4, and 16
    // bytes give 24.
    expect_two_round_trips("abc", 4);
    expect_two_round_trips("s3cret-Pass_word", 24);
    std::string out = "untouched";
    EXPECT_FALSE(encrypt_value("", out));  // an empty value stays plain
    EXPECT_EQ("untouched", out);
}

int __stdcall always_fails(const char*, int, char*, int) { return -1; }
int __stdcall size_zero(const char*, int, char*, int) { return 0; }
// Answers a size of 5 when asked without a buffer and fails once it gets one, so only the second
// call goes wrong.
int __stdcall fill_fails(const char*, int, char* out, int) { return out ? -1 : 5; }
// The exception has to be caught between the callback and the caller, which must see a plain
// false.
int __stdcall throws(const char*, int, char*, int) { throw std::runtime_error("cipher"); }
// Fills the whole buffer and forgets the NUL.
int __stdcall no_nul(const char*, int, char* out, int size) {
    if (!out) return 4;
    memset(out, 'z', size);
    return size;
}

TEST_F(EncVal, FailuresLeaveTheTextAsItWas) {
    struct Case {
        const char* what;
        kvpx_encdec callback;
    };
    const Case cases[] = {{"no callback", NULL},
                          {"callback fails", always_fails},
                          {"size of 0", size_zero},
                          {"second call fails", fill_fails},
                          {"callback throws", throws}};
    for (const Case& c : cases) {
        // One function serves both directions because the two callbacks share a signature.
        KVPXObj::setEncDec(c.callback, c.callback);
        // The marker text shows that a failed call writes nothing to its output, not even an empty
        // string.
        std::string out = "untouched";
        EXPECT_FALSE(encrypt_value("abc", out)) << c.what;
        EXPECT_FALSE(decrypt_value("abc", out)) << c.what;
        EXPECT_EQ("untouched", out) << c.what;
    }
}

TEST_F(EncVal, TextEndsWithinTheBufferWithoutNul) {
    KVPXObj::setEncDec(no_nul, no_nul);
    std::string out;
    ASSERT_TRUE(encrypt_value("abc", out));
    // All four bytes of the announced size are text here, so the end comes from the buffer and not
    // from a NUL.
    EXPECT_EQ("zzzz", out);
}

TEST_F(EncVal, MarkedNamesAndOids) {
    KVPXObj* settings = add(root, "settings");
    KVPXObj* pass = add(settings, "pass");
    KVPXObj* login = add(settings, "login");
    // Shares its name with settings.login but not its oid, so marking that oid must leave it
    // alone.
    KVPXObj* otherLogin = add(add(root, "other"), "login");
    KVPXObj item("pass", "");
    item.setFlag(XF_ITEM, true);

    // A code set beforehand shows that the marking calls neither reset nor replace it, even when
    // they return XERR_BADARG.
    KVPXObj::setError(XERR_BADOID);
    EXPECT_EQ(0, KVPXObj::encryptName("pass", 1));
    EXPECT_EQ(0, KVPXObj::encryptOid("settings.login", 1));
    EXPECT_EQ(XERR_BADARG, KVPXObj::encryptName(NULL, 1));
    EXPECT_EQ(XERR_BADARG, KVPXObj::encryptOid(NULL, 0));
    EXPECT_EQ(XERR_BADOID, KVPXObj::error());  // untouched

    EXPECT_TRUE(pass->isEncrypted());
    EXPECT_TRUE(login->isEncrypted());
    EXPECT_FALSE(otherLogin->isEncrypted());
    EXPECT_FALSE(item.isEncrypted());  // array items never
    EXPECT_FALSE(settings->isEncrypted());

    // A 0 as the second argument takes the mark off again.
    EXPECT_EQ(0, KVPXObj::encryptName("pass", 0));
    EXPECT_EQ(0, KVPXObj::encryptOid("settings.login", 0));
    EXPECT_FALSE(pass->isEncrypted());
    EXPECT_FALSE(login->isEncrypted());

    KVPXObj::encryptName("pass", 1);
    // The value is passed in by the caller; the object only decides whether it is shown or
    // replaced.
    EXPECT_STREQ("(marked value)", kvpx_traced_value(pass, "s"));
    EXPECT_STREQ("s", kvpx_traced_value(settings, "s"));
}

}  // namespace
