// Media settings handed to the phone core: codecs, sound devices mirrored into the
// tree and chosen from it, volumes, and the core's levels turned into meter values.
#include "kvpm_iaxc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_msg_codes.h"
#include "kvpm_paths.h"
#include "kvpm_proc.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <cstring>
#include <string>

// Sound devices pass through the settings tree: the core's list is copied under sound.devices, the
// chosen roles are pointed at the new items by devid, and reset_audio reads the ids back through
// those references. Volumes are percentages kept both in the members and in the tree, and
// set_levels turns them into the core's fractions. Levels come the other way, from the core, and
// reach the main dialog only when their meter values differ from the last pair. Tree access runs
// under KVPXLock, taken by the KVPMIax routines and relied on by the helpers.
KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const double PERCENT = 0.01;
const char* const NOT_FOUND = "Object is not found : %s";
const char* const NOT_FOUND_IN = "Object is not found : %s.%s";
// One index serves both the key in the tree and the slot in the id arrays, so this order must
// match the arguments of kvph_audio_devices_get and kvph_audio_devices_set.
const char* const DEVICE_ROLES[] = {"input", "output", "ringing"};
const int ROLE_COUNT = 3;

struct KVPMCodec {
    const char* code;
    int format;
};

// Matched in this order; the first match of the walk is the preferred format.
const KVPMCodec CODECS[] = {
    {"GSM", KVPH_FORMAT_GSM},       {"ILBC", KVPH_FORMAT_ILBC},   {"ULAW", KVPH_FORMAT_ULAW},
    {"ALAW", KVPH_FORMAT_ALAW},     {"G726", KVPH_FORMAT_G726},   {"ADPCM", KVPH_FORMAT_ADPCM},
    {"SLINEAR", KVPH_FORMAT_SLINEAR}, {"LPC10", KVPH_FORMAT_LPC10}, {"G729A", KVPH_FORMAT_G729A},
    {"SPEEX", KVPH_FORMAT_SPEEX},
};

// The last pair of meter values; -1 until the first levels event.
int s_meter_input = -1;
int s_meter_output = -1;

// The match is exact and case-sensitive. An unknown code gives 0, which adds nothing to the
// allowed mask and cannot become the preferred format.
int format_of(const std::string& code) {
    for (const KVPMCodec& c : CODECS)
        if (code == c.code) return c.format;
    return 0;
}

// The devid of the device that `role` of the chosen devices refers to; "" when none.
std::string chosen_devid(KVPXObj* chosen, const char* role) {
    KVPXObj* device = kvpx_get_ref(chosen, role);
    return device ? text_of(kvpx_obj_val(device, "devid")) : std::string();
}

int chosen_device_id(KVPXObj* chosen, const char* role) {
    const std::string devid = chosen_devid(chosen, role);
    return devid.empty() ? -1 : str_to_int(devid);
}

// The core's devices as items of sound.devices, with the oids of the core's current ones.
struct KVPMDeviceList {
    std::string current[ROLE_COUNT];
};

bool add_device(KVPXObj* list, KVPXObj* tmpl, const kvph_audio_device& dev, const int current_ids[],
                KVPMDeviceList* out) {
    // The clone is filled while detached, and its oid is read only after the add, so that the oid
    // names the item in the list.
    KVPXObj* item = kvpx_clone(tmpl, "0");
    if (!item) return false;
    kvpx_set_val(item, "devid", int_to_str(dev.devid).c_str());
    kvpx_set_val(item, "devname", dev.name ? dev.name : "");
    kvpx_set_val(item, "devcaps.input", (dev.capabilities & KVPH_DEVCAPS_INPUT) ? "1" : "0");
    kvpx_set_val(item, "devcaps.output", (dev.capabilities & KVPH_DEVCAPS_OUTPUT) ? "1" : "0");
    kvpx_set_val(item, "devcaps.ringing", (dev.capabilities & KVPH_DEVCAPS_RINGING) ? "1" : "0");
    if (kvpx_add(list, NULL, item) != 0) {
        kvpx_del(item, NULL);  // still ours while detached
        return false;
    }
    const std::string oid = text_of(kvpx_obj_oid(item, NULL));
    // One device may serve several roles: with current ids 2, 2 and 5, device 2 fills the first
    // two entries.
    for (int r = 0; r < ROLE_COUNT; ++r)
        if (dev.devid == current_ids[r]) out->current[r] = oid;
    return true;
}

