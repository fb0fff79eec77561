/*
 * Builds the process-wide state on the first kvpx_state() call, with events and reference loads
 * wired to their default handlers, and deletes the object tree before the lock when the state is
 * destroyed.
 */
#include "kvpx_state.h"

#include <ctime>

#include "kvpx_event.h"
#include "kvpx_obj.h"
#include "kvpx_ref.h"

namespace {

long long system_clock_seconds() { return static_cast<long long>(time(NULL)); }

}  // namespace

KVPXState::KVPXState()
    : root(NULL),
      initCount(0),
      oiidCounter(0),
      oiidClock(system_clock_seconds),
      error(XERR_OK),
      eventsOff(0),
      encrypt(NULL),
      decrypt(NULL),
      raiseHandler(kvpx_deliver_event),
      refLoader(kvpx_load_ref) {
    InitializeCriticalSection(&lock);
}

KVPXState::~KVPXState() {
    delete root;
    root = NULL;
    DeleteCriticalSection(&lock);
}

KVPXState& kvpx_state() {
    static KVPXState state;
    return state;
}
