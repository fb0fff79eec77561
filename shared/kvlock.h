// Scoped critical-section lock: enters on construction, leaves on destruction.
#ifndef KVLOCK_H
#define KVLOCK_H

#include <windows.h>

class KVLock {
public:
    explicit KVLock(CRITICAL_SECTION* cs) : cs_(cs) {
        if (cs_) EnterCriticalSection(cs_);
    }
    ~KVLock() {
        if (cs_) LeaveCriticalSection(cs_);
    }
    KVLock(const KVLock&) = delete;
    KVLock& operator=(const KVLock&) = delete;

private:
    CRITICAL_SECTION* cs_;
};

#endif
