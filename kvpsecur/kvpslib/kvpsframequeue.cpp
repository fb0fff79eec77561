/*
 * Frames sent reliably are copied into a record with a one-shot timer, and the record goes when an
 * acknowledgement covers it, its session is dropped or its sends run out. The session side adds,
 * acknowledges and drops records, while the scheduler calls back with a record id that leads to
 * resend(). One lock guards the list, and sending or ending a session happens after it is
 * released.
 */
#include "kvpsframequeue.h"

#include <algorithm>

#include "kvlock.h"
#include "kvpsdbg.h"
#include "kvpsframe.h"
#include "kvpsschedsvr.h"
#include "kvpssessionmgr.h"

kvps_frame_queue::kvps_frame_queue(kvps_session_manager* manager)
    : m_manager(manager), m_scheduler(nullptr), m_next_id(0), m_limit(KVPS_QUEUE_SEND_LIMIT) {}

void kvps_frame_queue::add(uint16_t callno, SOCKET s, const sockaddr_in& addr, const unsigned char* frame,
                           int len, bool final) {
    if (len < KVPS_FULL_HDR_LEN) return;
    KVLock lock(m_lock.get());
    kvps_queued_frame r;
    r.m_id = m_next_id++;
    r.m_callno = callno;
    r.m_peer_callno = kvps_get16(frame + 2) & IAX_CALLNO_MASK;
    r.m_socket = s;
    r.m_addr = addr;
    r.m_frame.assign(frame, frame + len);
    r.m_sendcount = 1;
    r.m_interval = KVPS_QUEUE_FIRST_INTERVAL;
    r.m_oseqno = frame[8];
    r.m_iseqno = frame[9];
    r.m_final = final;
    // The timer is started under the queue lock and before the record is in the list: a timer that
    // fires early waits for the lock in resend() and then finds the record.
    r.m_timer = m_scheduler ? m_scheduler->add(r.m_interval, this, timer_fired, r.m_id) : -1;
    m_records.push_back(std::move(r));
}

void kvps_frame_queue::cancel_timer(kvps_queued_frame& record) {
    if (record.m_timer != -1 && m_scheduler) m_scheduler->cancel(record.m_timer);
    record.m_timer = -1;
}

bool kvps_frame_queue::ack(uint16_t callno, uint8_t first, uint8_t end) {
    KVLock lock(m_lock.get());
    bool final = false;
    // Both sums wrap at 256. With first 250 and end 3 the span is 9, so oseqno 255 (distance 5) is
    // dropped and oseqno 3 (distance 9) stays. Equal bounds give span 0 and drop nothing.
    uint8_t span = uint8_t(end - first);
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->m_callno == callno && uint8_t(it->m_oseqno - first) < span) {
            final = final || it->m_final;
            cancel_timer(*it);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
    return final;
}

void kvps_frame_queue::refresh_iseqno(uint16_t callno, uint8_t iseqno) {
    KVLock lock(m_lock.get());
    for (kvps_queued_frame& r : m_records)
        if (r.m_callno == callno) r.m_iseqno = iseqno;
}

void kvps_frame_queue::drop_session(uint16_t callno) {
    KVLock lock(m_lock.get());
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (it->m_callno == callno) {
            cancel_timer(*it);
            it = m_records.erase(it);
        } else {
            ++it;
        }
    }
}

size_t kvps_frame_queue::count(uint16_t callno) {
    KVLock lock(m_lock.get());
    return size_t(std::count_if(m_records.begin(), m_records.end(),
                                [callno](const kvps_queued_frame& r) { return r.m_callno == callno; }));
}

size_t kvps_frame_queue::size() {
    KVLock lock(m_lock.get());
    return m_records.size();
}

int kvps_frame_queue::timer_fired(void* context, int id) {
    static_cast<kvps_frame_queue*>(context)->resend(id);
    return 0;  // each resend schedules its own next timer
}

void kvps_frame_queue::resend(int id) {
    std::vector<unsigned char> copy;
    SOCKET s = INVALID_SOCKET;
    sockaddr_in addr;
    int give_up = -1;
    {
        KVLock lock(m_lock.get());
        auto it = std::find_if(m_records.begin(), m_records.end(),
                               [id](const kvps_queued_frame& r) { return r.m_id == id; });
        // The record may have been acknowledged after its timer fired, so a missing id is normal.
        if (it == m_records.end()) return;
        it->m_timer = -1;
        // The count includes the first send: with a limit of 10 there are nine resends, and the
        // tenth timer gives up.
        if (it->m_sendcount >= m_limit) {
            give_up = it->m_callno;
            m_records.erase(it);
        } else {
            kvps_put16(&it->m_frame[2], uint16_t(kvps_get16(&it->m_frame[2]) | IAX_FLAG_RETRANS));
            it->m_frame[9] = it->m_iseqno;
            it->m_sendcount += 1;
            // The waits run 1000, 10000, then stay at the 10000 cap.
            it->m_interval = std::min(it->m_interval * 10, KVPS_QUEUE_MAX_INTERVAL);
            if (m_scheduler) it->m_timer = m_scheduler->add(it->m_interval, this, timer_fired, it->m_id);
            // The copy lets sendto run without the lock, when an acknowledgement may already have
            // erased the record.
            copy = it->m_frame;
            s = it->m_socket;
            addr = it->m_addr;
        }
    }
    // Sent and given up outside the queue lock: neither may wait for a slot under it.
    if (give_up >= 0) {
        kvps_log(KVPS_LOG_WARNING, "session[%05d]: frame not acknowledged after %d sends - giving up\n", give_up,
                 m_limit);
        if (m_manager) m_manager->destroy_session(uint16_t(give_up));
        return;
    }
    sendto(s, reinterpret_cast<const char*>(copy.data()), int(copy.size()), 0,
           reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}
