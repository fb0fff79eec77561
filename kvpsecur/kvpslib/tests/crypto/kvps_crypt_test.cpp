// RSA key pairs, the PKCS#1 DER form and chunked encryption.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "kvps_log_capture.h"
#include "kvpscrypt.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The values repeat only after 256 bytes, and neither 52 nor 180, the chunk sizes used here, is a
// multiple of that. Neighbouring chunks therefore differ, and a wrong order would be noticed.
Bytes pattern(int len) {
    Bytes out(len);
    for (int i = 0; i < len; ++i) out[i] = uint8_t(i * 13 + 1);
    return out;
}

// One pair per size for the whole program: key generation is slow.
kvps_crypt& pair_of(int bits) {
    // Slot 0 is for 512 bits and slot 1 for any other size, so a third size would get whatever
    // pair slot 1 already holds. The tests share these objects and must leave their keys
    // unchanged.
    static std::unique_ptr<kvps_crypt> pairs[2];
    std::unique_ptr<kvps_crypt>& p = pairs[bits == 512 ? 0 : 1];
    if (!p) {
        p.reset(new kvps_crypt);
        EXPECT_EQ(p->create_key_pair(bits), 0);
    }
    return *p;
}

// A null buffer asks for the length only; the second call then writes into a buffer of exactly
// that size.
Bytes export_of(kvps_crypt& c) {
    Bytes der(c.export_public_key(nullptr, 0));
    EXPECT_EQ(c.export_public_key(der.data(), int(der.size())), int(der.size()));
    return der;
}

// The peer's view: its public key read from our export.
std::unique_ptr<kvps_crypt> peer_of(kvps_crypt& c) {
    std::unique_ptr<kvps_crypt> peer(new kvps_crypt);
    Bytes der = export_of(c);
    EXPECT_EQ(peer->load_public_key(der.data(), int(der.size())), 0);
    return peer;
}

// Lengths are in bytes. encrypted is the number of chunks, rounded up, times the modulus size of
// bits / 8.
struct ChunkCase {
    int bits;
    int len;
    int encrypted;
};

TEST(KvpsCrypt, ChunkSizes) {
    // A chunk is 12 bytes smaller than the modulus: 64 - 12 = 52 for 512 bits, 192 - 12 = 180 for
    // 1536. So 52 bytes fit one block, 53 need two (128), and 1000 bytes at 1536 bits need six (6
    // * 192 = 1152). Empty input gives no block.
    const ChunkCase cases[] = {{512, 0, 0},      {512, 1, 64},     {512, 52, 64},   {512, 53, 128},
                               {512, 156, 192},  {1536, 180, 192}, {1536, 181, 384}, {1536, 1000, 1152}};
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.len << " bytes");
        kvps_crypt& own = pair_of(c.bits);
        EXPECT_EQ(own.chunk_size(), c.bits / 8 - 12);
        std::unique_ptr<kvps_crypt> peer = peer_of(own);
        Bytes plain = pattern(c.len), enc(c.encrypted + 8), dec(c.len + 200);
        ASSERT_EQ(peer->encrypt(plain.data(), c.len, enc.data(), int(enc.size())), c.encrypted);
        // The peer encrypts with the public half alone and only the own pair can read it. A wrong
        // length must end the test here, before dec is resized to match.
        ASSERT_EQ(own.decrypt(enc.data(), c.encrypted, dec.data(), int(dec.size())), c.len);
        dec.resize(c.len);
        EXPECT_EQ(dec, plain);
    }
}

