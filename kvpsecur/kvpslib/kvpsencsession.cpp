/*
 * Encrypts and decrypts single IAX2 frames with a method that the session owns. A short prefix
 * stays clear, because the session is looked up by the call numbers in it before anything is
 * decrypted. net_send() turns a clear frame into its network form and net_read() does the reverse,
 * both through transform().
 */
#include "kvpsencsession.h"

#include <cstring>

#include "kvpsdbg.h"
#include "kvpsframe.h"

namespace {

typedef int (kvps_method_ref::*cipher_op)(unsigned char*, int, const unsigned char*, int) const;

// The clear prefix copied, the rest through the method behind it.
int transform(const kvps_method_ref& method, cipher_op op, const unsigned char* src, int srclen,
              unsigned char* dst, int dstlen) {
    if (!src || !dst || srclen < KVPS_MINI_PLAIN_LEN) return -1;
    // The prefix length depends on the frame's first bytes, so the minimum is checked before; a
    // full frame may need more, hence the second check.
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

kvps_enc_session::kvps_enc_session(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                   const kvps_addr_rec& rec, kvps_method_ref method)
    : kvps_session(manager, s, callno, rec), m_method(std::move(method)) {}

int kvps_enc_session::net_send(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    KVPS_ASSERT(srclen >= KVPS_MINI_HDR_LEN);
    if (srclen < KVPS_MINI_HDR_LEN) return -1;
    bool full = kvps_is_full_frame(src);
    // The final state is taken from src, since type and subclass may no longer be readable in dst;
    // net_read() for the same reason looks at its decrypted dst.
    if (full) track_final(src, srclen, false);
    int n = kvps_encrypt_frame(m_method, src, srclen, dst, dstlen);
    if (n < 0) return -1;
    // Call numbers lie in the clear prefix, so they can be replaced after encryption without
    // disturbing the cipher text.
    put_callnos(src, dst);
    return n;
}

int kvps_enc_session::net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    int n = kvps_decrypt_frame(m_method, src, srclen, dst, dstlen);
    if (n < 0) return -1;
    // A crafted length byte can leave less than a header: such a frame goes no further.
    bool full = kvps_is_full_frame(dst);
    if (n < (full ? KVPS_MIN_FULL_FRAME : KVPS_MIN_MINI_FRAME)) {
        kvps_log(KVPS_LOG_WARNING, "session[%05d]: decrypted frame too short (%d bytes) dropped\n", m_callno, n);
        return -1;
    }
    if (full) track_final(dst, n, true);
    return n;
}

kvps_session* kvps_enc_session_factory::create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                               const kvps_addr_rec& rec) {
    // Creating a session moves the method out, so one factory serves one session and a second
    // create() ends here.
    if (!m_method.is_complete()) {
        kvps_log(KVPS_LOG_TRACE, "Invalid Encryption method\n");
        return nullptr;
    }
    return new kvps_enc_session(manager, s, callno, rec, std::move(m_method));
}
