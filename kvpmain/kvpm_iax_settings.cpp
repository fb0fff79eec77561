// The settings that the binding hands to the core: encryption, audio devices and
// volumes, codecs, registrations and caller id. The tree side of each comes with
// its own work; until then each routine gives the core what an empty tree gives.
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"

#include <cstring>

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const int ENC_METHODS_SIZE = 1024;

// An empty text goes as a text of length 1.
int size_with_nul(const char* text) { return static_cast<int>(strlen(text)) + 1; }

}  // namespace

bool KVPMIax::update_enc_methods() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::update_enc_methods", __LINE__);
    char methods[ENC_METHODS_SIZE] = "";
    const bool offered = kvph_enc_get_methods(KVPH_ENC_ALL, methods, ENC_METHODS_SIZE - 1) == 0;
    return kvpm_ret(fe, __LINE__, offered);
}

bool KVPMIax::reset_encryption() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_encryption", __LINE__);
    update_enc_methods();
    // Nothing selected and no method listed: mode 0.
    const char* const selected = "";
    const char* const all = "";
    const int mode = 0;
    kvph_enc_set_methods(KVPH_ENC_OUTGOING, selected, size_with_nul(selected));
    kvph_enc_set_mode(KVPH_ENC_OUTGOING, mode);
    kvph_enc_set_methods(KVPH_ENC_INCOMING, all, size_with_nul(all));
    kvph_enc_set_mode(KVPH_ENC_INCOMING, mode);
    return kvpm_ret(fe, __LINE__, true);
}

bool KVPMIax::get_audio_devs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::get_audio_devs", __LINE__);
    kvph_audio_device* devices = NULL;
    int count = 0, input = 0, output = 0, ring = 0;
    if (kvph_audio_devices_get(&devices, &count, &input, &output, &ring) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not get sound devices");
        return kvpm_ret(fe, __LINE__, false);
    }
    // No device list in the tree to mirror them into.
    return kvpm_ret(fe, __LINE__, false);
}

// Without chosen devices nothing is set, and the volumes wait with them.
bool KVPMIax::reset_audio() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_audio", __LINE__);
    get_audio_devs();
    return kvpm_ret(fe, __LINE__, false);
}

// No codec chosen: the core is not called.
bool KVPMIax::reset_voip_codecs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_voip_codecs", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}

// No accounts: nothing to register or end.
bool KVPMIax::register_all() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::register_all", __LINE__);
    return kvpm_ret(fe, __LINE__, false);
}

bool KVPMIax::unregister_all(bool clear_vmcount) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::unregister_all", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "clear_vmcount=%d", clear_vmcount ? 1 : 0);
    return kvpm_ret(fe, __LINE__, false);
}

// No current user: an empty name and number.
bool KVPMIax::update_caller_id() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::update_caller_id", __LINE__);
    kvph_set_callerid("", "");
    return kvpm_ret(fe, __LINE__, true);
}

void KVPMIax::apply_options(bool force) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::apply_options", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "force=%d", force ? 1 : 0);
    fe.exitln(__LINE__);
}
