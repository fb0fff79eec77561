/*
 * Carries frames across one call leg: the call numbers are replaced by this leg's own, and final
 * frames are noted on the way. For negotiated dialogues it also keeps the sequence counters,
 * answers out-of-order frames itself and passes the rest on. Frames it originates go through
 * send_reliable(), which numbers them and gives them to the manager's queue; sequence() later
 * takes them out of that queue as the peer's iseqno advances. SACK and SVNAK bypass the queue and
 * use up no sequence number.
 */
#include "kvpssession.h"

#include <cstdio>
#include <cstring>

#include "kvpsdbg.h"
#include "kvpsframe.h"
#include "kvpsiax2parser.h"
#include "kvpssessionmgr.h"

namespace {

bool is_control(const unsigned char* frame, int len, std::initializer_list<int> subclasses) {
    // The length is tested first because the type and subclass are read from bytes 10 and 11.
    if (len < KVPS_FULL_HDR_LEN || !kvps_is_full_frame(frame) || frame[10] != AST_FRAME_IAX) return false;
    for (int s : subclasses)
        if (frame[11] == s) return true;
    return false;
}

}  // namespace

kvps_addr_rec kvps_make_addr_rec(const sockaddr_in* addr, uint16_t peer_callno) {
    kvps_addr_rec rec;
    // With no address the whole record stays zero, family included, which is the form that stands
    // for the host.
    memset(&rec, 0, sizeof rec);
    if (addr) {
        rec.addr.sin_family = AF_INET;
        rec.addr.sin_addr = addr->sin_addr;
        rec.addr.sin_port = addr->sin_port;
    }
    rec.peer_callno = peer_callno;
    return rec;
}

bool kvps_addr_is_none(const sockaddr_in& addr) {
    return addr.sin_addr.s_addr == 0 && addr.sin_port == 0;
}

std::string kvps_addr_text(const sockaddr_in& addr) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
    char text[16];
    snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

bool kvps_is_final_frame(const unsigned char* frame, int len) {
    return is_control(frame, len, {IAX_COMMAND_HANGUP, IAX_COMMAND_REJECT, IAX_COMMAND_INVAL,
                                   IAX_COMMAND_REGACK, IAX_COMMAND_REGREJ, SACCEPT, SREJECT});
}

kvps_session::kvps_session(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                           const kvps_addr_rec& rec)
    : m_manager(manager), m_socket(s), m_callno(callno), m_transit_callno(0), m_has_time_base(false),
      m_time_base{0, 0}, m_peer_addr(rec.addr), m_peer_callno(rec.peer_callno), m_next_oseqno(0),
      m_last_acked(0), m_expected(0), m_oseqno_final(-1), m_final(false), m_final_acked(false) {}

kvps_session::~kvps_session() {}

void kvps_session::release() {
    // Queued records carry only the call number, so they must go before the number can serve
    // another session. The object is gone when this method returns.
    if (m_manager) m_manager->queue().drop_session(m_callno);
    delete this;
}

void kvps_session::set_peer_callno(uint16_t callno) {
    uint16_t old = m_peer_callno;
    m_peer_callno = callno;
    // The index entry is filed under the old number, so that number is passed along; the session
    // itself already holds the new one.
    if (m_manager && old != callno) m_manager->rekey(this, old, callno);
}

uint32_t kvps_session::timestamp() {
    if (!m_has_time_base) {
        m_time_base = kvps_now();
        m_has_time_base = true;
        return 0;
    }
    long ms = kvps_elapsed(m_time_base);
    // A clock that has stepped back gives 0 instead of a huge unsigned value.
    return ms > 0 ? uint32_t(ms) : 0;
}

bool kvps_session::matches(const sockaddr_in* addr, uint16_t c) const {
    if (m_peer_callno != c) return false;
    if (!addr) return kvps_addr_is_none(m_peer_addr);
    return addr->sin_addr.s_addr == m_peer_addr.sin_addr.s_addr && addr->sin_port == m_peer_addr.sin_port;
}

