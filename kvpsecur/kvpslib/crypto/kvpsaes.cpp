/*
 * Encrypts and decrypts buffers with AES in ECB mode and offers this through C-style entry points
 * that work on an opaque method pointer. The create calls look the name up in kVariants, build a
 * kvps_aes_method with one schedule for each direction, and hand it to the caller, who keeps it
 * until the destroy call. The encrypt and decrypt calls turn the pointer back into the base class
 * and go through its virtual methods. Failures give -1, but an unknown name gives 0 and leaves the
 * method pointer untouched, so callers must set it to null beforehand.
 */
#include "kvpsaes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <new>

#include "kvpsdbg.h"

namespace {

const int kBlock = 16;

struct aes_variant {
    const char* name;
    const char* title;
    int keylen;
    const EVP_CIPHER* (*cipher)();
};

// Names and key lengths must both stay unique, because one lookup goes by name and the other by
// length alone.
const aes_variant kVariants[] = {
    {"aes128", "AES128", 16, EVP_aes_128_ecb},
    {"aes192", "AES192", 24, EVP_aes_192_ecb},
    {"aes256", "AES256", 32, EVP_aes_256_ecb},
};

const aes_variant* variant_of(const char* name) {
    for (const aes_variant& v : kVariants)
        if (strcmp(v.name, name) == 0) return &v;
    return nullptr;
}

const aes_variant* variant_of_keylen(int keylen) {
    for (const aes_variant& v : kVariants)
        if (v.keylen == keylen) return &v;
    return nullptr;
}

// A schedule for ECB block work without padding, so that the output is the bare blocks.
EVP_CIPHER_CTX* make_schedule(const EVP_CIPHER* cipher, const unsigned char* key, int enc) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // The enc argument is 1 for encryption and 0 for decryption. Freeing accepts null, so a failed
    // allocation can share the exit below.
    if (ctx && EVP_CipherInit_ex(ctx, cipher, nullptr, key, nullptr, enc) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1)
        return ctx;
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
}

// Whole blocks, in to out (the same buffer is allowed).
bool blocks(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, int len) {
    int outl = 0;
    // With padding off, OpenSSL holds back an incomplete block, so outl equals len only when len
    // is a multiple of 16. Zero length succeeds without a call.
    return len == 0 || (EVP_CipherUpdate(ctx, out, &outl, in, len) == 1 && outl == len);
}

void parameter_error() {
    kvps_log(KVPS_LOG_ERROR, "Failed to create encryption method - the parameter is incorrect.\n");
}

// Creates the method of this variant from a key of its length.
int create_method(const aes_variant& v, const unsigned char* key, int keylen, void** method) {
    if (keylen != v.keylen) return -1;
    kvps_aes_method* m = kvps_aes_method::create(key, keylen);
    if (!m) {
        kvps_log(KVPS_LOG_ERROR, "Failed to create AES128 encryption method.\n");
        return -1;
    }
    *method = static_cast<kvps_encryption_method*>(m);
    return 0;
}

// The pointer was converted to the base type before it became void*, so it has to be cast back to
// that same type.
kvps_encryption_method* method_of(void* method) { return static_cast<kvps_encryption_method*>(method); }

}  // namespace

kvps_aes_method* kvps_aes_method::create(const unsigned char* key, int keylen) {
    const aes_variant* v = variant_of_keylen(keylen);
    if (!v || !key) return nullptr;
    kvps_aes_method* m = new (std::nothrow) kvps_aes_method;
    if (!m) return nullptr;
    m->m_enc = make_schedule(v->cipher(), key, 1);
    m->m_dec = make_schedule(v->cipher(), key, 0);
    if (m->m_enc && m->m_dec) return m;
    // Both schedules are needed. The destructor frees whichever one was made.
    delete m;
    return nullptr;
}

// Freeing a cipher context wipes its key schedule.
kvps_aes_method::~kvps_aes_method() {
    EVP_CIPHER_CTX_free(m_enc);
    EVP_CIPHER_CTX_free(m_dec);
}

