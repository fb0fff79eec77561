// The acknowledgement queue: frames a session sent reliably, kept until the peer
// acknowledges them, sent again with growing intervals until it does.
#ifndef KVPSFRAMEQUEUE_H
#define KVPSFRAMEQUEUE_H

#include <winsock2.h>

#include <cstdint>
#include <list>
#include <vector>

#include "kvhandle.h"

class kvps_session_manager;
class kvps_sched_server;

const int KVPS_QUEUE_SEND_LIMIT = 10;
const int KVPS_QUEUE_FIRST_INTERVAL = 1000;
const int KVPS_QUEUE_MAX_INTERVAL = 10000;

struct kvps_queued_frame {
    int m_id;
    uint16_t m_callno;
    uint16_t m_peer_callno;
    SOCKET m_socket;
    sockaddr_in m_addr;
    std::vector<unsigned char> m_frame;
    int m_sendcount;  // sends so far
    int m_interval;
    uint8_t m_oseqno;
    uint8_t m_iseqno;
    bool m_final;
    int m_timer;  // -1: none
};

class kvps_frame_queue {
public:
    explicit kvps_frame_queue(kvps_session_manager* manager);
    kvps_frame_queue(const kvps_frame_queue&) = delete;
    kvps_frame_queue& operator=(const kvps_frame_queue&) = delete;

    void set_scheduler(kvps_sched_server* scheduler) { m_scheduler = scheduler; }

    // Keeps a copy of a frame just sent (header filled) and starts its resend timer.
    void add(uint16_t callno, SOCKET s, const sockaddr_in& addr, const unsigned char* frame, int len,
             bool final);
    // Drops the session's records whose oseqno lies from first up to, not including, end
    // (mod 256); true when one of them was final.
    bool ack(uint16_t callno, uint8_t first, uint8_t end);
    // The session's expected counter changed: its resends carry the new iseqno.
    void refresh_iseqno(uint16_t callno, uint8_t iseqno);
    // Drops every record of the session.
    void drop_session(uint16_t callno);
    size_t count(uint16_t callno);
    size_t size();

    // The resend timer of one record, found by id.
    void resend(int id);

private:
    static int timer_fired(void* context, int id);
    void cancel_timer(kvps_queued_frame& record);

    KVCriticalSection m_lock;
    kvps_session_manager* m_manager;
    kvps_sched_server* m_scheduler;
    std::list<kvps_queued_frame> m_records;
    int m_next_id;
    int m_limit;
};

#endif