void kvps_session::put_callnos(const unsigned char* src, unsigned char* dst) const {
    if (kvps_is_full_frame(src)) {
        kvps_put16(dst, uint16_t(m_callno | IAX_FLAG_FULL));
        // Only the retransmission flag survives from the source's second word. It is read before
        // the word is written, so src and dst may be the same buffer.
        kvps_put16(dst + 2, uint16_t((m_peer_callno & IAX_CALLNO_MASK) | (kvps_get16(src + 2) & IAX_FLAG_RETRANS)));
    } else {
        kvps_put16(dst, m_callno);
    }
}

// Returns -1 for a frame shorter than a mini header and 0 when dst is too small; otherwise the
// length is unchanged.
int kvps_session::rewrite(const unsigned char* src, int srclen, unsigned char* dst, int dstlen,
                          bool received, const char* where) {
    KVPS_ASSERT(srclen >= KVPS_MINI_HDR_LEN);
    if (srclen < KVPS_MINI_HDR_LEN) return -1;
    if (dstlen < srclen) {
        kvps_log(KVPS_LOG_ERROR, "kvps_session::%s: destination buffer too small (%d - %d)\n", where, srclen,
                 dstlen);
        return 0;
    }
    if (dst != src) memcpy(dst, src, srclen);
    put_callnos(src, dst);
    if (kvps_is_full_frame(src)) track_final(dst, srclen, received);
    return srclen;
}

int kvps_session::net_send(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    return rewrite(src, srclen, dst, dstlen, false, "net_send");
}

int kvps_session::net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    return rewrite(src, srclen, dst, dstlen, true, "net_read");
}

void kvps_session::track_final(const unsigned char* frame, int len, bool received) {
    if (len < KVPS_FULL_HDR_LEN) return;
    if (!m_final) {
        if (!kvps_is_final_frame(frame, len)) return;
        kvps_log(KVPS_LOG_TRACE, received ? "session[%05d]: received final frame\n" : "session[%05d]: send final frame\n",
                 m_callno);
        m_final = true;
        m_oseqno_final = frame[8];
        // A final frame from the peer needs no further acknowledgement, while one sent from here
        // waits for a later full frame. If it went out with oseqno 7, a frame with iseqno 7 leaves
        // it open and one with 8 settles it.
        m_final_acked = received;
        return;
    }
    if (m_final_acked) return;
    m_final_acked = uint8_t(m_oseqno_final) < frame[9];
    kvps_log(KVPS_LOG_TRACE, "session[%05d]: ack final frame (%d - %d)\n", m_callno, m_oseqno_final, frame[9]);
}

void kvps_session::set_expected(uint8_t e) {
    m_expected = e;
    // Frames waiting for a resend must report the current counter, so the queue is told of each
    // change.
    if (m_manager) m_manager->queue().refresh_iseqno(m_callno, e);
}

// Works in two steps: the frame's oseqno is checked against the expected counter, then its iseqno
// releases queued frames. With 5 expected, an ordinary frame numbered 5 moves the counter to 6 and
// continues; 7 is answered with SVNAK and 3 with SACK, and both are consumed without touching the
// queue.
kvps_seq_result kvps_session::sequence(const unsigned char* frame, int len) {
    if (len < KVPS_FULL_HDR_LEN) return KVPS_SEQ_CONSUMED;
    uint8_t o = frame[8], i = frame[9];
    bool control = frame[10] == AST_FRAME_IAX;
    int sub = frame[11];
    auto one_of = [&](std::initializer_list<int> subs) {
        if (!control) return false;
        for (int s : subs)
            if (sub == s) return true;
        return false;
    };
    bool special = one_of({IAX_COMMAND_TXCNT, IAX_COMMAND_TXACC, IAX_COMMAND_TXREADY, IAX_COMMAND_TXREL,
                           IAX_COMMAND_UNQUELCH});
    if (o == m_expected || (m_expected == 0 && special)) {
        // These subclasses do not use up a number of the peer's sequence, so the counter stays
        // where it is.
        if (!one_of({IAX_COMMAND_INVAL, IAX_COMMAND_TXCNT, IAX_COMMAND_TXACC, SACK, SVNAK}))
            set_expected(uint8_t(m_expected + 1));
    } else if (!one_of({IAX_COMMAND_INVAL, IAX_COMMAND_TXCNT, IAX_COMMAND_TXACC, IAX_COMMAND_TXREADY,
                        IAX_COMMAND_TXREL, IAX_COMMAND_UNQUELCH, SACK, SVNAK})) {
        if (o > m_expected)
            send_svnak();
        else if (!one_of({SACK, IAX_COMMAND_INVAL}))
            send_sack(frame);
        return KVPS_SEQ_CONSUMED;
    }
    if (!one_of({IAX_COMMAND_INVAL})) {
        // The iseqno must lie between the last acknowledged number and the next one to send,
        // counted modulo 256. With 250 and 2 the window is 8 wide: 1 is at distance 7 and
        // accepted, 3 is at distance 9 and ignored. The frame itself still continues to the
        // handlers.
        if (uint8_t(i - m_last_acked) > uint8_t(m_next_oseqno - m_last_acked)) {
            kvps_log(KVPS_LOG_ERROR, "Received iseqno %d not within window %d->%d\n", i, m_last_acked,
                     m_next_oseqno);
        } else {
            if (m_manager && m_manager->queue().ack(m_callno, m_last_acked, i))
                kvps_log(KVPS_LOG_TRACE, "ACKed final frame - destroy session\n");
            m_last_acked = i;
        }
    }
    return KVPS_SEQ_CONTINUE;
}

