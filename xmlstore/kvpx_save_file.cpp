/*
 * Writes the bytes to a neighbour file with ".tmp~" added to its name, flushes it, and only then
 * moves it over the target. A failure at any step deletes the neighbour and returns false.
 */
#include "kvpx_save_file.h"

#include "kvhandle.h"

namespace {

bool write_all(HANDLE file, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const DWORD chunk = left > 0x100000 ? 0x100000 : static_cast<DWORD>(left);
        DWORD written = 0;
        // A write that succeeds with no bytes counts as failure, or the loop would never end.
        if (!WriteFile(file, p, chunk, &written, NULL) || written == 0) return false;
        p += written;
        left -= written;
    }
    return FlushFileBuffers(file) != 0;
}

bool write_new_file(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) return false;
    KVHandle file(h);
    return write_all(file.get(), bytes);
}

}  // namespace

bool kvpx_replace_file(const std::string& path, const std::string& bytes, DWORD& error) {
    const std::string temp = path + ".tmp~";
    if (write_new_file(temp, bytes) &&
        MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = ERROR_SUCCESS;
        return true;
    }
    // Read before DeleteFileA, which can set a code of its own.
    error = GetLastError();
    DeleteFileA(temp.c_str());
    return false;
}