TEST(KvpsCrypt, TooLongInputsAndShortBuffersAreRefused) {
    kvps_crypt& own = pair_of(512);
    std::unique_ptr<kvps_crypt> peer = peer_of(own);
    Bytes plain = pattern(400), buf(400);
    // 157 bytes need four blocks, one element holds three.
    EXPECT_EQ(peer->encrypt(plain.data(), 157, buf.data(), 255), -1);
    // 156 bytes are exactly three chunks of 52, hence 192 bytes of output; 191 is one too few.
    EXPECT_EQ(peer->encrypt(plain.data(), 156, buf.data(), 191), -1);
    ASSERT_EQ(peer->encrypt(plain.data(), 156, buf.data(), 192), 192);
    Bytes out(200);
    EXPECT_EQ(own.decrypt(buf.data(), 100, out.data(), 200), -1);  // not whole blocks
    EXPECT_EQ(own.decrypt(buf.data(), 192, out.data(), 155), -1);  // room for 156 needed
    EXPECT_EQ(own.decrypt(buf.data(), 192, out.data(), 156), 156);
}

TEST(KvpsCrypt, ExportSizes) {
    kvps_crypt& own = pair_of(512);
    // The 74 bytes are 2 for the SEQUENCE header, 67 for the modulus (2 of header, a leading zero,
    // 64 of value) and 5 for a three-byte exponent.
    EXPECT_EQ(own.export_public_key(nullptr, 0), 74);
    unsigned char small[10];
    EXPECT_EQ(own.export_public_key(small, sizeof small), -1);
    unsigned char exact[74];
    EXPECT_EQ(own.export_public_key(exact, sizeof exact), 74);
    EXPECT_EQ(exact[0], 0x30);  // a SEQUENCE of modulus and exponent
    EXPECT_LE(pair_of(1536).export_public_key(nullptr, 0), 255);
}

TEST(KvpsCrypt, LargestOwnKeyStillFitsOneElement) {
    kvps_crypt big;
    ASSERT_EQ(big.create_key_pair(KVPS_RSA_MAX_BITS), 0);
    // An element's length is a single byte, so 255 is the limit. A 1944-bit modulus just meets it:
    // 3 + 1 + 243 for the modulus, 5 for a three-byte exponent and 3 for the SEQUENCE header.
    EXPECT_LE(big.export_public_key(nullptr, 0), 255);
}

TEST(KvpsCrypt, OwnKeySizeOutsideTheRangeIsRefused) {
    KvpsLogCapture log;
    // 511 and 1945 lie just outside the accepted range, the others well outside it.
    for (int bits : {0, 384, 511, 1945, 4096}) {
        kvps_crypt c;
        EXPECT_EQ(c.create_key_pair(bits), -1) << bits;
        // A refused size leaves the holder empty.
        EXPECT_EQ(c.m_rsa, nullptr);
    }
    EXPECT_TRUE(log.has(3, "Failed to create RSA key pair\n"));
}

// Takes ownership of n and e: RSA_set0_key hands them to the RSA object and RSA_free releases
// them. Callers must pass fresh numbers, never ones that another key owns.
Bytes der_of(BIGNUM* n, BIGNUM* e) {
    RSA* rsa = RSA_new();
    RSA_set0_key(rsa, n, e, nullptr);
    Bytes der(i2d_RSAPublicKey(rsa, nullptr));
    // i2d_RSAPublicKey moves the pointer it is given past the written bytes, so it gets a copy and
    // not the vector's own.
    unsigned char* p = der.data();
    i2d_RSAPublicKey(rsa, &p);
    RSA_free(rsa);
    return der;
}

