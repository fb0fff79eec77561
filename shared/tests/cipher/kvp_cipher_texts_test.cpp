// The stored texts of the settings cipher, as installations have them on disk: each
// value encrypts to the same text, whatever was encrypted before and with which phrase.
#include "kvp_cipher.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Taken from the header, so changing the default phrase there makes the rows that use it fail:
// values already stored under it could no longer be read.
const char kDefault[] = KVP_CIPHER_DEFAULT_PASS_PHRASE;

// Six values under three phrases, written out as literals so that the expected text does not come
// from any code. The umlaut rows hold bytes above 127, which must pass through as they are.
const struct StoredText {
    const char* value;
    const char* pass_phrase;
    const char* stored;
} kTexts[] = {
    {"abc", kDefault, "Gj6T"},
    {"s3cr3t-Pa55", kDefault, "CG+TuNDl7SP9AI4="},
    {"sip.example.net", kDefault, "CDWA5IbpoR7sWd6YCgjs"},
    {"192.168.0.1", kDefault, "SmXC5NKn+F2sG4o="},
    {"https://prov.example.com/p?a=1&b=2", kDefault,
     "EyiEupCr71zsR9TASgjgx27nu8gll4NRb5gYIV0EcWtnWA=="},
    {"\xe4\xf6\xfc-umlauts", kDefault, "n6oM55b8rBLpQcg="},
    {"abc", "x", "gzdo"},
    {"s3cr3t-Pa55", "x", "kWZogUqu66Sh1RI="},
    {"sip.example.net", "x", "kTx73Ryip5mwjEKfLThA"},
    {"192.168.0.1", "x", "02w53Ujs/trwzhY="},
    {"https://prov.example.com/p?a=1&b=2", "x", "iiF/gwrg6duwkkjHbThM2WzoeRBNMBmdmiOoQ+bCY9Ax+g=="},
    {"\xe4\xf6\xfc-umlauts", "x", "BqP33gy3qpW1lFQ="},
    {"abc", "my own phrase", "b5lZ"},
    {"s3cr3t-Pa55", "my own phrase", "fchZD6wJSDj1LJM="},
    {"sip.example.net", "my own phrase", "fZJKU/oFBAXkdcNvBZn8"},
    {"192.168.0.1", "my own phrase", "P8IIU65LXUakN5c="},
    {"https://prov.example.com/p?a=1&b=2", "my own phrase",
     "Zo9ODexHSkfka8k3RZnwziYpckrbz8tR+T2MUjyKVHmEIA=="},
    {"\xe4\xf6\xfc-umlauts", "my own phrase", "6g3GUOoQCQnhbdU="},
};

// Twice over the table: a value encrypted again, right after others with other pass
// phrases, gives the same text.
template <class Check>
void twice_over_the_table(Check check) {
    // The second round begins with the default phrase right after rows that used another one, so a
    // key kept from an earlier call would show.
    for (int round = 0; round < 2; ++round)
        for (const StoredText& t : kTexts) check(t);
}

TEST(CipherStoredTexts, EveryValueEncryptsToItsStoredText) {
    // ASSERT inside the lambda leaves only that one call, so a failing row does not keep the
    // remaining rows from being checked.
    twice_over_the_table([](const StoredText& t) {
        std::string out;
        ASSERT_TRUE(encrypt_text(t.value, t.pass_phrase, out)) << out;
        EXPECT_EQ(t.stored, out) << t.value << " / " << t.pass_phrase;
    });
}

TEST(CipherStoredTexts, EveryStoredTextDecryptsToItsValue) {
    twice_over_the_table([](const StoredText& t) {
        std::string out;
        ASSERT_TRUE(decrypt_text(t.stored, t.pass_phrase, out)) << out;
        EXPECT_EQ(t.value, out) << t.stored << " / " << t.pass_phrase;
    });
}

TEST(CipherStoredTexts, CallbacksWriteTheStoredTextsOfTheSetPhrase) {
    for (const StoredText& t : kTexts) {
        set_value_pass_phrase(t.pass_phrase);
        // The longest value has 34 bytes, which makes 48 characters and a NUL, so nothing is cut.
        // The same buffer then takes the decrypted value, since the stored text has been compared
        // by then.
        char out[128];
        ASSERT_GT(encrypt_setting(t.value, 0, out, sizeof out), 0) << t.value;
        EXPECT_STREQ(t.stored, out) << t.value << " / " << t.pass_phrase;
        ASSERT_GT(decrypt_setting(t.stored, 0, out, sizeof out), 0) << t.stored;
        EXPECT_STREQ(t.value, out) << t.stored << " / " << t.pass_phrase;
    }
    // This test has no fixture to reset the shared phrase, so it does so itself once the table is
    // done.
    set_value_pass_phrase("");
}

}  // namespace
