/*
 * Gives the cipher tests expected values that do not depend on the code under test:
 * reference_encrypt hashes the phrase, runs RC4 over the text and passes the result to
 * reference_base64, while sample_text supplies repeatable input.
 */
#include "kvp_cipher_reference.h"

#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/rc4.h>

#include <vector>

std::string reference_base64(const std::string& bytes) {
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends
    // but does not count.
    std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), n);
}

std::string reference_encrypt(const std::string& plain, const std::string& pass_phrase) {
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(pass_phrase.data()), pass_phrase.size(), digest);
    RC4_KEY key;
    RC4_set_key(&key, sizeof digest, digest);
    std::string cipher(plain.size(), '\0');
    RC4(&key, plain.size(), reinterpret_cast<const unsigned char*>(plain.data()),
        reinterpret_cast<unsigned char*>(&cipher[0]));
    return reference_base64(cipher);
}

std::string sample_text(size_t length, unsigned seed) {
    std::string text(length, ' ');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        // 32 plus 0 to 94 stays within 32 to 126, so no sample contains a NUL.
        c = static_cast<char>(' ' + (state >> 16) % 95);
    }
    return text;
}
