/*
 * Turns the millisecond tick counter into a running clock and keeps timed callbacks in a list
 * sorted by due time. add() and the repeats in run() both go through schedule(), which stamps the
 * due time and wakes the thread when the new item becomes the head. loop() alternates between
 * running what is due and sleeping until the head is due. Callbacks run with the loop lock held
 * but the list lock free, so they may add or cancel items; stop() has to come from another thread,
 * because it waits for this one to end.
 */
#include "kvpsschedsvr.h"

#include "kvlock.h"
#include "kvpsdbg.h"

namespace {
const long kUsecPerSec = 1000000;

kvps_clock g_clock;

// Strict on purpose: equal times are not later, so schedule() puts a new item behind those with
// the same due time.
bool later(const kvps_time& a, const kvps_time& b) {
    return a.sec > b.sec || (a.sec == b.sec && a.usec > b.usec);
}
}  // namespace

kvps_clock& kvps_clock::instance() { return g_clock; }

kvps_clock::kvps_clock() : m_source(GetTickCount), m_last(GetTickCount()), m_elapsed{0, 0} {}

kvps_time kvps_clock::now() {
    // Reading the counter and storing m_last must be one step: an older reading handled after a
    // newer one would give a delta near 2^32.
    KVLock lock(m_lock.get());
    DWORD current = m_source();
    DWORD delta = current - m_last;  // unsigned: the counter's wrap drops out
    m_last = current;
    m_elapsed.sec += delta / 1000;
    // From 0.7 s a delta of 1500 gives 1 s and 1200000 us, carried to 2.2 s. Both parts are below
    // a second, so one carry is enough.
    m_elapsed.usec += (delta % 1000) * 1000;
    if (m_elapsed.usec >= kUsecPerSec) {
        m_elapsed.usec -= kUsecPerSec;
        m_elapsed.sec += 1;
    }
    return m_elapsed;
}

void kvps_clock::set_tick_source(kvps_tick_source source) {
    // Books the time of the old source first; m_last then restarts from the new one, since a delta
    // between two unrelated counters means nothing.
    now();
    KVLock lock(m_lock.get());
    m_source = source ? source : GetTickCount;
    m_last = m_source();
}

long kvps_time_diff(const kvps_time& a, const kvps_time& b) {
    return (b.usec - a.usec) / 1000 + (b.sec - a.sec) * 1000;
}

// A negative ms borrows: 5.2 s and -1500 give 4 s and -300000 us, which the second loop turns into
// 3.7 s.
void kvps_time_add(kvps_time& t, long ms) {
    t.sec += ms / 1000;
    t.usec += (ms % 1000) * 1000;
    while (t.usec >= kUsecPerSec) {
        t.usec -= kUsecPerSec;
        t.sec += 1;
    }
    while (t.usec < 0) {
        t.usec += kUsecPerSec;
        t.sec -= 1;
    }
}

kvps_sched_server::kvps_sched_server()
    : m_wake(CreateEventA(NULL, FALSE, FALSE, NULL)), m_running(true), m_next_id(0) {}

kvps_sched_server::~kvps_sched_server() { stop(); }

int kvps_sched_server::add(int interval, void* context, kvps_sched_callback callback, int value) {
    KVPS_ASSERT(callback != 0);
    if (!callback) return -1;
    std::unique_ptr<kvps_sched_item> item(
        new kvps_sched_item{-1, {0, 0}, interval, value, context, callback});
    return schedule(std::move(item), interval);
}

int kvps_sched_server::schedule(std::unique_ptr<kvps_sched_item> item, int delay) {
    KVLock lock(m_list_lock.get());
    if (delay <= 0) return -1;
    // A repeated item keeps its id, so the caller can still cancel it after several runs.
    if (item->id == -1) item->id = m_next_id++;
    item->due = kvps_now();
    kvps_time_add(item->due, delay);
    kvps_log(KVPS_LOG_TRACE, "kvps_sched_server::schedule - %03ld.%03lds\n", item->due.sec,
             item->due.usec / 1000);
    int id = item->id;
    auto pos = m_list.begin();
    while (pos != m_list.end() && !later((*pos)->due, item->due)) ++pos;
    bool first = pos == m_list.begin();
    m_list.insert(pos, std::move(item));
    // Behind an earlier item no wake-up is needed: the thread already wakes in time for the head.
    if (first) SetEvent(m_wake.get());
    return id;
}

