/*
 * Keeps the audio settings and offers a fixed table of three devices. The setters only store
 * values, some after a check; no sound hardware is touched.
 */
#include "kvph_media.h"

namespace {

// Not const, since devices_get() hands out a plain pointer to this shared table, which the caller
// must not free.
kvph_audio_device kDevices[] = {
    {"Microphone", KVPH_DEVCAPS_INPUT, 0},
    {"Speakers", KVPH_DEVCAPS_OUTPUT | KVPH_DEVCAPS_RINGING, 1},
    {"Headset", KVPH_DEVCAPS_INPUT | KVPH_DEVCAPS_OUTPUT, 2},
};
const int kDeviceCount = sizeof kDevices / sizeof kDevices[0];

}  // namespace

void KVPHMedia::reset() {
    *this = KVPHMedia();
}

bool KVPHMedia::known_device(int devid) {
    for (const kvph_audio_device& d : kDevices)
        if (d.devid == devid) return true;
    return false;
}

int KVPHMedia::devices_get(kvph_audio_device** devices, int* count, int* input, int* output, int* ring) const {
    if (!devices || !count || !input || !output || !ring) return -1;
    *devices = kDevices;
    *count = kDeviceCount;
    *input = input_;
    *output = output_;
    *ring = ring_;
    return 0;
}

int KVPHMedia::devices_set(int input, int output, int ring) {
    // All three are checked before one is stored, so a refusal leaves the old choice whole.
    if (!known_device(input) || !known_device(output) || !known_device(ring)) return -1;
    input_ = input;
    output_ = output;
    ring_ = ring;
    return 0;
}

int KVPHMedia::set_level(double& field, double level) {
    if (!(level >= 0.0 && level <= 1.0)) return -1;  // also NaN
    field = level;
    return 0;
}

int KVPHMedia::set_formats(int preferred, int allowed) {
    // Preferred bits must lie within the allowed ones: 4 passes with 6, as 4 & 6 is 4, but 1
    // fails.
    if ((preferred & allowed) != preferred) return -1;
    preferred_ = preferred;
    allowed_ = allowed;
    return 0;
}

int KVPHMedia::set_filters(int flags) {
    filters_ = flags;
    return 0;
}

int KVPHMedia::set_silence_threshold(double db) {
    silence_db_ = db;
    return 0;
}
