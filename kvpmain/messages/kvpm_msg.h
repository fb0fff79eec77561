// The controller's message record and an owning list of records.
#ifndef KVPM_MSG_H
#define KVPM_MSG_H

#include "kvpm_msg_codes.h"
#include "kvvector.h"

#include <cstdint>
#include <string>

// Source kinds on input, target kinds on output.
#define KVPM_MT_ALL    0
#define KVPM_MT_DIALOG 1
#define KVPM_MT_HOOK   2

// On input type and sender tell where a request came from; on output they name the
// targets (sender 0: every target of the kind). A reply copies both from its request.
struct KVPMMessage {
    uint32_t type = 0;
    uint32_t sender = 0;
    uint32_t code = 0;
    KVVector<std::string> params;
};

// Records on the heap, owned by the list until they are taken or the list goes.
class KVPMMsgList {
public:
    KVPMMsgList() {}
    ~KVPMMsgList() { clear(); }
    // On a failure the caller keeps the record.
    void push(KVPMMessage* msg) { items.push_back(msg); }
    void swap(KVPMMsgList& other) noexcept { items.swap(other.items); }
    void clear() {
        for (KVPMMessage* msg : items) delete msg;
        items.clear();
    }
    KVPMMessage* const* begin() const { return items.begin(); }
    KVPMMessage* const* end() const { return items.end(); }
    bool empty() const { return items.empty(); }

    KVPMMsgList(const KVPMMsgList&) = delete;
    KVPMMsgList& operator=(const KVPMMsgList&) = delete;

private:
    KVVector<KVPMMessage*> items;
};

#endif
