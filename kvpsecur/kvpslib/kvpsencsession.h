// Encrypted frames: the call numbers stay in the clear (bytes 0-3 of a full frame,
// 0-1 of a mini frame), the method's ciphertext of the rest follows.
#ifndef KVPSENCSESSION_H
#define KVPSENCSESSION_H

#include "kvpsenumem.h"

// Bytes that stay in the clear for this frame.
int kvps_plain_prefix_len(const unsigned char* frame);

// Encrypts a plain frame into dst; bytes written, or -1.
int kvps_encrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen);
// Decrypts an encrypted frame into dst; bytes written, or -1.
int kvps_decrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen);

#endif
