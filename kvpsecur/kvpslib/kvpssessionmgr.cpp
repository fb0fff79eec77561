/*
 * Owns the sessions in a table of slots whose position is the call number, with an index from peer
 * address and peer number to that position. Lookups and create() return a reference that keeps the
 * slot locked until it is released, so a session cannot be destroyed by another thread while in
 * use. The lock order is slot first, then manager; code that starts from the table picks a slot
 * under the manager lock, gives that lock up, locks the slot and checks again. Sessions end
 * through a delayed timer, an idle check, replacement by a duplicate or teardown.
 */
#include "kvpssessionmgr.h"

#include "kvlock.h"
#include "kvpsdbg.h"

namespace {

uint64_t index_key(const sockaddr_in& addr, uint16_t peer_callno) {
    // The address fills the upper 32 bits, the port the next 16 and the call number the lowest 16.
    // A null address gives just the call number, the same key as the host's all-zero address.
    return (uint64_t(addr.sin_addr.s_addr) << 32) | (uint64_t(addr.sin_port) << 16) | peer_callno;
}

uint64_t index_key(const sockaddr_in* addr, uint16_t c) {
    return addr ? index_key(*addr, c) : uint64_t(c);
}

// Lookups retry when a session changed between picking its slot and locking it.
const int kLookupTries = 3;

}  // namespace

// Takes over a slot that the caller has already locked; nothing is locked here, and release()
// leaves the lock.
kvps_session_ref::kvps_session_ref(kvps_session_manager* manager, kvps_session_slot* slot)
    : m_manager(manager), m_session(slot->m_session), m_slot(slot) {}

kvps_session_ref::kvps_session_ref(kvps_session_ref&& other) noexcept
    : m_manager(other.m_manager), m_session(other.m_session), m_slot(other.m_slot) {
    // The source is emptied so that the slot's lock is left once, by the new owner.
    other.m_manager = nullptr;
    other.m_session = nullptr;
    other.m_slot = nullptr;
}

kvps_session_ref& kvps_session_ref::operator=(kvps_session_ref&& other) noexcept {
    KVPS_ASSERT(this != &other);
    if (this == &other) return *this;
    release();
    m_manager = other.m_manager;
    m_session = other.m_session;
    m_slot = other.m_slot;
    other.m_manager = nullptr;
    other.m_session = nullptr;
    other.m_slot = nullptr;
    return *this;
}

void kvps_session_ref::release() {
    // A critical section belongs to the thread that entered it, so a reference must be released on
    // the thread that obtained it. A second release does nothing.
    if (m_slot) LeaveCriticalSection(m_slot->m_lock.get());
    m_manager = nullptr;
    m_session = nullptr;
    m_slot = nullptr;
}

kvps_session* kvps_plain_session_factory::create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                                 const kvps_addr_rec& rec) {
    return new kvps_plain_session(manager, s, callno, rec);
}

kvps_session_manager::kvps_session_manager()
    : m_queue(this), m_scheduler(nullptr), m_idle_timeout_ms(long(KVPS_DEFAULT_IDLE_TIMEOUT_S) * 1000),
      m_torn_down(false), m_occupied(0), m_hint(1) {
    m_sessions.emplace_back(new kvps_session_slot);  // slot 0 is never used
}

kvps_session_manager::~kvps_session_manager() { teardown(); }

void kvps_session_manager::set_scheduler(kvps_sched_server* scheduler) {
    m_scheduler = scheduler;
    m_queue.set_scheduler(scheduler);
    if (scheduler) scheduler->add(KVPS_IDLE_CHECK_MS, this, idle_timer, 0);
}

kvps_session_slot* kvps_session_manager::slot_at(uint16_t callno) {
    KVLock lock(m_lock.get());
    if (callno == 0 || callno >= m_sessions.size()) return nullptr;
    // The pointer stays good after the lock is released: growing the table moves the owning
    // pointers, not the slots, and slots are freed only in teardown().
    return m_sessions[callno].get();
}

void kvps_session_manager::touch(kvps_session_slot& slot) { slot.m_activity = kvps_now(); }

kvps_session_ref kvps_session_manager::get(uint16_t callno) {
    kvps_session_slot* slot = slot_at(callno);
    if (!slot) return kvps_session_ref();
    EnterCriticalSection(slot->m_lock.get());
    if (!slot->m_session) {
        LeaveCriticalSection(slot->m_lock.get());
        return kvps_session_ref();
    }
    // Each successful get() restarts the idle period, even when the caller then finds that the
    // session is not the one it wanted.
    touch(*slot);
    return kvps_session_ref(this, slot);
}