int kvps_session::send_direct(const unsigned char* frame, int len) {
    return sendto(m_socket, reinterpret_cast<const char*>(frame), len, 0,
                  reinterpret_cast<const sockaddr*>(&m_peer_addr), sizeof m_peer_addr);
}

void kvps_session::send_sack(const unsigned char* acked) {
    unsigned char buf[KVPS_FULL_HDR_LEN];
    kvps_frame_writer w(buf, sizeof buf);
    // The timestamp is echoed from the acknowledged frame, and its iseqno serves as the oseqno, so
    // m_next_oseqno is not advanced.
    w.write_full_hdr(m_callno, m_peer_callno, kvps_get32(acked + 4), acked[9], m_expected, AST_FRAME_IAX, SACK);
    send_direct(buf, w.get_data_length());
}

void kvps_session::send_svnak() {
    unsigned char buf[KVPS_FULL_HDR_LEN];
    kvps_frame_writer w(buf, sizeof buf);
    w.write_full_hdr(m_callno, m_peer_callno, timestamp(), m_expected, m_expected, AST_FRAME_IAX, SVNAK);
    send_direct(buf, w.get_data_length());
}

int kvps_session::send_reliable(unsigned char* frame, int len, bool final) {
    if (len < KVPS_FULL_HDR_LEN) return -1;
    kvps_put16(frame, uint16_t(m_callno | IAX_FLAG_FULL));
    kvps_put16(frame + 2, uint16_t(m_peer_callno & IAX_CALLNO_MASK));
    kvps_put32(frame + 4, timestamp());
    // The counter wraps from 255 to 0. The header has to be complete before the frame is queued,
    // because the queue copies it and reads the sequence numbers from it.
    frame[8] = m_next_oseqno++;
    frame[9] = m_expected;
    track_final(frame, len, false);
    // Queued before it is sent, so that a quick acknowledgement finds the record. If sendto fails,
    // the record remains and its timer tries again.
    if (m_manager) m_manager->queue().add(m_callno, m_socket, m_peer_addr, frame, len, final);
    return send_direct(frame, len);
}

int kvps_session::held_frame_ack(const unsigned char* held, int heldlen, unsigned char* dst, int dstlen) const {
    if (heldlen < KVPS_FULL_HDR_LEN) return 0;
    kvps_frame_writer w(dst, dstlen);
    // The call numbers are swapped so that the frame reads as if the peer had sent it. Its iseqno
    // is one past the held frame: a held oseqno of 0 is acknowledged with 1, and 255 with 0.
    if (!w.write_full_hdr(m_peer_callno, m_callno, kvps_get32(held + 4), 0, uint8_t(held[8] + 1), AST_FRAME_IAX,
                          IAX_COMMAND_ACK))
        return 0;
    return w.get_data_length();
}
