// Recording files: PCM WAV, 8 kHz, 16 bits, mono.
#ifndef KVPH_WAV_H
#define KVPH_WAV_H

#include <string>

// A new file with a header and no samples; false when it cannot be written.
bool kvph_wav_create(const std::string& path);
// Appends this much silence and brings the header's sizes up to date.
bool kvph_wav_append_silence(const std::string& path, unsigned ms);

#endif