kvps_session_ref kvps_session_manager::lock_if_matches(uint16_t callno, const sockaddr_in* addr, uint16_t c) {
    kvps_session_ref ref = get(callno);
    if (ref.is_valid() && !ref->matches(addr, c)) ref.release();
    return ref;
}

int kvps_session_manager::scan(const sockaddr_in* addr, uint16_t c) {
    KVLock lock(m_lock.get());
    auto range = m_index.equal_range(index_key(addr, c));
    int best = 0;
    for (auto it = range.first; it != range.second; ++it)
        if (best == 0 || it->second < best) best = it->second;
    return best;
}

// Tries the call number d first, then the index. The returned reference holds the slot's lock; an
// empty one holds nothing.
kvps_session_ref kvps_session_manager::find(const sockaddr_in* addr, uint16_t c, uint16_t d) {
    if (d != 0) {
        kvps_session_ref ref = get(d);
        if (ref.is_valid()) {
            if (ref->matches(addr, c)) return ref;
            // The session was made before its peer's number was known. If session 7 has peer
            // number 0 and a frame comes from its address with c 12 and d 7, it learns 12 here and
            // is indexed under it.
            if (ref->matches(addr, 0)) {
                ref->set_peer_callno(c);
                return ref;
            }
            ref.release();
        }
    }
    for (int tries = 0; tries < kLookupTries; ++tries) {
        int callno = scan(addr, c);
        if (callno == 0) break;
        kvps_session_ref ref = lock_if_matches(uint16_t(callno), addr, c);
        if (ref.is_valid()) return ref;
    }
    return kvps_session_ref();
}

int kvps_session_manager::allocate() {
    KVLock lock(m_lock.get());
    if (m_torn_down) return 0;
    size_t size = m_sessions.size();
    // Slot 0 is not counted as occupied, so three occupied numbers in a table of size 4 mean that
    // no slot is free and the search can be skipped.
    if (m_occupied + 1 < size) {
        bool prefix = true;  // every slot before n is occupied
        for (size_t n = m_hint; n < size; ++n) {
            kvps_session_slot& slot = *m_sessions[n];
            bool occupied = slot.m_session || slot.m_reserved;
            // The hint moves on only past occupied slots. With 1 and 2 occupied, 3 still in its
            // reuse time and 4 free, it stops at 3 while 4 is handed out, so 3 is considered again
            // next time.
            if (prefix) m_hint = n;
            if (occupied) continue;
            prefix = false;
            if (slot.m_used && kvps_elapsed(slot.m_last_use) < KVPS_CALLNO_REUSE_MS) continue;
            // Reserved under the manager lock, so no other thread gets the number before put()
            // fills the slot or gives it back.
            slot.m_reserved = true;
            ++m_occupied;
            return int(n);
        }
    }
    // The position is the call number, so the table ends at KVPS_MAX_CALLNO. Numbers still in
    // their reuse time count as unavailable, and the table grows past them while it can.
    if (size > size_t(KVPS_MAX_CALLNO)) return 0;
    m_sessions.emplace_back(new kvps_session_slot);
    m_sessions.back()->m_reserved = true;
    ++m_occupied;
    return int(size);
}

// The caller holds the manager lock. Lowering the hint keeps its rule that no free slot lies
// before it.
void kvps_session_manager::vacate(kvps_session_slot& slot, uint16_t callno) {
    slot.m_session = nullptr;
    slot.m_reserved = false;
    --m_occupied;
    if (callno < m_hint) m_hint = callno;
}

// Turns a reservation into an indexed session, or gives it back when session is null. The occupied
// count was raised in allocate() and changes only in the second case.
void kvps_session_manager::put(kvps_session_slot& slot, uint16_t callno, kvps_session* session) {
    KVLock lock(m_lock.get());
    if (!session) return vacate(slot, callno);
    slot.m_session = session;
    slot.m_reserved = false;
    m_index.emplace(index_key(session->get_peer_addr(), session->get_peer_callno()), session->get_callno());
}

void kvps_session_manager::rekey(kvps_session* session, uint16_t old_peer, uint16_t new_peer) {
    KVLock lock(m_lock.get());
    auto range = m_index.equal_range(index_key(session->get_peer_addr(), old_peer));
    for (auto it = range.first; it != range.second; ++it) {
        // Other sessions may be filed under the same key, so the entry is chosen by call number
        // and only that one is removed.
        if (it->second == session->get_callno()) {
            m_index.erase(it);
            break;
        }
    }
    m_index.emplace(index_key(session->get_peer_addr(), new_peer), session->get_callno());
}