// Finds queued items only: one whose callback is running has left the list, so this gives -1 and
// does not wait for it.
int kvps_sched_server::cancel(int id) {
    KVLock lock(m_list_lock.get());
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if ((*it)->id == id) {
            m_list.erase(it);
            return 0;
        }
    }
    kvps_log(KVPS_LOG_TRACE, "scheduled item not found - %d\n", id);
    return -1;
}

std::unique_ptr<kvps_sched_item> kvps_sched_server::take_due() {
    KVLock lock(m_list_lock.get());
    if (m_list.empty() || kvps_elapsed(m_list.front()->due) < 0) return nullptr;
    std::unique_ptr<kvps_sched_item> item = std::move(m_list.front());
    m_list.pop_front();
    return item;
}

int kvps_sched_server::run() {
    int count = 0;
    while (std::unique_ptr<kvps_sched_item> item = take_due()) {
        int result = 0;
        try {
            result = item->callback(item->context, item->value);
        } catch (...) {
            KVPS_ASSERT(!"scheduled callback threw");
        }
        ++count;
        if (result > 0) {
            // Read before the move, because the argument may be moved out of item before the other
            // one is evaluated.
            int interval = item->interval;
            schedule(std::move(item), interval);
        }
    }
    kvps_log(KVPS_LOG_TRACE, "kvps_sched_server::run - %d\n", count);
    return count;
}

DWORD kvps_sched_server::wait_ms() {
    KVLock lock(m_list_lock.get());
    if (m_list.empty()) return INFINITE;
    long left = -kvps_elapsed(m_list.front()->due);
    return left > 0 ? DWORD(left) : 0;
}

void kvps_sched_server::loop() {
    KVLock lock(m_loop_lock.get());
    while (m_running) {
        run();
        DWORD wait = wait_ms();
        // Free during the wait so stop() can clear m_running. A wake-up set before the wait begins
        // is not lost: the event stays signalled until a wait takes it.
        LeaveCriticalSection(m_loop_lock.get());
        WaitForSingleObject(m_wake.get(), wait);
        EnterCriticalSection(m_loop_lock.get());
    }
}

DWORD WINAPI kvps_sched_server::thread_main(void* self) {
    try {
        static_cast<kvps_sched_server*>(self)->loop();
    } catch (...) {
        KVPS_ASSERT(!"scheduler thread threw");
    }
    return 0;
}

int kvps_sched_server::start() {
    kvps_log(KVPS_LOG_TRACE, "Starting sheduling thread ... ");
    m_running = true;
    HANDLE h = CreateThread(NULL, 0, thread_main, this, 0, NULL);
    if (!h) {
        kvps_log(KVPS_LOG_ERROR, "failed(%s)\n", kvps_error_text(GetLastError()).c_str());
        return -1;
    }
    m_thread.reset(h);
    kvps_log(KVPS_LOG_TRACE, "OK\n");
    return 0;
}

void kvps_sched_server::stop() {
    if (m_thread.get()) {
        kvps_log(KVPS_LOG_TRACE, "Wait for trerminated sheduling thread ... ");
        {
            KVLock lock(m_loop_lock.get());
            m_running = false;
        }
        bool woken = SetEvent(m_wake.get()) != 0;
        KVPS_ASSERT(woken);
        WaitForSingleObject(m_thread.get(), INFINITE);
        m_thread.reset();
        kvps_log(KVPS_LOG_TRACE, "OK\n");
    }
    // By now the thread has ended, so no callback can run while the list is emptied. A second
    // stop() skips the wait.
    m_running = false;
    free_pending();
}

void kvps_sched_server::free_pending() {
    KVLock lock(m_list_lock.get());
    if (m_list.empty()) return;
    kvps_log(KVPS_LOG_TRACE, "destroy not empty schedule server - %d\n", int(m_list.size()));
    m_list.clear();
}

size_t kvps_sched_server::pending() {
    KVLock lock(m_list_lock.get());
    return m_list.size();
}
