/*
 * Cuts paths by scanning back from the end and writing a NUL, and converts between numbers and
 * text. get_file_dir runs cut_file_name on its own copy, so the caller's string stays unchanged.
 */
#include "kv_pathstr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

bool cut_file_name(char* path, int keep) {
    if (!path || !*path) return false;
    for (char* c = path + strlen(path); c-- != path;) {
        // "C:a.txt" becomes "C:" whatever `keep` says.
        if (*c == ':') {
            c[1] = '\0';
            return true;
        }
        if (*c == '\\' || *c == '/') {
            c[keep ? 1 : 0] = '\0';
            return true;
        }
    }
    return false;
}

std::string get_file_dir(const std::string& path, int keep) {
    std::vector<char> buf(path.begin(), path.end());
    buf.push_back('\0');
    cut_file_name(buf.data(), keep);
    return std::string(buf.data());
}

int str_to_int(const std::string& text) { return atoi(text.c_str()); }

std::string int_to_str(int value) { return std::to_string(value); }
