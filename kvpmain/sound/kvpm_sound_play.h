// The one way out to the Windows sound player, replaceable so that tests can see
// what would play (without an audio device PlaySound itself tells them nothing).
#ifndef KVPM_SOUND_PLAY_H
#define KVPM_SOUND_PLAY_H

#include <windows.h>

typedef BOOL(WINAPI* kvpm_play_sound_fn)(LPCSTR sound, HMODULE module, DWORD flags);

// PlaySoundA unless replaced; NULL puts PlaySoundA back. Returns the one before.
kvpm_play_sound_fn kvpm_set_play_sound(kvpm_play_sound_fn fn);

// Plays the WAV file once, asynchronously; a NULL file stops the sound now playing.
bool kvpm_play_wav(const char* file);

#endif
