// The settings that the binding hands to the core: encryption, audio devices and
// volumes, codecs, registrations and caller id. The tree side of each comes with
// its own work; until then each routine gives the core what an empty tree gives.
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

