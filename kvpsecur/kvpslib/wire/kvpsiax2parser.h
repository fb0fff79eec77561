// The information-element parser and the writer of the frames the proxy makes.
#ifndef KVPSIAX2PARSER_H
#define KVPSIAX2PARSER_H

#include <cstdint>

#include "kvpsframe.h"

// Bytes of one element that the record keeps.
struct kvps_ie_bytes {
    unsigned char data[KVPS_IE_MAX];
    int len;
};

// Room for the data of consecutive IE 80 pieces, joined.
const int KVPS_ENCDATA_MAX = 8192;

// What the parser found; cleared before each parse. Texts end with a NUL.
struct kvps_ies {
    char username[KVPS_IE_MAX + 1];
    char called_context[KVPS_IE_MAX + 1];
    char cause[KVPS_IE_MAX + 1];
    uint8_t causecode;
    int version;
    kvps_ie_bytes pubkey;
    char methods[KVPS_IE_MAX + 1];
    char method[KVPS_IE_MAX + 1];
    kvps_ie_bytes key;
    uint16_t callno;
    uint16_t mode;
    kvps_ie_bytes reserved1;
    kvps_ie_bytes reserved2;
    kvps_ie_bytes reserved3;
    kvps_ie_bytes method_rsa;  // IE 70 or 71, the later one wins
    unsigned char encdata[KVPS_ENCDATA_MAX];
    int encdata_len;
};

// Parses the element area behind a full header. 0, or -1 when an element claims more
// bytes than remain (what came before it stays in the record) or the joined IE 80
// data overflows; after -1 the record must not be acted on.
int kvps_parse_ies(kvps_ies* ies, const unsigned char* data, int datalen);

// The elements of a whole full frame, or nullptr when the frame is shorter than its
// header or its elements do not parse: handlers get a record only through this.
const kvps_ies* kvps_parse_frame_ies(kvps_ies* ies, const unsigned char* frame, int len);

// True for a full control frame NEW or REGREQ whose elements parse: what a
// negotiation may hand to its host after decrypting it.
bool kvps_check_held_frame(const unsigned char* frame, int len);

// Writes a frame into a caller's buffer; a write that does not fit fails the whole frame.
class kvps_frame_writer {
public:
    kvps_frame_writer(unsigned char* buf, int size);

    // Only on an empty writer; forces the full-frame bit on in the source call number.
    bool write_full_hdr(uint16_t scallno, uint16_t dcallno, uint32_t ts, uint8_t oseqno,
                        uint8_t iseqno, uint8_t type, uint8_t csub);
    bool write_ie(uint8_t id, const void* data, int len);
    bool write_ie_u16(uint8_t id, uint16_t value);
    // Elements of 255 bytes with this id, then one with the rest (none when nothing is left).
    bool write_ie_long(uint8_t id, const void* data, int len);

    // Bytes written, -1 once a write has failed.
    int get_data_length() const;

    unsigned char* m_curptr;
    unsigned char* m_endptr;

private:
    bool reserve(int len);

    unsigned char* m_begin;
    bool m_failed;
};

#endif
