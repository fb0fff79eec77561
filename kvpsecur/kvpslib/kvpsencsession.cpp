#include "kvpsencsession.h"

#include <cstring>

#include "kvpsframe.h"

namespace {

typedef int (kvps_method_ref::*cipher_op)(unsigned char*, int, const unsigned char*, int) const;

// The clear prefix copied, the rest through the method behind it.
int transform(const kvps_method_ref& method, cipher_op op, const unsigned char* src, int srclen,
              unsigned char* dst, int dstlen) {
    if (!src || !dst || srclen < KVPS_MINI_PLAIN_LEN) return -1;
    int prefix = kvps_plain_prefix_len(src);
    if (srclen < prefix || dstlen < prefix) return -1;
    int n = (method.*op)(dst + prefix, dstlen - prefix, src + prefix, srclen - prefix);
    if (n < 0) return -1;
    memcpy(dst, src, prefix);
    return prefix + n;
}

}  // namespace

int kvps_plain_prefix_len(const unsigned char* frame) {
    return kvps_is_full_frame(frame) ? KVPS_FULL_PLAIN_LEN : KVPS_MINI_PLAIN_LEN;
}

int kvps_encrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen) {
    return transform(method, &kvps_method_ref::encrypt, src, srclen, dst, dstlen);
}

int kvps_decrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen) {
    return transform(method, &kvps_method_ref::decrypt, src, srclen, dst, dstlen);
}