// The oid of the new item with the devid noted before, else the core's current device.
std::string refound_device(KVPXObj* list, const std::string& devid, const std::string& current) {
    // Without a noted devid there is nothing to look for. When neither the noted nor the current
    // device was added, the result is empty and the role refers to nothing.
    if (!devid.empty())
        if (KVPXObj* item = kvpx_find(list, "devid", devid.c_str(), 0))
            return text_of(kvpx_obj_oid(item, NULL));
    return current;
}

void set_levels(int output, int input) {
    kvph_input_level_set(input * PERCENT);
    kvph_output_level_set(output * PERCENT);
}

// The cast drops the fraction: a level of 0 gives 100, -50 gives 0, and -20.3 gives 59.4, kept as
// 59.
int meter_of(double level) { return static_cast<int>(2 * level + 100); }

// The core takes levels from 0.0 to 1.0 only.
int clamp_percent(int value) { return value < 0 ? 0 : value > 100 ? 100 : value; }

}  // namespace

// A missing or empty list returns false before the core is called, so its formats stay as they
// were.
bool KVPMIax::reset_voip_codecs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_voip_codecs", __LINE__);
    KVPXLock lock;
    KVPXObj* codecs = kvpx_get(NULL, KVPM_OID_CORE_CODECS);
    if (!codecs) {
        fe.print(KVPT_LV_ERROR, __LINE__, NOT_FOUND_IN, KVPM_OID_CORE, "codecs");
        return kvpt_ret(fe, __LINE__, false);
    }
    int count = kvpx_get_count(codecs, NULL);
    if (count <= 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "No codecs selected");
        return kvpt_ret(fe, __LINE__, false);
    }
    int preferred = 0, allowed = 0;
    // The index moves on only past a valid item. With three items and the second one invalid,
    // index 1 is read twice, the count drops to 2, and the walk ends after the former third item.
    for (int i = 0; i < count;) {
        KVPXObj* item = kvpx_get_idx(codecs, i);
        if (!item) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Unexpected end of codecs array");
            break;
        }
        KVPXObj* codec = kvpx_get_ref(item, NULL);
        if (!codec) {
            // A lasting mend of the settings: the next item takes this index.
            fe.print(KVPT_LV_ERROR, __LINE__, "Invalid selected codec oid");
            kvpx_del(item, NULL);
            count = kvpx_get_count(codecs, NULL);
            continue;
        }
        const int format = format_of(text_of(kvpx_obj_val(codec, "code")));
        allowed |= format;
        // The order of the selected list decides, not that of CODECS: an unknown code followed by
        // ULAW and GSM prefers ULAW and allows both.
        if (!preferred) preferred = format;
        ++i;
    }
    fe.print(KVPT_LV_LOW, __LINE__, "preferred=0x%X ; allowed=0x%X", preferred, allowed);
    kvph_set_formats(preferred, allowed);
    return kvpt_ret(fe, __LINE__, true);
}

// Each lookup that can fail comes before the clear, so a false return leaves the old list and the
// chosen devices untouched.
bool KVPMIax::get_audio_devs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::get_audio_devs", __LINE__);
    kvph_audio_device* devices = NULL;
    int count = 0, ids[ROLE_COUNT] = {0, 0, 0};
    if (kvph_audio_devices_get(&devices, &count, &ids[0], &ids[1], &ids[2]) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not get sound devices");
        return kvpt_ret(fe, __LINE__, false);
    }
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* list = kvpx_get(NULL, KVPM_OID_SOUND_DEVICES);
    if (!list) {
        fe.print(KVPT_LV_ERROR, __LINE__, NOT_FOUND, KVPM_OID_SOUND_DEVICES);
        return kvpt_ret(fe, __LINE__, false);
    }
    KVPXObj* chosen = kvpx_get(NULL, KVPM_OID_CORE_SOUND_DEVICES);
    if (!chosen) {
        fe.print(KVPT_LV_ERROR, __LINE__, NOT_FOUND_IN, KVPM_OID_CORE, "sound.devices");
        return kvpt_ret(fe, __LINE__, false);
    }
    std::string noted[ROLE_COUNT];
    // This must precede the clear: the chosen roles refer to items of the old list, whose devids
    // cannot be read once the items are gone.
    for (int r = 0; r < ROLE_COUNT; ++r) noted[r] = chosen_devid(chosen, DEVICE_ROLES[r]);
    KVPXObj* tmpl = kvpx_get(NULL, KVPM_TPL_SDEV);
    if (!tmpl) {
        fe.print(KVPT_LV_ERROR, __LINE__, NOT_FOUND, KVPM_TPL_SDEV);
        return kvpt_ret(fe, __LINE__, false);
    }
    kvpx_clear(list, NULL);
    KVPMDeviceList added;
    for (int i = 0; devices && i < count; ++i) add_device(list, tmpl, devices[i], ids, &added);
    for (int r = 0; r < ROLE_COUNT; ++r)
        kvpx_set_val(chosen, DEVICE_ROLES[r], refound_device(list, noted[r], added.current[r]).c_str());
    return kvpt_ret(fe, __LINE__, true);
}

