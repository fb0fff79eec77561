/*
 * Turns the program path or the current directory into a folder text in the caller's buffer.
 * get_program_dir tries argv[0] first and hands the same buffer to get_current_dir when that
 * yields no folder.
 */
#include "kvphone_dir.h"

#include "kv_pathstr.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

char* get_program_dir(char* buffer, int size, int keep_separator) {
    if (!buffer || size <= 0 || __argc <= 0 || !__argv || !__argv[0]) return NULL;
    memset(buffer, 0, size);
    strncpy(buffer, __argv[0], size - 1);
    if (buffer[0] != '.' && cut_file_name(buffer, keep_separator)) return buffer;
    return get_current_dir(buffer, size, keep_separator);
}

char* get_current_dir(char* buffer, int size, int keep_separator) {
    // Four bytes stay in reserve for the separator and the NUL added below: with size 1023, room
    // is 1019, n is at most 1018 and the last write lands at index 1019.
    const int room = size > 4 ? size - 4 : 0;
    const DWORD n = GetCurrentDirectoryA(room, buffer);
    // A directory that does not fit is a failure too, not a half-written buffer.
    if (n < 2 || n >= static_cast<DWORD>(room)) {
        if (size > 0) buffer[0] = '\0';
        return buffer;
    }
    const bool has_separator = buffer[n - 1] == '\\';
    if (keep_separator && !has_separator) {
        buffer[n] = '\\';
        buffer[n + 1] = '\0';
    } else if (!keep_separator && has_separator) {
        buffer[n - 1] = '\0';
    }
    return buffer;
}
