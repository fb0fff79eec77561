// Re-application of every core setting after a settings change; the registrations
// are renewed only when forced or when the port moves.
#include "kvpm_iaxc.h"

#include "kv_pathstr.h"
#include "kvpm_paths.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

int configured_port() {
    KVPXLock lock;
    KVPXEventsOff quiet;
    const char* text = kvpx_obj_val(NULL, KVPM_OID_VOIP_PORT);
    return text ? str_to_int(text) : 0;
}

}  // namespace

void KVPMIax::apply_options(bool force) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::apply_options", __LINE__);
    const int wanted = configured_port();
    const bool moved = wanted != port;
    const bool changed = force || moved;
    fe.print(KVPT_LV_LOW, __LINE__, "force=%d ; port=%d ; wanted=%d", force ? 1 : 0, port.load(), wanted);
    if (port != -1) {
        reset_encryption();
        reset_audio();
        reset_voip_codecs();
        if (changed) unregister_all(false);
        update_caller_id();
    }
    if (moved) {
        port = wanted;
        if (kvph_change_port(wanted) != 0) {
            port = -1;  // the next re-application tries again
            fe.print(KVPT_LV_ERROR, __LINE__, "Could not change port to %d", wanted);
            fe.exitln(__LINE__);
            return;
        }
    }
    if (changed) register_all();
    fe.exitln(__LINE__);
}
