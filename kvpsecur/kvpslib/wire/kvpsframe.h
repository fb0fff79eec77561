// IAX2 on the wire as the proxy sees it: frame headers, subclasses, information
// elements of the encryption extension, encrypted frame layouts and cause codes.
// All multi-byte numbers are in network byte order.
#ifndef KVPSFRAME_H
#define KVPSFRAME_H

#include <cstdint>

#pragma pack(push, 1)
// Full frame header, 12 bytes; information elements or payload follow.
struct ast_iax2_full_hdr {
    uint16_t scallno;  // top bit set: full frame
    uint16_t dcallno;  // top bit: retransmission
    uint32_t ts;
    uint8_t oseqno;
    uint8_t iseqno;
    uint8_t type;
    uint8_t csub;
};
// Mini frame header, 4 bytes: call number (top bit clear) and a 16-bit timestamp.
struct ast_iax2_mini_hdr {
    uint16_t callno;
    uint16_t ts;
};
// Encrypted mini frame: the call number stays plain, the ciphertext follows.
struct kvps_iax2_mini_enc_hdr {
    uint16_t callno;
};
// Encrypted full frame: both call numbers stay plain, the ciphertext follows.
struct kvps_iax2_full_enc_hdr {
    uint16_t scallno;
    uint16_t dcallno;
};
#pragma pack(pop)
static_assert(sizeof(ast_iax2_full_hdr) == 12, "full header");
static_assert(sizeof(ast_iax2_mini_hdr) == 4, "mini header");
static_assert(sizeof(kvps_iax2_full_enc_hdr) == 4, "encrypted full header");
static_assert(sizeof(kvps_iax2_mini_enc_hdr) == 2, "encrypted mini header");

const uint16_t IAX_FLAG_FULL = 0x8000;
const uint16_t IAX_FLAG_RETRANS = 0x8000;
const uint16_t IAX_CALLNO_MASK = 0x7FFF;

const int KVPS_FULL_HDR_LEN = sizeof(ast_iax2_full_hdr);
const int KVPS_MINI_HDR_LEN = sizeof(ast_iax2_mini_hdr);
// Bytes of a frame that stay in the clear when it is encrypted.
const int KVPS_FULL_PLAIN_LEN = sizeof(kvps_iax2_full_enc_hdr);
const int KVPS_MINI_PLAIN_LEN = sizeof(kvps_iax2_mini_enc_hdr);

const uint8_t AST_FRAME_IAX = 6;

// Standard IAX2 control subclasses the proxy acts on.
enum {
    IAX_COMMAND_NEW = 1,
    IAX_COMMAND_ACK = 4,
    IAX_COMMAND_HANGUP = 5,
    IAX_COMMAND_REJECT = 6,
    IAX_COMMAND_ACCEPT = 7,
    IAX_COMMAND_AUTHREQ = 8,
    IAX_COMMAND_INVAL = 10,
    IAX_COMMAND_REGREQ = 13,
    IAX_COMMAND_REGAUTH = 14,
    IAX_COMMAND_REGACK = 15,
    IAX_COMMAND_REGREJ = 16,
    IAX_COMMAND_REGREL = 17,
    IAX_COMMAND_TXCNT = 23,
    IAX_COMMAND_TXACC = 24,
    IAX_COMMAND_TXREADY = 25,
    IAX_COMMAND_TXREL = 26,
    IAX_COMMAND_UNQUELCH = 29,
    IAX_COMMAND_POKE = 30,
    IAX_COMMAND_FWDOWNL = 36,
};

// Subclasses of the encryption extension. Later IAX2 revisions use 40 for call
// tokens: peers speak both, so tell them apart by their elements.
enum {
    SNEW = 40,
    SAUTHREQ = 41,
    SAUTHREP = 42,
    SACCEPT = 43,
    SREJECT = 44,
    SACK = 45,
    SVNAK = 46,
    SENCREP = 48,
};

// Information elements.
enum {
    IAX_IE_CALLED_CONTEXT = 5,
    IAX_IE_USERNAME = 6,
    IAX_IE_CAUSE = 22,
    IAX_IE_CAUSECODE = 42,
    IAX_IE_ENC_VERSION = 60,
    IAX_IE_ENC_PUBKEY = 61,
    IAX_IE_ENC_METHODS = 62,
    IAX_IE_ENC_METHOD = 63,
    IAX_IE_ENC_KEY = 64,
    IAX_IE_ENC_CALLNO = 65,
    IAX_IE_ENC_MODE = 66,
    IAX_IE_ENC_RESERVED1 = 67,
    IAX_IE_ENC_RESERVED2 = 68,
    IAX_IE_ENC_RESERVED3 = 69,
    IAX_IE_ENC_METHOD_RSA_ALT = 70,
    IAX_IE_ENC_METHOD_RSA = 71,
    IAX_IE_ENCDATA = 80,
};

// Largest data of one information element.
const int KVPS_IE_MAX = 255;
// Protocol version of the negotiation (IE 60).
const int KVPS_ENC_VERSION = 1;

// IE 66: what the calling client asks for.
enum {
    IAX_ENC_MODE_OFF = 0,
    IAX_ENC_MODE_PREFERRED = 1,
    IAX_ENC_MODE_REQUIRED = 2,
};

// Cause codes of SREJECT and of the refusals made for the host (IE 42), and their texts (IE 22).
enum {
    KVPS_CAUSE_UNSPECIFIED = 0,
    KVPS_CAUSE_NO_PEER_ENCRYPTION = 100,
    KVPS_CAUSE_NEGOTIATION_FAILED = 101,
    KVPS_CAUSE_ANSWER_FAILED = 103,
    KVPS_CAUSE_SETUP_FAILED = 105,
};
#define KVPS_TEXT_SESSION_FAILED "failed to established encryption session"
#define KVPS_TEXT_NO_PEER_ENCRYPTION "Peer don't support encryption channel"
#define KVPS_TEXT_ANSWER_METHOD "Failed to create encrypted method."
#define KVPS_TEXT_ANSWER_SESSION "Failed to create a new session."
#define KVPS_TEXT_SETUP_DECRYPT "Failed to decrypt IEs."
#define KVPS_TEXT_SETUP_METHOD "Failed to create encrypt method."
#define KVPS_TEXT_SETUP_SESSION "Failed to create new session."

// Frame buffers of the negotiation.
const int KVPS_FRAME_BUF = 4096;
const int KVPS_AUTHREP_BUF = 8192;

inline uint16_t kvps_get16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
inline void kvps_put16(unsigned char* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline uint32_t kvps_get32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void kvps_put32(unsigned char* p, uint32_t v) {
    kvps_put16(p, uint16_t(v >> 16));
    kvps_put16(p + 2, uint16_t(v));
}

// A datagram whose first 16-bit word has the top bit set is a full frame.
inline bool kvps_is_full_frame(const unsigned char* frame) {
    return (kvps_get16(frame) & IAX_FLAG_FULL) != 0;
}

#endif
