// Bytes as lower-case hex, for the test tools' output lines.
#ifndef KVPS_HEX_H
#define KVPS_HEX_H

#include <string>

inline std::string to_hex(const unsigned char* p, int n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

#endif
