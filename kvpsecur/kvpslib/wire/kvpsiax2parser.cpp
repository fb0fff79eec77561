/*
 * Reads information elements into a fixed record and writes frames into a buffer the caller
 * supplies. Reading clears the record, then walks the area element by element and hands each to a
 * store function chosen by id; the previous id is carried along so that split IE 80 data can be
 * joined. Writing moves one position forward through the buffer, header first if there is one. A
 * failed write marks the writer as failed for good, so a caller may check only the final length.
 */
#include "kvpsiax2parser.h"

#include <cstring>
#include <memory>

#include "kvpsdbg.h"

namespace {

// Does not check the field size. A length byte allows 255 characters plus the terminator, so a
// text field needs 256 bytes. A zero inside the data ends the text early for string functions.
void store_text(char* field, const unsigned char* data, int len) {
    memcpy(field, data, len);
    field[len] = 0;
}

void store_bytes(kvps_ie_bytes& field, const unsigned char* data, int len) {
    memcpy(field.data, data, len);
    field.len = len;
}

// A 2-byte element; logs the length error with its own text otherwise.
bool check_u16(const char* what_format, int len) {
    if (len == 2) return true;
    kvps_log(KVPS_LOG_ERROR, what_format, 2, len);
    return false;
}

// Pieces of IE 80 that follow each other form one datum; a later run starts anew.
bool store_encdata(kvps_ies* ies, bool joined, const unsigned char* data, int len) {
    if (!joined) ies->encdata_len = 0;
    // With a limit of 8192, 8160 bytes stored and 255 more give 8415 and are refused. The pieces
    // already joined stay in the record.
    if (ies->encdata_len + len > KVPS_ENCDATA_MAX) {
        kvps_log(KVPS_LOG_WARNING, "Information element data exceeds %d bytes\n", KVPS_ENCDATA_MAX);
        return false;
    }
    memcpy(ies->encdata + ies->encdata_len, data, len);
    ies->encdata_len += len;
    return true;
}

// Stores one element; false only for data that cannot be kept.
bool store_ie(kvps_ies* ies, int id, int prev_id, const unsigned char* data, int len) {
    // A number of the wrong length is logged and skipped but still returns true, so its field
    // stays as it was and the parse goes on.
    switch (id) {
    case IAX_IE_USERNAME: store_text(ies->username, data, len); break;
    case IAX_IE_CALLED_CONTEXT: store_text(ies->called_context, data, len); break;
    case IAX_IE_CAUSE: store_text(ies->cause, data, len); break;
    case IAX_IE_CAUSECODE:
        if (len == 1)
            ies->causecode = data[0];
        else
            kvps_log(KVPS_LOG_ERROR, "Expecting causecode to be single byte but was %d\n", len);
        break;
    case IAX_IE_ENC_VERSION:
        if (check_u16("Expecting version to be %d bytes long but was %d\n", len))
            ies->version = kvps_get16(data);
        break;
    case IAX_IE_ENC_PUBKEY: store_bytes(ies->pubkey, data, len); break;
    case IAX_IE_ENC_METHODS: store_text(ies->methods, data, len); break;
    case IAX_IE_ENC_METHOD: store_text(ies->method, data, len); break;
    case IAX_IE_ENC_KEY: store_bytes(ies->key, data, len); break;
    case IAX_IE_ENC_CALLNO:
        if (check_u16("Expecting callno to be %d bytes long but was %d\n", len))
            ies->callno = kvps_get16(data);
        break;
    case IAX_IE_ENC_MODE:
        if (check_u16("Expecting encryption mode to be %d bytes long but was %d\n", len))
            ies->mode = kvps_get16(data);
        break;
    case IAX_IE_ENC_RESERVED1: store_bytes(ies->reserved1, data, len); break;
    case IAX_IE_ENC_RESERVED2: store_bytes(ies->reserved2, data, len); break;
    case IAX_IE_ENC_RESERVED3: store_bytes(ies->reserved3, data, len); break;
    case IAX_IE_ENC_METHOD_RSA_ALT:
    case IAX_IE_ENC_METHOD_RSA: store_bytes(ies->method_rsa, data, len); break;
    case IAX_IE_ENCDATA: return store_encdata(ies, prev_id == IAX_IE_ENCDATA, data, len);
    default: break;
    }
    return true;
}

}  // namespace

