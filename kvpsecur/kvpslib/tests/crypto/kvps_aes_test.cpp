// The built-in AES methods and the encrypted frame layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kvps_log_capture.h"
#include "kvpsaes.h"
#include "kvpsencsession.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Byte i is i * 29 + seed modulo 256: seed 3 gives 3, 32, 61. As 29 is odd, no value repeats
// within 256 bytes, so a lost or swapped block shows up in a comparison.
Bytes pattern(int len, int seed = 3) {
    Bytes out(len);
    for (int i = 0; i < len; ++i) out[i] = uint8_t(i * 29 + seed);
    return out;
}

// A built-in method owned for the length of a test.
struct AesMethod {
    explicit AesMethod(const char* name, int keylen) {
        Bytes key = pattern(keylen, 11);
        EXPECT_EQ(kvps_aes_create_encryption_method(name, key.data(), keylen, &method), 0);
        // A name the library does not know also returns 0 and leaves the pointer null, so the
        // result alone does not prove that a method exists.
        EXPECT_NE(method, nullptr);
    }
    ~AesMethod() { kvps_aes_destroy_encryption_method(method); }
    void* method = nullptr;
};

// stop_at is the number of names after which collect asks for the end. 0 never matches, because
// the count is at least 1 when it is compared.
struct Seen {
    std::vector<std::string> names, titles;
    int stop_at;
};

// The return value steers the enumeration: 0 asks for the next method, anything else ends it and
// becomes the result of kvps_aes_enum_methods.
int __stdcall collect(const char* name, const char* title, void* user) {
    Seen* s = static_cast<Seen*>(user);
    s->names.push_back(name);
    s->titles.push_back(title);
    return int(s->names.size()) == s->stop_at ? 1 : 0;
}

TEST(KvpsAes, EnumerationListsTheThreeMethods) {
    kvps_enum_callback cb = collect;
    Seen all{{}, {}, 0};
    EXPECT_EQ(kvps_aes_enum_methods(cb, &all), 0);
    EXPECT_EQ(all.names, (std::vector<std::string>{"aes128", "aes192", "aes256"}));
    EXPECT_EQ(all.titles, (std::vector<std::string>{"AES128", "AES192", "AES256"}));
    // The second call of collect returns 1, so aes256 is not reported and the 1 comes back to the
    // caller.
    Seen two{{}, {}, 2};
    EXPECT_EQ(kvps_aes_enum_methods(cb, &two), 1);
    EXPECT_EQ(two.names.size(), 2u);
    EXPECT_EQ(kvps_aes_enum_methods(nullptr, nullptr), 0);
}

TEST(KvpsAes, SizesOfTheCiphertext) {
    AesMethod m("aes128", 16);
    // The output is one count byte plus the input filled up to whole 16-byte blocks; n is the
    // number of filler bytes. 17 bytes need 15 filler bytes, which makes 1 + 32 = 33. A multiple
    // of 16 gets no extra block, and empty input gives the count byte alone.
    struct Row {
        int in, out, n;
    } rows[] = {{0, 1, 0}, {1, 17, 15}, {15, 17, 1}, {16, 17, 0}, {17, 33, 15}, {162, 177, 14}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        Bytes src = pattern(r.in), dst(200);
        ASSERT_EQ(kvps_aes_encrypt(m.method, dst.data(), int(dst.size()), src.data(), r.in), r.out);
        EXPECT_EQ(dst[0], r.n);
        EXPECT_EQ(kvps_aes_cipher_len(r.in), r.out);
        // One byte too few is refused as a whole; the output is not cut to fit.
        EXPECT_EQ(kvps_aes_encrypt(m.method, dst.data(), r.out - 1, src.data(), r.in), -1);
    }
}

