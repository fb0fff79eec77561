// Audio devices, volume levels, codecs and the audio filters of the core.
// Every method runs under the core's lock.
#ifndef KVPH_MEDIA_H
#define KVPH_MEDIA_H

#include "kvphcore.h"

class KVPHMedia {
public:
    void reset();

    int devices_get(kvph_audio_device** devices, int* count, int* input, int* output, int* ring) const;
    int devices_set(int input, int output, int ring);
    int set_input_level(double level) { return set_level(input_level_, level); }
    int set_output_level(double level) { return set_level(output_level_, level); }
    int set_formats(int preferred, int allowed);
    int set_filters(int flags);
    int set_silence_threshold(double db);

private:
    static int set_level(double& field, double level);
    static bool known_device(int devid);

    int input_ = 0;
    int output_ = 1;
    int ring_ = 1;
    double input_level_ = 1.0;
    double output_level_ = 1.0;
    int preferred_ = 0;
    int allowed_ = 0;
    int filters_ = 0;
    double silence_db_ = 0.0;
};

#endif
