// Copies of the phone core's event records, owned by the binding until handled.
#ifndef KVPM_IAX_RECORD_H
#define KVPM_IAX_RECORD_H

#include "kvphcore.h"
#include "kvvector.h"

#include <cstdint>
#include <memory>

// A whole copy of the record, every text field of its type ending inside its field.
std::unique_ptr<kvph_event> kvpm_copy_event(const kvph_event& event);

// Records in arrival order; freed with the list.
class KVPMIaxRecords {
public:
    KVPMIaxRecords() = default;
    ~KVPMIaxRecords() { clear(); }

    // Takes the record over; when it cannot be kept it is freed and the error thrown.
    void push(std::unique_ptr<kvph_event> record);
    void swap(KVPMIaxRecords& other) noexcept { items.swap(other.items); }
    // Frees every record; the number freed.
    uint32_t clear();
    uint32_t size() const { return items.size(); }
    const kvph_event& at(uint32_t i) const { return *items.at(i); }

    KVPMIaxRecords(const KVPMIaxRecords&) = delete;
    KVPMIaxRecords& operator=(const KVPMIaxRecords&) = delete;

private:
    KVVector<kvph_event*> items;
};

#endif
