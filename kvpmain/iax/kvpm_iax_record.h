// Copies of the phone core's event records, owned by the binding until handled.
#ifndef KVPM_IAX_RECORD_H
#define KVPM_IAX_RECORD_H

#include "kvphcore.h"
#include "kvvector.h"

#include <cstdint>
#include <memory>

// Where an event stands in the queue: its number (from 1, in queueing order) and the
// number of the first event of the call that its line carried when it was queued
// (0 for an event of no line, or of a line that has carried no call yet).
struct KVPMEventMark {
    uint32_t seq = 0;
    uint32_t call_start = 0;
};

// A queued event with its mark.
struct KVPMIaxRecord {
    kvph_event event;
    KVPMEventMark mark;
};

// A whole copy of the record, every text field of its type ending inside its field.
std::unique_ptr<KVPMIaxRecord> kvpm_copy_event(const kvph_event& event);

// The core's call number of an event that concerns one line; -1 for the others.
int kvpm_event_line(const kvph_event& event);

// Records in arrival order; freed with the list.
class KVPMIaxRecords {
public:
    KVPMIaxRecords() = default;
    ~KVPMIaxRecords() { clear(); }

    // Takes the record over; when it cannot be kept it is freed and the error thrown.
    void push(std::unique_ptr<KVPMIaxRecord> record);
    void swap(KVPMIaxRecords& other) noexcept { items.swap(other.items); }
    // Frees every record; the number freed.
    uint32_t clear();
    uint32_t size() const { return items.size(); }
    const KVPMIaxRecord& at(uint32_t i) const { return *items.at(i); }

    KVPMIaxRecords(const KVPMIaxRecords&) = delete;
    KVPMIaxRecords& operator=(const KVPMIaxRecords&) = delete;

private:
    KVVector<KVPMIaxRecord*> items;
};

#endif
