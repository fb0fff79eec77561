// Instance ids of array items: about 100 ids per second above the previous
// process's start, so ids of earlier runs saved in files are not met again soon.
#include <climits>

#include "kvpx_obj.h"
#include "kvpx_state.h"

namespace {

const long long OIID_EPOCH = 1149240000LL;
const long long OIID_MAX_SEED = 21473836LL;  // times 100 still fits an int
const long long OIID_CYCLE = OIID_MAX_SEED - 65535;
const long long OIID_FLOOR = 65536;

long long oiid_seed(long long now) {
    long long v = now - OIID_EPOCH;
    if (v > OIID_MAX_SEED) v -= (v - OIID_MAX_SEED + OIID_CYCLE - 1) / OIID_CYCLE * OIID_CYCLE;
    return v * 100;
}

}  // namespace

int kvpx_next_oiid() {
    KVPXState& s = kvpx_state();
    long long v = s.oiidCounter;
    if (v == 0) v = oiid_seed(s.oiidClock());
    // Small ids, and ids that no longer fit an int, start again above 65535.
    if ((v >= -1 && v <= 65535) || v >= INT_MAX || v < INT_MIN) v = OIID_FLOOR;
    s.oiidCounter = static_cast<int>(v + 1);
    return s.oiidCounter;
}