kvps_session_ref kvps_session_manager::create(SOCKET s, const sockaddr_in* addr, uint16_t p,
                                              kvps_session_factory& factory) {
    kvps_addr_rec rec = kvps_make_addr_rec(addr, p);
    if (p != 0) {
        // A peer number may belong to one session per address, so an existing one is destroyed at
        // once, without the usual delay. Peer number 0 is unknown and skips this check.
        kvps_session_ref dup = find(addr, p, 0);
        if (dup.is_valid()) {
            kvps_log(KVPS_LOG_WARNING, "Session %s:%d[%05d] already exist. status - %s.\n",
                     kvps_addr_text(rec.addr).c_str(), kvps_addr_port(rec.addr), p,
                     dup->is_final() ? "hangup" : "active");
            kvps_session_slot* slot = slot_at(dup->get_callno());
            // The reference is given up before the destruction, since it would otherwise point to
            // a deleted session. Another thread may step in between, which is why the slot is
            // locked and matched again.
            dup.release();
            if (slot) {
                KVLock slot_lock(slot->m_lock.get());
                if (slot->m_session && slot->m_session->matches(addr, p)) destroy_now(*slot);
            }
            if (find(addr, p, 0).is_valid()) {
                kvps_log(KVPS_LOG_WARNING, "Session %s:%d[%05d] already exist. Destroy it immediately.\n",
                         kvps_addr_text(rec.addr).c_str(), kvps_addr_port(rec.addr), p);
                return kvps_session_ref();
            }
        }
    }
    int callno = allocate();
    if (callno == 0) {
        kvps_log(KVPS_LOG_ERROR, "No free call number for a new session (%d in use)\n", int(session_count()));
        return kvps_session_ref();
    }
    kvps_session_slot* slot = slot_at(uint16_t(callno));
    // Entered by hand because the lock passes to the returned reference; the failure path has to
    // leave it itself.
    EnterCriticalSection(slot->m_lock.get());
    kvps_session* session = nullptr;
    if (!slot->m_session) {
        try {
            session = factory.create(this, s, uint16_t(callno), rec);
        } catch (...) {
            // An exception is treated like a null result, so that the reservation is returned and
            // the slot unlocked below.
            session = nullptr;
        }
    }
    if (!session) {
        put(*slot, uint16_t(callno), nullptr);
        LeaveCriticalSection(slot->m_lock.get());
        return kvps_session_ref();
    }
    put(*slot, uint16_t(callno), session);
    touch(*slot);
    return kvps_session_ref(this, slot);
}

// The caller holds the slot's lock. The session leaves the index and the slot first, so lookups no
// longer reach it, and it is released last because its address and numbers are needed until then.
void kvps_session_manager::destroy_now(kvps_session_slot& slot) {
    kvps_session* session = slot.m_session;
    if (!session) return;
    const sockaddr_in& a = session->get_peer_addr();
    kvps_log(KVPS_LOG_TRACE, "session %d - %s:%d[%05d] was destroyed\n", session->get_callno(),
             kvps_addr_text(a).c_str(), kvps_addr_port(a), session->get_peer_callno());
    {
        KVLock lock(m_lock.get());
        auto range = m_index.equal_range(index_key(a, session->get_peer_callno()));
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == session->get_callno()) {
                m_index.erase(it);
                break;
            }
        }
        vacate(slot, session->get_callno());
    }
    // The number is not handed out again before its reuse time.
    slot.m_used = true;
    slot.m_last_use = kvps_now();
    if (slot.m_timer != -1 && m_scheduler) m_scheduler->cancel(slot.m_timer);
    slot.m_timer = -1;
    session->release();
}

