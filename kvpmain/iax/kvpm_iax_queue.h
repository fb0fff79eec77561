// The binding's event queue: records from the core's threads wait here for the
// worker, which a manual-reset event wakes.
#ifndef KVPM_IAX_QUEUE_H
#define KVPM_IAX_QUEUE_H

#include "kvhandle.h"
#include "kvpm_iax_record.h"

class KVPMIaxQueue {
public:
    KVPMIaxQueue();

    // Appends the record and wakes the worker; false when it could not be kept.
    bool push(const kvph_event& event);
    // Swaps the whole queue into an empty list at once, leaving the queue empty.
    void take_all(KVPMIaxRecords* out);
    // Waits for the wake event at most the wait time, then resets it.
    void wait();
    // From now on a wait lasts 1 ms; wakes the worker at once.
    void wake_for_stop();
    // Frees every queued record; the number freed.
    uint32_t clear();

    KVPMIaxQueue(const KVPMIaxQueue&) = delete;
    KVPMIaxQueue& operator=(const KVPMIaxQueue&) = delete;

private:
    KVHandle wake;
    KVPMIaxRecords records;
    KVCriticalSection lock;
    unsigned wait_ms;
};

#endif
