// Encrypted frames: the call numbers stay in the clear (bytes 0-3 of a full frame,
// 0-1 of a mini frame), the method's ciphertext of the rest follows.
#ifndef KVPSENCSESSION_H
#define KVPSENCSESSION_H

#include "kvpsenumem.h"
#include "kvpssessionmgr.h"

// Bytes that stay in the clear for this frame.
int kvps_plain_prefix_len(const unsigned char* frame);

// Encrypts a plain frame into dst; bytes written, or -1.
int kvps_encrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen);
// Decrypts an encrypted frame into dst; bytes written, or -1.
int kvps_decrypt_frame(const kvps_method_ref& method, const unsigned char* src, int srclen,
                       unsigned char* dst, int dstlen);

// Smallest decrypted frames handed on: a full header, a mini header.
const int KVPS_MIN_FULL_FRAME = 12;
const int KVPS_MIN_MINI_FRAME = 4;

// A session of a negotiated call: call numbers rewritten, the rest through its method.
class kvps_enc_session : public kvps_session {
public:
    kvps_enc_session(kvps_session_manager* manager, SOCKET s, uint16_t callno, const kvps_addr_rec& rec,
                     kvps_method_ref method);

    int net_send(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) override;
    int net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) override;

private:
    kvps_method_ref m_method;
};

// Hands its method to the one session it makes.
class kvps_enc_session_factory : public kvps_session_factory {
public:
    explicit kvps_enc_session_factory(kvps_method_ref method) : m_method(std::move(method)) {}
    kvps_session* create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                         const kvps_addr_rec& rec) override;

private:
    kvps_method_ref m_method;
};

#endif
