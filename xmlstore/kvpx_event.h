// Events off for a scope: loading a file raises nothing.
#ifndef KVPX_EVENT_H
#define KVPX_EVENT_H

#include "kvpx_obj.h"

// Calls every registered hook with the event, in registration order, unless
// events are off or there is no root. The module state's default raiser.
void kvpx_deliver_event(int xev, KVPXObj* obj, int reserved, void* pdata);

class KVPXEventsSuppressed {
public:
    KVPXEventsSuppressed() { KVPXObj::enableEv(0); }
    ~KVPXEventsSuppressed() { KVPXObj::enableEv(1); }
    KVPXEventsSuppressed(const KVPXEventsSuppressed&) = delete;
    KVPXEventsSuppressed& operator=(const KVPXEventsSuppressed&) = delete;
};

#endif
