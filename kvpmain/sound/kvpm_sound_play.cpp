/*
 * Passes WAV playback through a replaceable function pointer, swapped atomically; starting a file
 * returns at once, and a null file becomes a stop request.
 */
#include "kvpm_sound_play.h"

#include <mmsystem.h>

namespace {

volatile kvpm_play_sound_fn s_play = PlaySoundA;

}  // namespace

kvpm_play_sound_fn kvpm_set_play_sound(kvpm_play_sound_fn fn) {
    return reinterpret_cast<kvpm_play_sound_fn>(InterlockedExchangePointer(
        reinterpret_cast<void* volatile*>(&s_play), reinterpret_cast<void*>(fn ? fn : PlaySoundA)));
}

bool kvpm_play_wav(const char* file) {
    const DWORD flags = file ? SND_FILENAME | SND_ASYNC : 0;
    return s_play(file, NULL, flags) != FALSE;
}