// Only schedules the end; the session keeps working until the timer runs. A repeated call starts
// no second timer but renews m_last_use, which prolongs the grace period. An empty slot counts as
// success.
bool kvps_session_manager::destroy_session(uint16_t callno) {
    kvps_session_slot* slot = slot_at(callno);
    if (!slot) {
        kvps_log(KVPS_LOG_TRACE, "kvps_session_manager::destroy_session: bad callno - %d\n", callno);
        return false;
    }
    KVLock slot_lock(slot->m_lock.get());
    if (!slot->m_session) return true;
    slot->m_used = true;
    slot->m_last_use = kvps_now();
    if (slot->m_timer == -1 && m_scheduler) {
        kvps_session* s = slot->m_session;
        kvps_log(KVPS_LOG_TRACE, "delay destroy session %05d - %s:%d[%05d]\n", callno,
                 kvps_addr_text(s->get_peer_addr()).c_str(), kvps_addr_port(s->get_peer_addr()),
                 s->get_peer_callno());
        slot->m_timer = m_scheduler->add(KVPS_DESTROY_DELAY_MS, this, destroy_timer, callno);
    }
    return true;
}

int kvps_session_manager::destroy_timer(void* context, int callno) {
    kvps_session_manager* self = static_cast<kvps_session_manager*>(context);
    // The manager lock is given up before the slot is locked: a hook may hold the slot
    // while it waits for the manager.
    kvps_session_slot* slot = self->slot_at(uint16_t(callno));
    if (!slot) return 0;
    KVLock slot_lock(slot->m_lock.get());
    if (!slot->m_session) {
        slot->m_timer = -1;
        return 0;
    }
    if (kvps_elapsed(slot->m_last_use) < KVPS_DESTROY_GRACE_MS) return 1;  // again one delay later
    // Cleared before destroy_now(), which would otherwise cancel the timer that is running now.
    slot->m_timer = -1;
    self->destroy_now(*slot);
    return 0;
}

int kvps_session_manager::reclaim_idle() {
    // A timeout of zero or less turns the idle check off.
    if (m_idle_timeout_ms <= 0) return 0;
    std::vector<uint16_t> callnos;
    {
        KVLock lock(m_lock.get());
        for (const auto& entry : m_index) callnos.push_back(entry.second);
    }
    int count = 0;
    for (uint16_t callno : callnos) {
        // slot_at() is used rather than get(), which would mark the session as active. The slot is
        // checked again under its lock because the session may have ended or changed since the
        // numbers were copied.
        kvps_session_slot* slot = slot_at(callno);
        if (!slot) continue;
        KVLock slot_lock(slot->m_lock.get());
        if (!slot->m_session || kvps_elapsed(slot->m_activity) < m_idle_timeout_ms) continue;
        kvps_log(KVPS_LOG_TRACE, "session %05d idle for %ld s\n", callno, m_idle_timeout_ms / 1000);
        destroy_now(*slot);
        ++count;
    }
    return count;
}

int kvps_session_manager::idle_timer(void* context, int) {
    static_cast<kvps_session_manager*>(context)->reclaim_idle();
    // A non-zero result keeps the timer repeating.
    return 1;
}

void kvps_session_manager::teardown() {
    std::vector<kvps_session_slot*> slots;
    {
        KVLock lock(m_lock.get());
        if (m_torn_down) return;
        // From here allocate() refuses new numbers, and a second teardown returns at once.
        m_torn_down = true;
        kvps_log(KVPS_LOG_TRACE, "to destroy session manager ...\n");
        for (auto& slot : m_sessions) slots.push_back(slot.get());
    }
    for (kvps_session_slot* slot : slots) {
        KVLock slot_lock(slot->m_lock.get());
        destroy_now(*slot);
    }
    {
        KVLock lock(m_lock.get());
        m_index.clear();
        // The slots are freed in a step of their own, after the loop has left each slot's lock,
        // because the locks live inside them.
        m_sessions.clear();
    }
    kvps_log(KVPS_LOG_TRACE, "session manager was destroyed\n");
}

size_t kvps_session_manager::slot_count() {
    KVLock lock(m_lock.get());
    // Includes the unused slot 0.
    return m_sessions.size();
}

size_t kvps_session_manager::session_count() {
    KVLock lock(m_lock.get());
    // Each session has one index entry; numbers merely reserved are not counted.
    return m_index.size();
}

bool kvps_session_manager::locks_free() {
    if (!TryEnterCriticalSection(m_lock.get())) return false;
    bool free = true;
    for (auto& slot : m_sessions) {
        // Slots are only tried, never waited for, since waiting under the manager lock would
        // reverse the lock order. Critical sections are re-entrant, so a lock held by the calling
        // thread itself counts as free.
        if (!TryEnterCriticalSection(slot->m_lock.get())) {
            free = false;
            break;
        }
        LeaveCriticalSection(slot->m_lock.get());
    }
    LeaveCriticalSection(m_lock.get());
    return free;
}