// The top bit is set, so the number has exactly the requested length. It need not be a product of
// two primes, as the rows using it are about size only.
BIGNUM* odd_random(int bits) {
    BIGNUM* n = BN_new();
    BN_rand(n, bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    return n;
}

BIGNUM* word(unsigned long w) {
    BIGNUM* b = BN_new();
    BN_set_word(b, w);
    return b;
}

TEST(KvpsCrypt, PeerKeyChecks) {
    Bytes good = export_of(pair_of(512));
    const BIGNUM* n512 = nullptr;
    // n512 still belongs to the shared pair, which is why the rows below pass BN_dup copies to
    // der_of.
    RSA_get0_key(pair_of(512).m_rsa, &n512, nullptr, nullptr);
    Bytes trailing = good;
    trailing.push_back(0);
    // The two exponent rows reuse the good 512-bit modulus, so only the exponent can cause their
    // refusal. 511 bits is one below the smallest accepted size, and the trailing byte shows that
    // the whole input must be used up.
    struct Row {
        const char* name;
        Bytes der;
        int result;
    } rows[] = {
        {"a 512-bit key", good, 0},
        {"a 1536-bit key", export_of(pair_of(1536)), 0},
        {"a 384-bit key", der_of(odd_random(384), word(65537)), -1},
        {"a 511-bit key", der_of(odd_random(511), word(65537)), -1},
        {"exponent 1", der_of(BN_dup(n512), word(1)), -1},
        {"an even exponent", der_of(BN_dup(n512), word(65536)), -1},
        {"text that is no DER", Bytes{'h', 'e', 'l', 'l', 'o'}, -1},
        {"DER cut short", Bytes(good.begin(), good.begin() + 40), -1},
        {"DER with a trailing byte", trailing, -1},
        {"nothing", Bytes{}, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new capture for each row, so a message logged for an earlier row cannot satisfy the
        // check.
        KvpsLogCapture log;
        kvps_crypt peer;
        EXPECT_EQ(peer.load_public_key(r.der.data(), int(r.der.size())), r.result);
        EXPECT_EQ(peer.m_rsa != nullptr, r.result == 0);
        if (r.result != 0) {
            EXPECT_TRUE(log.has(3, "Failed to create RSA public key\n"));
        }
    }
}

TEST(KvpsCrypt, KeyHolderTakesOneKey) {
    KvpsLogCapture log;
    kvps_crypt c;
    unsigned char buf[8];
    EXPECT_EQ(c.export_public_key(buf, 0), -1);
    EXPECT_TRUE(log.contains("expression: m_rsa != 0"));
    Bytes der = export_of(pair_of(512));
    ASSERT_EQ(c.load_public_key(der.data(), int(der.size())), 0);
    // A holder that has a key refuses another one instead of replacing it, even when the first is
    // only a peer's public key.
    EXPECT_EQ(c.create_key_pair(512), -1);
    EXPECT_TRUE(log.contains("expression: m_rsa == 0"));
}

TEST(KvpsCrypt, DecryptionChecksItsInput) {
    kvps_crypt& own = pair_of(512);
    std::unique_ptr<kvps_crypt> peer = peer_of(own);
    Bytes plain = pattern(60), enc(256), out(256, 0xEE);
    // 60 bytes are cut into 52 and 8, which gives two blocks of 64.
    ASSERT_EQ(peer->encrypt(plain.data(), 60, enc.data(), int(enc.size())), 128);

    KvpsLogCapture log;
    Bytes bad = enc;
    // Byte 100 lies in the second block (64 to 127), so the first one decrypts before the failure
    // is found.
    bad[100] ^= 0x40;  // the second block no longer decrypts
    EXPECT_EQ(own.decrypt(bad.data(), 128, out.data(), int(out.size())), -1);
    EXPECT_TRUE(log.contains("Failed to decrypt data - "));
    // out was filled with 0xEE, so zeros here mean that the plaintext was cleared and not merely
    // never written.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 52), Bytes(52, 0)) << "first chunk wiped";

    // Two short chunks: not how a sender cuts its data.
    Bytes twice(128);
    // Each block is valid by itself, but only the last may carry less than a full chunk. Here the
    // first holds 10 bytes instead of 52, and the whole input is refused.
    ASSERT_EQ(peer->encrypt(plain.data(), 10, twice.data(), 64), 64);
    ASSERT_EQ(peer->encrypt(plain.data(), 10, twice.data() + 64, 64), 64);
    EXPECT_EQ(own.decrypt(twice.data(), 128, out.data(), int(out.size())), -1);

    // A key without its private half cannot decrypt.
    EXPECT_EQ(peer->decrypt(enc.data(), 128, out.data(), int(out.size())), -1);
}

}  // namespace
