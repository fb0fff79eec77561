// The built-in provider: AES with 128, 192 and 256-bit keys in the proxy's block format
// (one byte n, then 16-byte blocks whose first holds n zero bytes ahead of the data).
#ifndef KVPSAES_H
#define KVPSAES_H

#include "kvpslib.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// Base of the built-in methods.
class kvps_encryption_method {
public:
    virtual ~kvps_encryption_method() {}
    virtual int encrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) = 0;
    virtual int decrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) = 0;
};

// One key: both schedules are made up front, so a frame costs block work only.
class kvps_aes_method : public kvps_encryption_method {
public:
    // nullptr when a schedule cannot be set up.
    static kvps_aes_method* create(const unsigned char* key, int keylen);
    ~kvps_aes_method() override;

    int encrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) override;
    int decrypt(unsigned char* dst, int dstlen, const unsigned char* src, int srclen) override;

private:
    kvps_aes_method() : m_enc(nullptr), m_dec(nullptr) {}
    EVP_CIPHER_CTX* m_enc;
    EVP_CIPHER_CTX* m_dec;
};

// Ciphertext bytes for m plaintext bytes.
inline int kvps_aes_cipher_len(int m) { return 1 + m + (16 - m % 16) % 16; }

// The six entry points of the built-in provider.
int KVPS_CALL kvps_aes_enum_methods(kvps_enum_callback cb, void* user);
int KVPS_CALL kvps_aes_create_encryption_method(const char* name, const unsigned char* key,
                                                int keylen, void** method);
int KVPS_CALL kvps_aes_create_random_encryption_method(const char* name, unsigned char* key,
                                                       int* keylen, void** method);
int KVPS_CALL kvps_aes_destroy_encryption_method(void* method);
int KVPS_CALL kvps_aes_encrypt(void* method, unsigned char* dst, int dstlen,
                               const unsigned char* src, int srclen);
int KVPS_CALL kvps_aes_decrypt(void* method, unsigned char* dst, int dstlen,
                               const unsigned char* src, int srclen);

#endif
