// One call leg as the proxy carries it: the session base with its call numbers, final
// tracking, timestamps and the sequencing of negotiated dialogues, and the plain session
// that only rewrites call numbers.
#ifndef KVPSSESSION_H
#define KVPSSESSION_H

#include <winsock2.h>

#include <cstdint>
#include <string>

#include "kvpsschedsvr.h"

class kvps_session_manager;

// The peer of a session: its IPv4 socket address (all zero for the host) and its call number.
struct kvps_addr_rec {
    sockaddr_in addr;
    uint16_t peer_callno;
};

// The address record of a peer; none gives the all-zero address of the host.
kvps_addr_rec kvps_make_addr_rec(const sockaddr_in* addr, uint16_t peer_callno);
bool kvps_addr_is_none(const sockaddr_in& addr);
// "a.b.c.d" of the address.
std::string kvps_addr_text(const sockaddr_in& addr);
inline int kvps_addr_port(const sockaddr_in& addr) { return ntohs(addr.sin_port); }

// Final frames: type 6 with subclass HANGUP, REJECT, INVAL, REGACK, REGREJ, SACCEPT or SREJECT.
bool kvps_is_final_frame(const unsigned char* frame, int len);

// Results of the sequencing of a frame from the peer.
enum kvps_seq_result {
    KVPS_SEQ_CONSUMED = 0,  // out of order: answered here, nothing more to do
    KVPS_SEQ_CONTINUE = 1,  // goes on to the handlers
};

class kvps_session {
public:
    kvps_session(kvps_session_manager* manager, SOCKET s, uint16_t callno, const kvps_addr_rec& rec);
    virtual ~kvps_session();
    kvps_session(const kvps_session&) = delete;
    kvps_session& operator=(const kvps_session&) = delete;

    // The queued records go, then the session deletes itself.
    virtual void release();
    // Towards the session's network: bytes written to dst, 0 consumed or nothing, < 0 failure.
    virtual int net_send(const unsigned char* src, int srclen, unsigned char* dst, int dstlen);
    // From the session's network, same results.
    virtual int net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen);

    uint16_t get_callno() const { return m_callno; }
    uint16_t get_transit_callno() const { return m_transit_callno; }
    void set_transit_callno(uint16_t callno) { m_transit_callno = callno; }
    uint16_t get_peer_callno() const { return m_peer_callno; }
    // Learns the peer's call number; the manager's index follows.
    void set_peer_callno(uint16_t callno);
    const sockaddr_in& get_peer_addr() const { return m_peer_addr; }
    SOCKET get_socket() const { return m_socket; }
    kvps_session_manager* get_manager() const { return m_manager; }

    // Milliseconds since the session's time base; the first call sets the base.
    uint32_t timestamp();
    bool is_final() const { return m_final; }
    bool is_final_acked() const { return m_final_acked; }
    int get_oseqno_final() const { return m_oseqno_final; }

    // Whether the session's peer is (address, c); no address matches the host's sessions.
    bool matches(const sockaddr_in* addr, uint16_t c) const;

    // Final tracking of a full frame in one direction.
    void track_final(const unsigned char* frame, int len, bool received);
    // Sequencing of a full frame from the peer, with SACK and SVNAK sent directly.
    kvps_seq_result sequence(const unsigned char* frame, int len);
    // A frame the session makes: header filled, queued for acknowledgement, sent. The
    // Winsock result.
    int send_reliable(unsigned char* frame, int len, bool final);
    // Straight to the peer with the Winsock sendto.
    int send_direct(const unsigned char* frame, int len);
    void send_sack(const unsigned char* acked);
    void send_svnak();

    // The ACK that stops the host retransmitting a frame the session holds: 12 bytes into
    // dst (the internal session then gives it the host's call numbers), 0 when it does not fit.
    int held_frame_ack(const unsigned char* held, int heldlen, unsigned char* dst, int dstlen) const;

    uint8_t next_oseqno() const { return m_next_oseqno; }
    uint8_t last_acked() const { return m_last_acked; }
    uint8_t expected() const { return m_expected; }

protected:
    // The frame copied into dst with this leg's call numbers; final tracking on the way.
    int rewrite(const unsigned char* src, int srclen, unsigned char* dst, int dstlen, bool received,
                const char* where);
    // Bytes 0-3 (full) or 0-1 (mini) set to this leg's call numbers.
    void put_callnos(const unsigned char* src, unsigned char* dst) const;
    void set_expected(uint8_t e);

    kvps_session_manager* m_manager;
    SOCKET m_socket;
    uint16_t m_callno;
    uint16_t m_transit_callno;
    bool m_has_time_base;
    kvps_time m_time_base;
    sockaddr_in m_peer_addr;
    uint16_t m_peer_callno;
    uint8_t m_next_oseqno;
    uint8_t m_last_acked;
    uint8_t m_expected;
    int m_oseqno_final;
    bool m_final;
    bool m_final_acked;
};

// Rewrites call numbers only.
typedef kvps_session kvps_plain_session;

#endif
