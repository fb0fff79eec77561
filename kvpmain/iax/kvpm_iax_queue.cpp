#include "kvpm_iax_queue.h"

#include "kvlock.h"

namespace {

const unsigned WAIT_MS = 500;
const unsigned STOP_WAIT_MS = 1;

}  // namespace

KVPMIaxQueue::KVPMIaxQueue() : wake(CreateEventA(NULL, TRUE, FALSE, NULL)), wait_ms(WAIT_MS) {}

// Runs on the core's threads: the copy is made before the lock is taken, so the
// core waits only for the append.
bool KVPMIaxQueue::push(const kvph_event& event) {
    try {
        std::unique_ptr<kvph_event> copy = kvpm_copy_event(event);
        KVLock guard(lock.get());
        records.push(std::move(copy));
        SetEvent(wake.get());
        return true;
    } catch (...) {
        return false;  // nothing leaves the core's thread
    }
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
