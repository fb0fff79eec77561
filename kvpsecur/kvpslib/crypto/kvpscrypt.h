// RSA key holder of the negotiation: key pairs, PKCS#1 DER public keys on the wire
// and chunked PKCS#1 v1.5 encryption.
#ifndef KVPSCRYPT_H
#define KVPSCRYPT_H

typedef struct rsa_st RSA;

// Sizes of our own key pairs (the "rsa_bits" setting) and the smallest peer key taken.
const int KVPS_RSA_MIN_BITS = 512;
const int KVPS_RSA_MAX_BITS = 1944;  // its DER still fits one element
const int KVPS_RSA_DEFAULT_BITS = 1536;
// A plaintext chunk is the key size less this.
const int KVPS_RSA_CHUNK_RESERVE = 12;

class kvps_crypt {
public:
    kvps_crypt();
    ~kvps_crypt();
    kvps_crypt(const kvps_crypt&) = delete;
    kvps_crypt& operator=(const kvps_crypt&) = delete;

    // A fresh pair with exponent 65537. 0, or -1.
    int create_key_pair(int bits);
    // A peer's key from its PKCS#1 DER; refused unless the whole text parses into a
    // key of at least KVPS_RSA_MIN_BITS with a usable exponent. 0, or -1.
    int load_public_key(const unsigned char* der, int len);
    // Size 0: the DER length; else the DER into buf when it fits (its length), or -1.
    int export_public_key(unsigned char* buf, int size);

    // With the public key: chunks of key size - 12 bytes, one key-size block each.
    int encrypt(const unsigned char* data, int len, unsigned char* out, int outsize);
    // With the private key; every chunk but the last must be whole. Bytes written or -1;
    // nothing stays in out on failure.
    int decrypt(const unsigned char* data, int len, unsigned char* out, int outsize);

    // Bytes of one encrypted block (0 without a key) and of one plaintext chunk.
    int key_size() const;
    int chunk_size() const;

    RSA* m_rsa;
};

#endif
