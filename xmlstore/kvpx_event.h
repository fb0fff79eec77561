// Events off for a scope: loading a file raises nothing.
#ifndef KVPX_EVENT_H
#define KVPX_EVENT_H

#include "kvpx_obj.h"

class KVPXEventsSuppressed {
public:
    KVPXEventsSuppressed() { KVPXObj::enableEv(0); }
    ~KVPXEventsSuppressed() { KVPXObj::enableEv(1); }
    KVPXEventsSuppressed(const KVPXEventsSuppressed&) = delete;
    KVPXEventsSuppressed& operator=(const KVPXEventsSuppressed&) = delete;
};

#endif
