/*
 * Each callback builds its whole result as a string, then lets answer() report the size or copy it
 * out.
 */
#include "kvpx_file_fixture.h"

#include <string.h>

namespace {

// Sizes count the terminator: "enc:pw" needs 7, and a buffer of 6 gives -1 untouched.
int answer(const std::string& result, char* out, int size) {
    if (!out || size <= 0) return static_cast<int>(result.size()) + 1;
    if (size <= static_cast<int>(result.size())) return -1;
    memcpy(out, result.c_str(), result.size() + 1);
    return static_cast<int>(result.size()) + 1;
}

// A length of 0 or less means NUL-terminated text.
std::string input(const char* in, int len) { return len > 0 ? std::string(in, len) : std::string(in); }

}  // namespace

int __stdcall test_encrypt(const char* in, int len, char* out, int size) {
    const std::string text = input(in, len);
    return text == "fail" ? -1 : answer("enc:" + text, out, size);
}

int __stdcall test_decrypt(const char* in, int len, char* out, int size) {
    const std::string text = input(in, len);
    return text.compare(0, 4, "enc:") != 0 ? -1 : answer(text.substr(4), out, size);
}
