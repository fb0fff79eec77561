#include "kvpm_iax_queue.h"

#include "kvlock.h"

namespace {

const unsigned WAIT_MS = 500;
const unsigned STOP_WAIT_MS = 1;

}  // namespace

KVPMIaxQueue::KVPMIaxQueue() : wake(CreateEventA(NULL, TRUE, FALSE, NULL)), seq(0), wait_ms(WAIT_MS) {}

// Runs on the core's threads: the copy is made before the lock is taken, so the
// core waits only for the append.
bool KVPMIaxQueue::push(const kvph_event& event) {
    try {
        std::unique_ptr<KVPMIaxRecord> copy = kvpm_copy_event(event);
        KVLock guard(lock.get());
        copy->mark = stamp(copy->event);
        records.push(std::move(copy));
        SetEvent(wake.get());
        return true;
    } catch (...) {
        return false;  // nothing leaves the core's thread
    }
}

// The core reuses a freed line at once, so a line's events are told apart by call:
// a call starts with the first state event after the line was reported free.
KVPMEventMark KVPMIaxQueue::stamp(const kvph_event& event) {
    KVPMEventMark mark;
    mark.seq = ++seq;
    const int line = kvpm_event_line(event);
    if (line < 0) return mark;
    LineCall& call = line_calls[line];
    if (event.type == KVPH_EVENT_STATE) {
        const bool free = event.u.state.state == KVPH_CALL_STATE_FREE;
        if (!free && (call.start == 0 || call.freed)) {
            call.start = mark.seq;
            call.freed = false;
        }
        if (free) call.freed = true;
    }
    mark.call_start = call.start;
    return mark;
}

uint32_t KVPMIaxQueue::last_seq() {
    KVLock guard(lock.get());
    return seq;
}

void KVPMIaxQueue::take_all(KVPMIaxRecords* out) {
    KVLock guard(lock.get());
    records.swap(*out);
}

void KVPMIaxQueue::wait() {
    unsigned ms;
    {
        KVLock guard(lock.get());
        ms = wait_ms;
    }
    WaitForSingleObject(wake.get(), ms);
    KVLock guard(lock.get());
    ResetEvent(wake.get());
}

void KVPMIaxQueue::wake_for_stop() {
    KVLock guard(lock.get());
    wait_ms = STOP_WAIT_MS;
    SetEvent(wake.get());
}

uint32_t KVPMIaxQueue::clear() {
    KVLock guard(lock.get());
    return records.clear();
}
