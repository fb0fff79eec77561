// encrypt_text and decrypt_text against an independent RC4(MD5) + base64 computation.
#include "kvp_cipher.h"

#include "kvp_cipher_reference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kDefault = KVP_CIPHER_DEFAULT_PASS_PHRASE;

// Lengths around the 1000-byte chunks: the stream must run on across them.
const size_t kLengths[] = {1, 3, 999, 1000, 1001, 2500};

class CipherLength : public ::testing::TestWithParam<size_t> {};

// On failure out holds the error message, which is why it is streamed into the assertion. The text
// must also stay on one line, without the breaks that base64 encoders may insert.
TEST_P(CipherLength, EncryptMatchesReference) {
    const std::string plain = sample_text(GetParam());
    std::string out;
    ASSERT_TRUE(encrypt_text(plain, kDefault, out)) << out;
    EXPECT_EQ(reference_encrypt(plain, kDefault), out);
    EXPECT_EQ(std::string::npos, out.find_first_of("\r\n"));
}

TEST_P(CipherLength, DecryptRoundTrip) {
    const std::string plain = sample_text(GetParam(), 3);
    // Phrases of 1 and 300 characters beside the default: the phrase is hashed to 16 bytes, so its
    // length does not limit the key.
    for (const std::string& pass : {kDefault, std::string("x"), std::string(300, 'p')}) {
        std::string cipher, back;
        ASSERT_TRUE(encrypt_text(plain, pass, cipher)) << cipher;
        ASSERT_TRUE(decrypt_text(cipher, pass, back)) << back;
        EXPECT_EQ(plain, back);
    }
}

// A round trip alone would also pass if both directions shared the same mistake; here the text
// comes from the reference.
TEST_P(CipherLength, DecryptReadsReferenceText) {
    const std::string plain = sample_text(GetParam(), 5);
    std::string back;
    ASSERT_TRUE(decrypt_text(reference_encrypt(plain, "other phrase"), "other phrase", back));
    EXPECT_EQ(plain, back);
}

INSTANTIATE_TEST_SUITE_P(Chunks, CipherLength, ::testing::ValuesIn(kLengths));

// RC4 keeps the length, so 3 bytes stay 3 and fill one base64 group without padding.
TEST(Cipher, ThreeLettersGiveFourCharacters) {
    std::string cipher, back;
    ASSERT_TRUE(encrypt_text("abc", kDefault, cipher));
    EXPECT_EQ(4u, cipher.size());
    ASSERT_TRUE(decrypt_text(cipher, kDefault, back));
    EXPECT_EQ("abc", back);
}

// out starts with other text, so the message must replace it, not be appended. "YWJj" is valid
// base64, which leaves the empty phrase as the only reason to fail.
TEST(Cipher, FailuresGiveTheirMessage) {
    struct Case {
        const char* what;
        bool encrypt;
        std::string in;
        std::string pass;
        const char* message;
    } cases[] = {
        {"empty text to encrypt", true, "", kDefault, "Invalid crypt params"},
        {"empty pass phrase to encrypt", true, "abc", "", "Invalid crypt params"},
        {"empty text to decrypt", false, "", kDefault, "Invalid decrypt params"},
        {"empty pass phrase to decrypt", false, "YWJj", "", "Invalid decrypt params"},
    };
    for (const Case& c : cases) {
        std::string out = "left over";
        const bool ok = c.encrypt ? encrypt_text(c.in, c.pass, out) : decrypt_text(c.in, c.pass, out);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(c.message, out) << c.what;
    }
}

// Unlike an empty input, this one is accepted: it decodes to zero bytes, and out must be emptied.
TEST(Cipher, TextWithoutBase64DecryptsToNothing) {
    std::string out = "left over";
    EXPECT_TRUE(decrypt_text("!!! ...", kDefault, out));
    EXPECT_EQ("", out);
}

// The format carries no check value, so a wrong phrase still returns true and shows only in the
// bytes.
TEST(Cipher, AnotherPassPhraseGivesOtherBytes) {
    const std::string plain = sample_text(64);
    std::string cipher, back;
    ASSERT_TRUE(encrypt_text(plain, kDefault, cipher));
    ASSERT_TRUE(decrypt_text(cipher, "not the phrase", back));
    EXPECT_NE(plain, back);
}

TEST(Cipher, DecryptedChunkEndsAtItsFirstNul) {
    // Plain bytes "ab\0cd" + 1000 x "e": the first chunk keeps only "ab".
    std::string plain("ab\0cd", 5);
    plain += std::string(1000, 'e');
    std::string back;
    // The 1005 bytes split into 1000 and 5. The NUL drops the rest of the first chunk, 995 letters
    // e included, but the second chunk is still appended, giving 7 characters.
    ASSERT_TRUE(decrypt_text(reference_encrypt(plain, kDefault), kDefault, back));
    EXPECT_EQ("ab" + std::string(5, 'e'), back);
}

}  // namespace