int kvps_parse_ies(kvps_ies* ies, const unsigned char* data, int datalen) {
    memset(ies, 0, sizeof *ies);
    int prev_id = -1;
    // An element needs at least an id and a length byte, so a single byte left at the end is
    // ignored.
    while (datalen >= 2) {
        int id = data[0];
        int len = data[1];
        // Compares with what remains after those two bytes: with 5 left, a length of 3 fits and 4
        // does not. This must come before the store, which copies without looking at the end of
        // the area.
        if (len > datalen - 2) {
            kvps_log(KVPS_LOG_WARNING, "Information element length exceeds message size\n");
            return -1;
        }
        if (!store_ie(ies, id, prev_id, data + 2, len)) return -1;
        // Set for unknown and skipped elements too, so any other element between two IE 80 pieces
        // ends the run.
        prev_id = id;
        data += 2 + len;
        datalen -= 2 + len;
    }
    return 0;
}

const kvps_ies* kvps_parse_frame_ies(kvps_ies* ies, const unsigned char* frame, int len) {
    if (!ies || !frame || len < KVPS_FULL_HDR_LEN) return nullptr;
    int r = kvps_parse_ies(ies, frame + KVPS_FULL_HDR_LEN, len - KVPS_FULL_HDR_LEN);
    // On failure the record has already been overwritten and may hold the earlier elements; use
    // only the returned pointer.
    return r == 0 ? ies : nullptr;
}

bool kvps_check_held_frame(const unsigned char* frame, int len) {
    if (!frame || len < KVPS_FULL_HDR_LEN || !kvps_is_full_frame(frame)) return false;
    // The header is packed and only its one-byte fields are read here, so neither alignment nor
    // byte order matters.
    const ast_iax2_full_hdr* hdr = reinterpret_cast<const ast_iax2_full_hdr*>(frame);
    if (hdr->type != AST_FRAME_IAX) return false;
    if (hdr->csub != IAX_COMMAND_NEW && hdr->csub != IAX_COMMAND_REGREQ) return false;
    std::unique_ptr<kvps_ies> ies(new kvps_ies);
    return kvps_parse_frame_ies(ies.get(), frame, len) != nullptr;
}

kvps_frame_writer::kvps_frame_writer(unsigned char* buf, int size)
    : m_curptr(buf), m_endptr(buf + (size > 0 ? size : 0)), m_begin(buf), m_failed(!buf) {}

// Checks for room without moving the write position. The first refusal is remembered, so a later,
// smaller write fails as well and cannot leave a frame with a gap.
bool kvps_frame_writer::reserve(int len) {
    if (!m_failed && len >= 0 && len <= m_endptr - m_curptr) return true;
    m_failed = true;
    return false;
}

bool kvps_frame_writer::write_full_hdr(uint16_t scallno, uint16_t dcallno, uint32_t ts,
                                       uint8_t oseqno, uint8_t iseqno, uint8_t type, uint8_t csub) {
    if (m_curptr != m_begin) {
        // Control continues past the assertion, so the failure must also be set and returned here.
        KVPS_ASSERT(m_curptr == m_begin);
        m_failed = true;
        return false;
    }
    if (!reserve(KVPS_FULL_HDR_LEN)) return false;
    kvps_put16(m_curptr, scallno | IAX_FLAG_FULL);
    kvps_put16(m_curptr + 2, dcallno);
    kvps_put32(m_curptr + 4, ts);
    m_curptr[8] = oseqno;
    m_curptr[9] = iseqno;
    m_curptr[10] = type;
    m_curptr[11] = csub;
    m_curptr += KVPS_FULL_HDR_LEN;
    return true;
}

bool kvps_frame_writer::write_ie(uint8_t id, const void* data, int len) {
    // A null pointer is accepted only with length 0, which writes an element of just id and
    // length.
    if (len < 0 || len > KVPS_IE_MAX || (len > 0 && !data)) {
        m_failed = true;
        return false;
    }
    if (!reserve(2 + len)) return false;
    m_curptr[0] = id;
    m_curptr[1] = uint8_t(len);
    if (len > 0) memcpy(m_curptr + 2, data, len);
    m_curptr += 2 + len;
    return true;
}

bool kvps_frame_writer::write_ie_u16(uint8_t id, uint16_t value) {
    unsigned char data[2];
    kvps_put16(data, value);
    return write_ie(id, data, 2);
}

bool kvps_frame_writer::write_ie_long(uint8_t id, const void* data, int len) {
    if (len < 0) {
        m_failed = true;
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    // If a later piece does not fit, the earlier ones stay in the buffer, but the failed state
    // keeps the frame from being used. Length 0 writes nothing and reports the current state.
    for (; len > 0; p += KVPS_IE_MAX, len -= KVPS_IE_MAX) {
        if (!write_ie(id, p, len < KVPS_IE_MAX ? len : KVPS_IE_MAX)) return false;
    }
    return !m_failed;
}

int kvps_frame_writer::get_data_length() const {
    // 0 means nothing written yet; only -1 means failure.
    return m_failed ? -1 : int(m_curptr - m_begin);
}
