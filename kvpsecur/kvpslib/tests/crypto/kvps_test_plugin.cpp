// A test-only method plug-in. "kvtest" XORs the data with its key; its random key
// is fixed (bytes 0 to 15) so that captured frames can be decrypted offline.
// Built with KVPS_TEST_PLUGIN_EXTRA it also offers "aes128" (already a built-in name),
// "kvtestb", and "kvbad", whose results and keys overrun the caller's buffers.
#include <cstring>
#include <new>

#include "kvpslib.h"

namespace {

// Implements a small method plug-in whose ciphers are all the same repeating-key XOR. A host lists
// the names, creates a method by name with a given or a fixed key, passes the returned pointer to
// encrypt and decrypt, and finally hands it to destroy, which frees it. The pointer owns a private
// copy of the key, so the caller's key buffer may go away after creation. No state is shared
// between methods.
struct xor_method {
    unsigned char key[64];
    // Always 1 to 64 once make has succeeded; apply divides by it, so 0 must never get in.
    int keylen;
    bool overrun;
};

struct listed {
    const char* name;
    const char* title;
};

const listed kMethods[] = {
#ifdef KVPS_TEST_PLUGIN_EXTRA
    {"aes128", "Plug-in AES128"},
    {"kvtestb", "KVTESTB"},
    {"kvbad", "KVBAD"},
#else
    {"kvtest", "KVTEST"},
#endif
};

bool offered(const char* name) {
    for (const listed& m : kMethods)
        if (strcmp(m.name, name) == 0) return true;
    return false;
}

// Both create functions end here. The key length is checked before anything is allocated, and
// *method is written only on success.
int make(const char* name, const unsigned char* key, int keylen, void** method) {
    if (keylen < 1 || keylen > int(sizeof(xor_method::key))) return -1;
    // The nothrow form gives null when memory runs out, so no exception leaves through the C
    // interface.
    xor_method* m = new (std::nothrow) xor_method();
    if (!m) return -1;
    memcpy(m->key, key, keylen);
    m->keylen = keylen;
    m->overrun = strcmp(name, "kvbad") == 0;
    *method = m;
    return 0;
}

// XOR is its own inverse, so this serves both directions. With a 16-byte key, byte 16 of the data
// meets key byte 0 again.
int apply(void* method, unsigned char* dst, int dstlen, const unsigned char* src, int srclen) {
    xor_method* m = static_cast<xor_method*>(method);
    if (!m || srclen < 0 || srclen > dstlen) return -1;
    for (int i = 0; i < srclen; ++i) dst[i] = src[i] ^ m->key[i % m->keylen];
    // The overrun is only claimed: srclen bytes are written, but the result is one more than the
    // buffer holds.
    return m->overrun ? dstlen + 1 : srclen;
}

}  // namespace

extern "C" {

int KVPS_CALL kvps_enum_methods(kvps_enum_callback cb, void* user) {
    if (!cb) return 0;
    for (const listed& m : kMethods)
        if (cb(m.name, m.title, user) != 0) return 1;
    return 0;
}

int KVPS_CALL kvps_create_encryption_method(const char* name, const unsigned char* key, int keylen,
                                            void** method) {
    if (!name || !key || !method) return -1;
    // An unknown name gives 0 with *method untouched, so 0 alone doesn't mean that a method
    // exists.
    if (!offered(name)) return 0;
    return make(name, key, keylen, method);
}

int KVPS_CALL kvps_create_random_encryption_method(const char* name, unsigned char* key, int* keylen,
                                                   void** method) {
    if (!name || !key || !keylen || !method) return -1;
    if (!offered(name)) return 0;
    const int fixed = 16;
    // *keylen is the room in key on entry, and nothing is written when 16 bytes don't fit.
    if (*keylen < fixed) return -1;
    for (int i = 0; i < fixed; ++i) key[i] = (unsigned char)i;
    // The method gets the real 16 bytes even for "kvbad"; only the length reported afterwards is
    // 200.
    int r = make(name, key, fixed, method);
    *keylen = strcmp(name, "kvbad") == 0 ? 200 : fixed;
    return r;
}

int KVPS_CALL kvps_destroy_encryption_method(void* method) {
    delete static_cast<xor_method*>(method);
    return 0;
}

int KVPS_CALL kvps_encrypt(void* method, unsigned char* dst, int dstlen, const unsigned char* src,
                           int srclen) {
    return apply(method, dst, dstlen, src, srclen);
}

int KVPS_CALL kvps_decrypt(void* method, unsigned char* dst, int dstlen, const unsigned char* src,
                           int srclen) {
    return apply(method, dst, dstlen, src, srclen);
}
}
