// Settings value cipher: RC4 with a 128-bit key from the MD5 hash of a pass phrase
// (Windows CryptoAPI), stored as base64 text on one line; and the store's encrypt and
// decrypt callbacks that use it with the installation's value pass phrase.
//
// The value pass phrase is read from "kvphone.ini" in the installation folder:
//
//     [cipher]
//     ValuePassPhrase=...
//
// A missing file, section or key, or an empty value, gives the default pass phrase.
// The phone controller and the account wizard read it before they bind the store, so
// values written by either one read in the other. It is never traced or logged.
#ifndef KVP_CIPHER_H
#define KVP_CIPHER_H

#include <windows.h>

#include <string>

#define KVP_CIPHER_INI_FILE "kvphone.ini"
#define KVP_CIPHER_INI_SECTION "cipher"
#define KVP_CIPHER_INI_KEY "ValuePassPhrase"
#define KVP_CIPHER_DEFAULT_PASS_PHRASE "5C2D9E71-B34F-4A08-8E6B-D17A20F39C54"

// Text cipher. Both return true with `out` holding the result, or false with `out`
// holding the error message. One CryptoAPI context and the key of the last pass phrase
// serve the process (acquired on first use); each call encrypts with its own copy of
// the key, so calls may run on several threads at once.
bool encrypt_text(const std::string& in, const std::string& pass_phrase, std::string& out);
bool decrypt_text(const std::string& in, const std::string& pass_phrase, std::string& out);
// Releases the context and the key; the next call acquires them again. Done by itself
// when the module unloads.
void release_cipher_keys();

// The value pass phrase that encrypt_setting and decrypt_setting use.
std::string value_pass_phrase();
// Sets it; an empty text sets the default.
void set_value_pass_phrase(const std::string& pass_phrase);
// Sets it from "kvphone.ini" in this folder; a trailing "\" or "/" is optional.
void load_value_pass_phrase(const std::string& folder);
// Sets it from "kvphone.ini" beside this module (NULL: the program).
void load_value_pass_phrase(HMODULE module);

// The store's callbacks (kvpx_set_encdec(encrypt_setting, decrypt_setting)). in_len <= 0
// means `in` is NUL-terminated. Without an output buffer (out NULL or out_size <= 0) they
// return the size the result needs with its NUL; with one they write at most
// out_size - 1 bytes and a NUL and return that count + 1. -1 for a NULL input or a
// failed cipher.
int WINAPI encrypt_setting(const char* in, int in_len, char* out, int out_size);
int WINAPI decrypt_setting(const char* in, int in_len, char* out, int out_size);

#endif