int kvps_aes_method::encrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) {
    if (!dst || srclen < 0 || (srclen > 0 && !src)) return -1;
    // The outer remainder turns a full 16 into 0. For 20 bytes of data n is 12 and the result is 1
    // + 12 + 20 = 33 bytes; for 32 bytes n is 0 and the result is also 33.
    int n = (kBlock - srclen % kBlock) % kBlock;
    if (1 + srclen + n > dstlen) return -1;
    // Laid out in place and encrypted in one pass: the filler, then the data.
    dst[0] = uint8_t(n);
    // The data moves before the filler is zeroed: when src is dst + 1, the zeros would otherwise
    // overwrite it.
    memmove(dst + 1 + n, src, srclen);
    memset(dst + 1, 0, n);
    if (!blocks(m_enc, dst + 1, dst + 1, srclen + n)) return -1;
    return 1 + srclen + n;
}

int kvps_aes_method::decrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) {
    if (!src || srclen < 1) return -1;
    int n = src[0], rest = srclen - 1;
    // Byte n travels unencrypted and must be 0 to 15. Filler without any block is refused too, as
    // the data length would come out negative.
    if (n >= kBlock || rest % kBlock != 0 || (n > 0 && rest == 0)) return -1;
    int out = rest - n;
    if (out > dstlen || (out > 0 && !dst)) return -1;
    if (n == 0) return blocks(m_dec, dst, src + 1, rest) ? out : -1;
    if (rest <= dstlen) {
        // Room for the filler too: one pass, then the filler is dropped.
        if (!blocks(m_dec, dst, src + 1, rest)) {
            OPENSSL_cleanse(dst, rest);
            return -1;
        }
        // With rest 32 and n 12, the 20 data bytes slide to the front and the 12 stale bytes
        // behind them are wiped.
        memmove(dst, dst + n, out);
        OPENSSL_cleanse(dst + out, n);
        return out;
    }
    // Here dst holds the data but not the filler, so the first block is decrypted aside. With n 12
    // and room for 20 bytes, 4 come from this block and 16 go straight to dst + 4.
    unsigned char first[kBlock];
    bool ok = blocks(m_dec, first, src + 1, kBlock);
    if (ok) memcpy(dst, first + n, kBlock - n);
    OPENSSL_cleanse(first, sizeof first);
    ok = ok && blocks(m_dec, dst + kBlock - n, src + 1 + kBlock, rest - kBlock);
    if (!ok) OPENSSL_cleanse(dst, out);
    return ok ? out : -1;
}

int KVPS_CALL kvps_aes_enum_methods(kvps_enum_callback cb, void* user) {
    if (!cb) return 0;
    for (const aes_variant& v : kVariants)
        if (cb(v.name, v.title, user) != 0) return 1;
    return 0;
}

int KVPS_CALL kvps_aes_create_encryption_method(const char* name, const unsigned char* key,
                                                int keylen, void** method) {
    if (!name || !key || !method) {
        parameter_error();
        return -1;
    }
    const aes_variant* v = variant_of(name);
    if (!v) return 0;
    return create_method(*v, key, keylen, method);
}

int KVPS_CALL kvps_aes_create_random_encryption_method(const char* name, unsigned char* key,
                                                       int* keylen, void** method) {
    if (!name || !key || !keylen || !method) {
        parameter_error();
        return -1;
    }
    const aes_variant* v = variant_of(name);
    if (!v) return 0;
    // On entry *keylen is the size of the key buffer; on success it becomes the key length. For
    // aes192 the buffer needs at least 24 bytes.
    if (*keylen < v->keylen) return -1;
    if (RAND_bytes(key, v->keylen) != 1) {
        kvps_log(KVPS_LOG_ERROR, "Failed to create AES128 encryption method.\n");
        OPENSSL_cleanse(key, v->keylen);
        return -1;
    }
    *keylen = v->keylen;
    int r = create_method(*v, key, v->keylen, method);
    // A key without a working method is wiped, so the caller cannot go on to use it.
    if (r != 0) OPENSSL_cleanse(key, v->keylen);
    return r;
}

int KVPS_CALL kvps_aes_destroy_encryption_method(void* method) {
    delete method_of(method);
    return 0;
}

int KVPS_CALL kvps_aes_encrypt(void* method, unsigned char* dst, int dstlen,
                               const unsigned char* src, int srclen) {
    return method ? method_of(method)->encrypt(dst, dstlen, src, srclen) : -1;
}

int KVPS_CALL kvps_aes_decrypt(void* method, unsigned char* dst, int dstlen,
                               const unsigned char* src, int srclen) {
    return method ? method_of(method)->decrypt(dst, dstlen, src, srclen) : -1;
}
