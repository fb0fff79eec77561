// The binding's event queue: records from the core's threads wait here for the
// worker, which a manual-reset event wakes.
#ifndef KVPM_IAX_QUEUE_H
#define KVPM_IAX_QUEUE_H

#include "kvhandle.h"
#include "kvpm_iax_record.h"

#include <map>

class KVPMIaxQueue {
public:
    KVPMIaxQueue();

    // Appends the record with its mark and wakes the worker; false when it could not be kept.
    bool push(const kvph_event& event);
    // The number of the last event queued so far; 0 before the first.
    uint32_t last_seq();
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
    // A line's current call: the number of its first event, and whether the line's
    // last state event said it is free, so that its next call starts afresh.
    struct LineCall {
        uint32_t start = 0;
        bool freed = false;
    };
    // Numbers the event; the caller holds the lock.
    KVPMEventMark stamp(const kvph_event& event);

    KVHandle wake;
    KVPMIaxRecords records;
    uint32_t seq;
    std::map<int, LineCall> line_calls;
    KVCriticalSection lock;
    unsigned wait_ms;
};

#endif