bool KVPMIax::reset_audio() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::reset_audio", __LINE__);
    // Called before the lock below, as it takes its own. When it fails, the references already in
    // the tree are used.
    get_audio_devs();
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* chosen = kvpx_get(NULL, KVPM_OID_CORE_SOUND_DEVICES);
    if (!chosen) {
        fe.print(KVPT_LV_ERROR, __LINE__, NOT_FOUND_IN, KVPM_OID_CORE, "sound.devices");
        return kvpt_ret(fe, __LINE__, false);
    }
    int ids[ROLE_COUNT];
    for (int r = 0; r < ROLE_COUNT; ++r) ids[r] = chosen_device_id(chosen, DEVICE_ROLES[r]);
    if (ids[0] < 0 || ids[1] < 0 || ids[2] < 0)
        fe.print(KVPT_LV_WARN, __LINE__, "Invalid device id : input= %d ; output= %d ; ring = %d ", ids[0],
                 ids[1], ids[2]);
    // Done after the warning so that the trace shows the ids as found; -1, 3 and -1 become 0, 3
    // and 0.
    for (int& id : ids)
        if (id < 0) id = 0;
    if (kvph_audio_devices_set(ids[0], ids[1], ids[2]) != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not set audio devices");
        return kvpt_ret(fe, __LINE__, false);
    }
    if (KVPXObj* volumes = kvpx_get(NULL, KVPM_OID_CORE_SOUND_VOLUMES)) {
        output_volume = str_to_int(text_of(kvpx_obj_val(volumes, "output")));
        input_volume = str_to_int(text_of(kvpx_obj_val(volumes, "input")));
    }
    set_levels(output_volume, input_volume);
    return kvpt_ret(fe, __LINE__, true);
}

void KVPMIax::set_volumes(int output, int input) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::set_volumes", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "output=%d ; input=%d", output, input);
    // Clamped before anything is stored, so that the members, the core and the tree agree: 130 is
    // kept as 100 and reaches the core as 1.0.
    output = clamp_percent(output);
    input = clamp_percent(input);
    output_volume = output;
    input_volume = input;
    set_levels(output, input);
    KVPXLock lock;
    KVPXEventsOff quiet;
    if (KVPXObj* volumes = kvpx_get(NULL, KVPM_OID_CORE_SOUND_VOLUMES)) {
        kvpx_set_val(volumes, "output", int_to_str(output).c_str());
        kvpx_set_val(volumes, "input", int_to_str(input).c_str());
    }
    fe.exitln(__LINE__);
}

void KVPMIax::iax_levels_handler(const kvph_levels* levels) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_levels_handler", __LINE__);
    if (!levels) {
        fe.exitln(__LINE__);
        return;
    }
    fe.print(KVPT_LV_LOW, __LINE__, "input=%g ; output=%g", levels->input, levels->output);
    const int input = meter_of(levels->input), output = meter_of(levels->output);
    // Comparing the converted values drops changes too small to show: input levels of -20.1 and
    // -20.3 both give 59, so with a steady output no second message is posted.
    if (input == s_meter_input && output == s_meter_output) {
        fe.exitln(__LINE__);
        return;
    }
    s_meter_input = input;
    s_meter_output = output;
    fe.print(KVPT_LV_LOW, __LINE__, "meters=%d,%d", output, input);
    send_level_meters(output, input);
    fe.exitln(__LINE__);
}

// To the main dialog alone; without one the pair is only remembered.
void KVPMIax::send_level_meters(int output, int input) {
    KVPMDialogs* dialogs = owner ? owner->dialogs : NULL;
    if (!dialogs || !owner->proc) return;
    const int main_dlg = dialogs->getDlgId(dialogs->getMainDlgOid());
    if (!main_dlg) return;
    KVPMMessage msg;
    // This type together with the dialog's id as sender aims the message at one dialog. The
    // parameters are read by position, output first.
    msg.type = KVPM_MT_DIALOG;
    msg.sender = static_cast<uint32_t>(main_dlg);
    msg.code = KVPM_MSG_LEVEL_METERS;
    msg.params.push_back(int_to_str(output));
    msg.params.push_back(int_to_str(input));
    owner->proc->postMsg(&msg);
}
