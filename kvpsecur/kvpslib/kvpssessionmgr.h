// The session manager: the slot table indexed by call number, lookups, creation through
// factories, locking handles, delayed destruction and the reclaim of idle sessions.
//
// Locks: no thread waits for a slot lock while it holds the manager lock, so a thread
// that holds a slot may take the manager lock (to create a session or learn a peer).
#ifndef KVPSSESSIONMGR_H
#define KVPSSESSIONMGR_H

#include <winsock2.h>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kvhandle.h"
#include "kvpsenumem.h"
#include "kvpsframequeue.h"
#include "kvpsschedsvr.h"
#include "kvpssession.h"

// Call numbers are 15 bits on the wire: the table ends at this one.
const int KVPS_MAX_CALLNO = 0x7FFF;
const int KVPS_CALLNO_REUSE_MS = 30000;
const int KVPS_DESTROY_DELAY_MS = 10000;
const int KVPS_DESTROY_GRACE_MS = 1000;
const int KVPS_DEFAULT_IDLE_TIMEOUT_S = 120;
const int KVPS_IDLE_CHECK_MS = 5000;

struct kvps_session_slot {
    KVCriticalSection m_lock;  // recursive for its owner
    bool m_used;               // its last use is set
    kvps_time m_last_use;
    bool m_reserved;  // handed out by the allocation, session not yet in place
    kvps_session* m_session;
    int m_timer;  // destroy timer, -1: none
    kvps_time m_activity;

    kvps_session_slot() : m_used(false), m_last_use{0, 0}, m_reserved(false), m_session(nullptr),
                          m_timer(-1), m_activity{0, 0} {}
};

class kvps_session_manager;

// A handle that holds its session's slot lock while it is valid.
class kvps_session_ref {
public:
    kvps_session_ref() : m_manager(nullptr), m_session(nullptr), m_slot(nullptr) {}
    kvps_session_ref(kvps_session_manager* manager, kvps_session_slot* slot);  // slot locked
    ~kvps_session_ref() { release(); }
    kvps_session_ref(kvps_session_ref&& other) noexcept;
    kvps_session_ref& operator=(kvps_session_ref&& other) noexcept;
    kvps_session_ref(const kvps_session_ref&) = delete;
    kvps_session_ref& operator=(const kvps_session_ref&) = delete;

    bool is_valid() const { return m_manager && m_session; }
    kvps_session* get() const { return m_session; }
    kvps_session* operator->() const { return m_session; }
    void release();

private:
    kvps_session_manager* m_manager;
    kvps_session* m_session;
    kvps_session_slot* m_slot;
};

class kvps_session_factory {
public:
    virtual ~kvps_session_factory() {}
    virtual kvps_session* create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                 const kvps_addr_rec& rec) = 0;
};

class kvps_plain_session_factory : public kvps_session_factory {
public:
    kvps_session* create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                         const kvps_addr_rec& rec) override;
};

class kvps_session_manager {
public:
    kvps_session_manager();
    ~kvps_session_manager();
    kvps_session_manager(const kvps_session_manager&) = delete;
    kvps_session_manager& operator=(const kvps_session_manager&) = delete;

    // Destroy timers, resends and the idle check run on it.
    void set_scheduler(kvps_sched_server* scheduler);
    kvps_sched_server* scheduler() const { return m_scheduler; }
    kvps_frame_queue& queue() { return m_queue; }
    kvps_method_providers& providers() { return m_providers; }
    // Sessions without a frame for this long are destroyed; 0 keeps them.
    void set_idle_timeout(int seconds) { m_idle_timeout_ms = long(seconds) * 1000; }

    kvps_session_ref find(const sockaddr_in* addr, uint16_t c, uint16_t d);
    kvps_session_ref get(uint16_t callno);
    kvps_session_ref create(SOCKET s, const sockaddr_in* addr, uint16_t peer_callno,
                            kvps_session_factory& factory);
    // Requests the delayed destruction; false for a call number without a slot.
    bool destroy_session(uint16_t callno);
    // Destroys every session idle for the idle timeout; the number destroyed.
    int reclaim_idle();
    // Every session destroyed at once, the table freed.
    void teardown();

    // Slots in the table, slot 0 included, and sessions in them.
    size_t slot_count();
    size_t session_count();

    // Whether the manager lock and every slot lock can be taken at once by the caller
    // (who holds none of them).
    bool locks_free();

    // The index follows a session whose peer call number changes.
    void rekey(kvps_session* session, uint16_t old_peer, uint16_t new_peer);

private:
    friend class kvps_session_ref;

    kvps_session_slot* slot_at(uint16_t callno);
    int allocate();
    kvps_session_ref lock_if_matches(uint16_t callno, const sockaddr_in* addr, uint16_t c);
    int scan(const sockaddr_in* addr, uint16_t c);
    void destroy_now(kvps_session_slot& slot);
    void put(kvps_session_slot& slot, uint16_t callno, kvps_session* session);
    void vacate(kvps_session_slot& slot, uint16_t callno);
    static int destroy_timer(void* context, int callno);
    static int idle_timer(void* context, int value);
    void touch(kvps_session_slot& slot);

    KVCriticalSection m_lock;
    std::vector<std::unique_ptr<kvps_session_slot>> m_sessions;
    std::unordered_multimap<uint64_t, uint16_t> m_index;  // (ip, port, peer call number) -> slot
    kvps_frame_queue m_queue;
    kvps_method_providers m_providers;
    kvps_sched_server* m_scheduler;
    long m_idle_timeout_ms;
    bool m_torn_down;
    size_t m_occupied;  // slots with a session or reserved
    size_t m_hint;      // no free slot lies below it
};

#endif
