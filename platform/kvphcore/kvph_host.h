// What the core's parts need from the core: sending events and acting later,
// both on the core's own thread and under the core's lock.
#ifndef KVPH_HOST_H
#define KVPH_HOST_H

#include "kvphcore.h"

#include <functional>

class KVPHHost {
public:
    virtual ~KVPHHost() = default;
    virtual void post(const kvph_event& event) = 0;
    // The action runs under the core's lock, only while the core still runs.
    virtual void later(int delay_ms, std::function<void()> action) = 0;
};

#endif
