// Uses the RSA calls of libcrypto directly: the wire carries the PKCS#1 key form.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "kvpscrypt.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <cstring>
#include <vector>

#include "kvpsdbg.h"

namespace {

const unsigned long kPublicExponent = RSA_F4;

// A key we can encrypt to without giving the plaintext away.
bool usable_public_key(const RSA* rsa) {
    const BIGNUM *n = nullptr, *e = nullptr;
    RSA_get0_key(rsa, &n, &e, nullptr);
    if (!n || !e || RSA_bits(rsa) < KVPS_RSA_MIN_BITS) return false;
    // An RSA modulus is a product of odd primes, an even exponent has no matching private one, and
    // exponent 1 would leave the padded plaintext as it is.
    return BN_is_odd(n) && BN_is_odd(e) && !BN_is_one(e);
}

int padding_mode() {
#ifdef RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING
    // Newer libcrypto answers bad padding with random bytes unless told otherwise.
    return RSA_PKCS1_NO_IMPLICIT_REJECT_PADDING;
#else
    return RSA_PKCS1_PADDING;
#endif
}

// Rounds up. With a 1536-bit key a block is 192 bytes and a chunk 180, so 200 bytes of data need
// two blocks, or 384 bytes of output. Zero length needs none.
int blocks_for(int len, int block) { return (len + block - 1) / block; }

}  // namespace

kvps_crypt::kvps_crypt() : m_rsa(nullptr) {}

kvps_crypt::~kvps_crypt() { RSA_free(m_rsa); }

int kvps_crypt::key_size() const { return m_rsa ? RSA_size(m_rsa) : 0; }

// Negative while no key is held, so encrypt() and decrypt() check m_rsa before they divide by it.
// The reserve of 12 covers the 11 bytes that PKCS#1 v1.5 padding needs at least.
int kvps_crypt::chunk_size() const { return key_size() - KVPS_RSA_CHUNK_RESERVE; }

int kvps_crypt::create_key_pair(int bits) {
    KVPS_ASSERT(m_rsa == 0);
    // An object takes one key in its life. A second is refused rather than replacing the first.
    if (m_rsa) return -1;
    RSA* rsa = RSA_new();
    BIGNUM* e = BN_new();
    bool ok = rsa && e && bits >= KVPS_RSA_MIN_BITS && bits <= KVPS_RSA_MAX_BITS &&
              BN_set_word(e, kPublicExponent) == 1 &&
              RSA_generate_key_ex(rsa, bits, e, nullptr) == 1;
    // Key generation keeps its own copy of the exponent, so this one is freed on both paths.
    BN_free(e);
    if (!ok) {
        RSA_free(rsa);
        kvps_log(KVPS_LOG_ERROR, "Failed to create RSA key pair\n");
        return -1;
    }
    m_rsa = rsa;
    return 0;
}

int kvps_crypt::load_public_key(const unsigned char* der, int len) {
    KVPS_ASSERT(m_rsa == 0);
    if (m_rsa) return -1;
    const unsigned char* p = der;
    RSA* rsa = der && len > 0 ? d2i_RSAPublicKey(nullptr, &p, len) : nullptr;
    // The parser moves p past what it has read, so this comparison refuses a key with extra bytes
    // behind it.
    if (!rsa || p != der + len || !usable_public_key(rsa)) {
        RSA_free(rsa);
        kvps_log(KVPS_LOG_ERROR, "Failed to create RSA public key\n");
        return -1;
    }
    m_rsa = rsa;
    return 0;
}

int kvps_crypt::export_public_key(unsigned char* buf, int size) {
    KVPS_ASSERT(m_rsa != 0);
    if (!m_rsa) return -1;
    int len = i2d_RSAPublicKey(m_rsa, nullptr);
    if (len <= 0) return -1;
    if (size == 0) return len;
    if (!buf || size < len) return -1;
    // i2d_RSAPublicKey advances the pointer it is given, hence the copy.
    unsigned char* p = buf;
    return i2d_RSAPublicKey(m_rsa, &p);
}

int kvps_crypt::encrypt(const unsigned char* data, int len, unsigned char* out, int outsize) {
    KVPS_ASSERT(m_rsa != 0);
    if (!m_rsa || len < 0 || (len > 0 && !data)) return -1;
    const int k = key_size(), c = chunk_size();
    // The whole output size is checked before the first block is written.
    if (k * blocks_for(len, c) > outsize || (len > 0 && !out)) return -1;
    int written = 0;
    for (int pos = 0; pos < len; pos += c) {
        int chunk = len - pos < c ? len - pos : c;
        // ERR_get_error returns the oldest queued error, so leftovers from earlier calls are
        // dropped first.
        ERR_clear_error();
        if (RSA_public_encrypt(chunk, data + pos, out + written, m_rsa, RSA_PKCS1_PADDING) != k) {
            kvps_log(KVPS_LOG_ERROR, "Failed to encrypt data - %d\n", int(ERR_get_error()));
            OPENSSL_cleanse(out, written);
            return -1;
        }
        written += k;
    }
    return written;
}

int kvps_crypt::decrypt(const unsigned char* data, int len, unsigned char* out, int outsize) {
    KVPS_ASSERT(m_rsa != 0);
    if (!m_rsa || len < 0 || (len > 0 && !data)) return -1;
    const int k = key_size(), c = chunk_size();
    // Each block needs room for a full chunk, even the last: two blocks of a 1536-bit key need 360
    // bytes of room although they may carry only 200.
    if (len % k != 0 || c * (len / k) > outsize || (len > 0 && !out)) return -1;
    std::vector<unsigned char> block(k);
    int written = 0;
    for (int pos = 0; pos < len; pos += k) {
        ERR_clear_error();
        int n = RSA_private_decrypt(k, data + pos, block.data(), m_rsa, padding_mode());
        bool last = pos + k == len;
        // The sender cuts whole chunks; anything else is not ours.
        if (n < 0 || n > c || (!last && n != c) || n == 0) {
            unsigned long err = n < 0 ? ERR_get_error() : 0;
            kvps_log(KVPS_LOG_ERROR, "Failed to decrypt data - %d\n", int(err));
            OPENSSL_cleanse(block.data(), k);
            // Blocks decrypted before the bad one are wiped as well, so no partial plaintext is
            // left.
            OPENSSL_cleanse(out, written);
            return -1;
        }
        memcpy(out + written, block.data(), n);
        written += n;
    }
    OPENSSL_cleanse(block.data(), k);
    return written;
}
