// Base64 text of binary data: the stored form of the settings value cipher.
#ifndef KVP_BASE64_H
#define KVP_BASE64_H

enum {
    KVP_BASE64_NOPAD = 1,   // no "=" padding after a short final group
    KVP_BASE64_NOCRLF = 2,  // one line: no CR LF after every 76 characters
};

// Output size that base64_encode needs for `length` bytes with these flags. With
// KVP_BASE64_NOCRLF and padding it is exactly 4 * ceil(length / 3); otherwise it may
// exceed what is written. 0 for a negative length or one whose text would not fit an int.
int base64_encoded_len(int length, unsigned flags);

// Encodes `length` bytes into `out`, whose size *out_len must be at least
// base64_encoded_len(length, flags). On success *out_len is the number of characters
// written; no terminator is written. False for NULL pointers, a negative length or a
// buffer that is too small (nothing is written then).
bool base64_encode(const unsigned char* data, int length, char* out, int* out_len,
                   unsigned flags);

// Decodes `text_len` characters; characters outside the alphabet ("=", line breaks,
// blanks, junk) are skipped. *out_len is the buffer size on entry and the number of
// bytes the whole text decodes to on return. Bytes that do not fit are not written and
// the result is false; a NULL `out` only counts. False also for a NULL text or out_len.
bool base64_decode(const char* text, int text_len, unsigned char* out, int* out_len);

#endif
