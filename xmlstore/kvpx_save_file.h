// Replacing a store file as a whole.
#ifndef KVPX_SAVE_FILE_H
#define KVPX_SAVE_FILE_H

#include <windows.h>

#include <string>

// Writes the bytes into a temporary file beside `path` and then moves it into its
// place, so that a crash or a full disk leaves the old file as it was. False with the
// Windows error code when the file could not be written or replaced.
bool kvpx_replace_file(const std::string& path, const std::string& bytes, DWORD& error);

#endif