TEST(KvpsAes, RoundTripsForEveryLengthUpTo100) {
    for (int keylen : {16, 24, 32}) {
        const char* name = keylen == 16 ? "aes128" : keylen == 24 ? "aes192" : "aes256";
        AesMethod m(name, keylen);
        for (int len = 0; len <= 100; ++len) {
            SCOPED_TRACE(testing::Message() << name << " " << len);
            // The ciphertext is at most len + 16 bytes, reached when one byte starts a new block,
            // so len + 17 suffices for each length. At length 0 the source and dec are empty
            // vectors whose data() may be null.
            Bytes src = pattern(len, keylen), enc(len + 17), dec(len);
            int n = kvps_aes_encrypt(m.method, enc.data(), int(enc.size()), src.data(), len);
            ASSERT_EQ(n, kvps_aes_cipher_len(len));
            // An exact output buffer, and one with room for the filler too.
            ASSERT_EQ(kvps_aes_decrypt(m.method, dec.data(), len, enc.data(), n), len);
            EXPECT_EQ(dec, src);
            // Here the filler fits into the buffer as well, yet the result must still be len
            // without it. The bytes behind len are not compared.
            Bytes roomy(len + 16, 0xEE);
            ASSERT_EQ(kvps_aes_decrypt(m.method, roomy.data(), len + 16, enc.data(), n), len);
            EXPECT_EQ(Bytes(roomy.begin(), roomy.begin() + len), src);
        }
    }
}

TEST(KvpsAes, DecryptionRefusesMalformedInput) {
    AesMethod m("aes256", 32);
    Bytes src = pattern(40), enc(64), out(64);
    // 40 bytes take 8 filler bytes: 1 + 48 = 49. The rows below cut or alter these 49 bytes.
    ASSERT_EQ(kvps_aes_encrypt(m.method, enc.data(), 64, src.data(), 40), 49);
    // Each row breaks one condition: whole blocks after the count byte, a count of 0 to 15, a
    // block to take the filler from, and room for the plaintext. 39 is one byte short of the 40
    // that the last row would yield.
    struct Row {
        const char* name;
        Bytes input;
        int dstlen;
    } rows[] = {
        {"nothing", Bytes{}, 64},
        {"18 bytes: the rest is no whole block", Bytes(enc.begin(), enc.begin() + 18), 64},
        {"padding count 16", [&] { Bytes b(enc.begin(), enc.begin() + 49); b[0] = 16; return b; }(), 64},
        {"padding count 255", [&] { Bytes b(enc.begin(), enc.begin() + 49); b[0] = 255; return b; }(), 64},
        {"padding count without a block", Bytes{5}, 64},
        {"output larger than the buffer", Bytes(enc.begin(), enc.begin() + 49), 39},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(kvps_aes_decrypt(m.method, out.data(), r.dstlen, r.input.data(), int(r.input.size())), -1);
    }
}

TEST(KvpsAes, CreationArguments) {
    KvpsLogCapture log;
    Bytes key = pattern(32);
    void* method = nullptr;
    // The key length must match the name: aes128 takes 16 bytes, so 24 is an error.
    EXPECT_EQ(kvps_aes_create_encryption_method("aes128", key.data(), 24, &method), -1);
    // Names are compared with case. An unknown name is not an error but a 0 with no method, so a
    // caller has to look at the pointer too.
    EXPECT_EQ(kvps_aes_create_encryption_method("AES128", key.data(), 16, &method), 0);
    EXPECT_EQ(method, nullptr);
    EXPECT_EQ(kvps_aes_create_encryption_method(nullptr, key.data(), 16, &method), -1);
    EXPECT_TRUE(log.has(3, "Failed to create encryption method - the parameter is incorrect.\n"));
    EXPECT_EQ(kvps_aes_create_encryption_method("aes128", nullptr, 16, &method), -1);
    EXPECT_EQ(kvps_aes_create_encryption_method("aes128", key.data(), 16, nullptr), -1);
    EXPECT_EQ(kvps_aes_encrypt(nullptr, key.data(), 32, key.data(), 1), -1);
    EXPECT_EQ(kvps_aes_decrypt(nullptr, key.data(), 32, key.data(), 17), -1);
    EXPECT_EQ(kvps_aes_destroy_encryption_method(nullptr), 0);
}

