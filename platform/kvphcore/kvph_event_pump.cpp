/*
 * Runs one thread that hands events to the callback and fires timed actions, both taken from
 * containers that other threads fill under lock_. The order is open, start, close; post and
 * schedule drop their argument unless the pump is open. The loop empties the queue first, then
 * runs due timers, then sleeps on wake_ until the next timer or new work. lock_ is released before
 * a callback or an action runs, so these may post, schedule or close.
 */
#include "kvph_event_pump.h"

#include "kvlock.h"

#include <algorithm>

namespace {

// The signed difference survives the wrap of the tick count: due 0x10 and now 0xFFFFFFF0 differ by
// 32, so the timer is still to come. It holds for delays below 2^31 ms.
bool is_due(DWORD due, DWORD now) { return static_cast<LONG>(due - now) <= 0; }

}  // namespace

KVPHEventPump::KVPHEventPump() {
    InitializeCriticalSection(&lock_);
    // Auto-reset: a SetEvent that comes before the wait stays set and ends that wait at once, so
    // no wake-up is lost.
    wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

KVPHEventPump::~KVPHEventPump() {
    close();
    if (wake_) CloseHandle(wake_);
    DeleteCriticalSection(&lock_);
}

void KVPHEventPump::open(kvph_event_callback callback) {
    KVLock lock(&lock_);
    callback_ = callback;
    accepting_ = true;
    queue_.clear();
    timers_.clear();
}

bool KVPHEventPump::start() {
    join_thread();  // a thread that was told to stop from its own callback
    KVLock lock(&lock_);
    if (!accepting_ || thread_) return false;
    // open leaves stop_ as close set it, so an old thread on its way out cannot take the new run's
    // events. It is cleared here, after the join.
    stop_ = false;
    thread_ = CreateThread(nullptr, 0, &KVPHEventPump::thread_proc, this, 0, &thread_id_);
    return thread_ != nullptr;
}

void KVPHEventPump::close() {
    {
        KVLock lock(&lock_);
        accepting_ = false;
        stop_ = true;
        callback_ = nullptr;
        queue_.clear();
        timers_.clear();
    }
    if (wake_) SetEvent(wake_);
    // The pump's own thread cannot wait for itself. It leaves thread_ in place, and a later start
    // or close joins it.
    if (GetCurrentThreadId() != thread_id_) join_thread();
}

void KVPHEventPump::join_thread() {
    HANDLE thread = nullptr;
    {
        KVLock lock(&lock_);
        if (thread_ && GetCurrentThreadId() == thread_id_) return;
        thread = thread_;
    }
    if (!thread) return;
    // Waits without lock_, because the thread needs that lock to see stop_ and leave.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    KVLock lock(&lock_);
    if (thread_ == thread) {
        thread_ = nullptr;
        thread_id_ = 0;
    }
}

void KVPHEventPump::post(const kvph_event& event) {
    {
        KVLock lock(&lock_);
        if (!accepting_) return;
        queue_.push_back(event);
    }
    SetEvent(wake_);
}

void KVPHEventPump::schedule(unsigned delay_ms, Action action) {
    {
        KVLock lock(&lock_);
        if (!accepting_) return;
        timers_.push_back({GetTickCount() + delay_ms, next_seq_++, std::move(action)});
    }
    SetEvent(wake_);
}

DWORD WINAPI KVPHEventPump::thread_proc(void* self) {
    try {
        static_cast<KVPHEventPump*>(self)->run();
    } catch (...) {
        // The thread ends; the core reports nothing more.
    }
    return 0;
}

void KVPHEventPump::run() {
    for (;;) {
        while (deliver_one()) {
        }
        // Actions may have posted events, so the loop goes back to deliver those before it sleeps.
        if (run_due_timers()) continue;
        DWORD wait = next_wait();
        {
            KVLock lock(&lock_);
            if (stop_) return;
        }
        WaitForSingleObject(wake_, wait);
        KVLock lock(&lock_);
        if (stop_) return;
    }
}

bool KVPHEventPump::deliver_one() {
    kvph_event event;
    kvph_event_callback callback;
    {
        KVLock lock(&lock_);
        if (stop_ || queue_.empty()) return false;
        event = queue_.front();
        queue_.pop_front();
        callback = callback_;
    }
    if (callback) {
        try {
            callback(&event);
        } catch (...) {
            // A throwing client loses this event only.
        }
    }
    return true;
}

bool KVPHEventPump::run_due_timers() {
    std::vector<Timer> due;
    {
        KVLock lock(&lock_);
        if (stop_) return false;
        const DWORD now = GetTickCount();
        // Due timers are moved out under the lock and run later without it, so an action can add
        // timers without disturbing this list.
        auto split = std::stable_partition(timers_.begin(), timers_.end(),
                                           [now](const Timer& t) { return !is_due(t.due, now); });
        std::move(split, timers_.end(), std::back_inserter(due));
        timers_.erase(split, timers_.end());
    }
    // Earliest first; timers due at the same tick run in the order they were scheduled.
    std::sort(due.begin(), due.end(), [](const Timer& a, const Timer& b) {
        return a.due != b.due ? static_cast<LONG>(a.due - b.due) < 0 : a.seq < b.seq;
    });
    for (Timer& t : due) {
        {
            // Asked before each action, since the previous one or another thread may have closed
            // the pump.
            KVLock lock(&lock_);
            if (stop_) return false;
        }
        try {
            t.action();
        } catch (...) {
            // A failed action is dropped; the others still run.
        }
    }
    return !due.empty();
}

DWORD KVPHEventPump::next_wait() {
    KVLock lock(&lock_);
    if (!queue_.empty()) return 0;
    DWORD wait = INFINITE;
    const DWORD now = GetTickCount();
    // Timers 250 and 40 ms away give a wait of 40; with no timer the thread sleeps until wake_ is
    // set.
    for (const Timer& t : timers_) {
        DWORD left = is_due(t.due, now) ? 0 : t.due - now;
        wait = std::min(wait, left);
    }
    return wait;
}
