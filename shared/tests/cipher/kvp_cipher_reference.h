// Independent computation of the settings value cipher for the tests: OpenSSL's MD5,
// RC4 and base64 in place of CryptoAPI.
#ifndef KVP_CIPHER_REFERENCE_H
#define KVP_CIPHER_REFERENCE_H

#include <string>

// Base64 (padded, one line) of RC4 keyed with the 16 bytes of MD5(pass_phrase).
std::string reference_encrypt(const std::string& plain, const std::string& pass_phrase);

// Base64 of the bytes, padded, on one line.
std::string reference_base64(const std::string& bytes);

// A text of `length` printable characters that differs with the seed.
std::string sample_text(size_t length, unsigned seed = 1);

#endif