TEST(KvpsAes, RandomKeys) {
    unsigned char key[256];
    // keylen works both ways: the room in key on entry, the bytes written on success. 16 is too
    // little for the 32 of aes256.
    int keylen = 16;
    void* method = nullptr;
    EXPECT_EQ(kvps_aes_create_random_encryption_method("aes256", key, &keylen, &method), -1);
    EXPECT_EQ(method, nullptr);
    keylen = 256;
    // Cleared first, so that the comparison with 32 zero bytes below shows that a key was really
    // written.
    memset(key, 0, sizeof key);
    ASSERT_EQ(kvps_aes_create_random_encryption_method("aes256", key, &keylen, &method), 0);
    EXPECT_EQ(keylen, 32);
    ASSERT_NE(method, nullptr);
    EXPECT_NE(Bytes(key, key + 32), Bytes(32, 0));
    // The same key makes a method that reads what the random one wrote.
    void* peer = nullptr;
    ASSERT_EQ(kvps_aes_create_encryption_method("aes256", key, 32, &peer), 0);
    Bytes src = pattern(50), enc(80), dec(50);
    int n = kvps_aes_encrypt(method, enc.data(), 80, src.data(), 50);
    EXPECT_EQ(kvps_aes_decrypt(peer, dec.data(), 50, enc.data(), n), 50);
    EXPECT_EQ(dec, src);
    kvps_aes_destroy_encryption_method(method);
    kvps_aes_destroy_encryption_method(peer);

    // The successful call left 32 here, so the full room is set again. The pointer still holds the
    // destroyed method and is reset for the null check below.
    keylen = 256;
    method = nullptr;
    EXPECT_EQ(kvps_aes_create_random_encryption_method("nosuch", key, &keylen, &method), 0);
    EXPECT_EQ(method, nullptr);
    EXPECT_EQ(kvps_aes_create_random_encryption_method("aes128", key, nullptr, &method), -1);
}

TEST(KvpsEncFrame, LayoutsOfEncryptedFrames) {
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    void* method = nullptr;
    ASSERT_EQ(kvps_aes_create_encryption_method("aes128", key, 16, &method), 0);
    kvps_method_providers none;
    // With no such folder to load from, entry 0 still serves the built-in methods. The providers
    // are declared before ref, which gets a pointer into them, and so outlive it.
    none.load("Z:\\no\\such\\folder");
    kvps_method_ref ref(&none.at(0), method);

    Bytes full = pattern(12);
    // The top bit of the first byte makes this a full frame with 4 clear bytes; without it, the
    // mini frame below keeps 2.
    full[0] = 0x80 | 0x12;
    Bytes mini = pattern(164);
    mini[0] = 0x12;
    // Only what follows the prefix is encrypted. The full frame has 12 - 4 = 8 such bytes, giving
    // 17, and 4 + 17 = 21. The mini frame has 164 - 2 = 162, giving 177, and 2 + 177 = 179.
    struct Row {
        const char* name;
        Bytes plain;
        int encrypted, prefix;
    } rows[] = {{"12-byte full frame", full, 21, 4}, {"mini frame of 4 + 160 bytes", mini, 179, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes enc(300), dec(300);
        int n = kvps_encrypt_frame(ref, r.plain.data(), int(r.plain.size()), enc.data(), int(enc.size()));
        ASSERT_EQ(n, r.encrypted);
        EXPECT_EQ(Bytes(enc.begin(), enc.begin() + r.prefix), Bytes(r.plain.begin(), r.plain.begin() + r.prefix));
        int m = kvps_decrypt_frame(ref, enc.data(), n, dec.data(), int(dec.size()));
        // This has to stop the test on a mismatch: a result of -1 would turn into a huge size in
        // the resize below.
        ASSERT_EQ(m, int(r.plain.size()));
        dec.resize(m);
        EXPECT_EQ(dec, r.plain);
        EXPECT_EQ(kvps_encrypt_frame(ref, r.plain.data(), int(r.plain.size()), enc.data(), n - 1), -1);
    }
    // A single byte is shorter than even the mini frame's prefix, so it is refused although the
    // output has room.
    Bytes one{0x05};
    Bytes out(10);
    EXPECT_EQ(kvps_encrypt_frame(ref, one.data(), 1, out.data(), 10), -1);
}

}  // namespace
