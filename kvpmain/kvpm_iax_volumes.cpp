// Volumes from the user interface: to the phone core at once, and into the settings.
#include "kvpm_iaxc.h"

#include "kv_pathstr.h"
#include "kvpm_paths.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

// The core takes levels as fractions: 80 percent goes out as 0.8.
const double PERCENT = 0.01;

}  // namespace

void KVPMIax::set_volumes(int output, int input) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::set_volumes", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "output=%d ; input=%d", output, input);
    output_volume = output;
    input_volume = input;
    kvph_input_level_set(input * PERCENT);
    kvph_output_level_set(output * PERCENT);
    // Taken only after the core has its levels, so the core calls do not run under the store lock.
    KVPXLock lock;
    KVPXEventsOff quiet;
    // Without the volumes object nothing is stored, but the members and the core keep the new
    // levels.
    if (KVPXObj* volumes = kvpx_get(NULL, KVPM_OID_CORE_SOUND_VOLUMES)) {
        kvpx_set_val(volumes, "output", int_to_str(output).c_str());
        kvpx_set_val(volumes, "input", int_to_str(input).c_str());
    }
    fe.exitln(__LINE__);
}
