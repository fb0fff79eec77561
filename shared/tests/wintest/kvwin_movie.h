// Reading a movie's variables from a window test: the movie-player control in
// place inside a dialog answers through the probe it names on the dialog.
#ifndef KVWIN_MOVIE_H
#define KVWIN_MOVIE_H

#include <windows.h>

#include <string>

// The value of the variable `name` of the movie shown in the top-level window
// `dialog`, read through a receiver window of the calling thread; false when the
// dialog names no probe or no answer came within timeout_ms.
bool kvp_movie_var(HWND dialog, const char* name, std::string* value, unsigned timeout_ms = 2000);

#endif
