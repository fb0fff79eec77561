// Frames, addresses and loopback sockets that the proxy's tests build.
#ifndef KVPS_FRAMES_H
#define KVPS_FRAMES_H

#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "kvpsframe.h"

using Bytes = std::vector<unsigned char>;

// Builds full and mini frames with predictable contents, and loopback sockets to carry them. Every
// header field of a full frame is given by the caller, so a test can set sequence numbers and
// timestamps that a real endpoint wouldn't send. Payload bytes follow a fixed pattern, so a
// receiver's copy can be compared with a newly built frame.
inline Bytes full_frame(uint16_t scall, uint16_t dcall, uint8_t o, uint8_t i, uint8_t type, uint8_t sub,
                        int payload = 0, uint32_t ts = 0x01020304) {
    Bytes f(KVPS_FULL_HDR_LEN + payload);
    kvps_put16(&f[0], uint16_t(scall | IAX_FLAG_FULL));
    kvps_put16(&f[2], dcall);
    kvps_put32(&f[4], ts);
    f[8] = o;
    f[9] = i;
    f[10] = type;
    f[11] = sub;
    // Gives 1, 8, 15 and so on, cut to one byte: k = 37 makes 260, stored as 4.
    for (int k = 0; k < payload; ++k) f[KVPS_FULL_HDR_LEN + k] = uint8_t(k * 7 + 1);
    return f;
}

// The sequence numbers come last here because they are optional, while full_frame takes them
// before the type.
inline Bytes control(uint16_t scall, uint16_t dcall, uint8_t sub, uint8_t o = 0, uint8_t i = 0) {
    return full_frame(scall, dcall, o, i, AST_FRAME_IAX, sub);
}

inline Bytes mini_frame(uint16_t callno, int payload, uint16_t ts = 0x0506) {
    Bytes f(KVPS_MINI_HDR_LEN + payload);
    // The mask keeps the full-frame flag out, or the result would be read as a full frame.
    kvps_put16(&f[0], uint16_t(callno & IAX_CALLNO_MASK));
    kvps_put16(&f[2], ts);
    for (int k = 0; k < payload; ++k) f[KVPS_MINI_HDR_LEN + k] = uint8_t(k * 13 + 5);
    return f;
}

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A UDP socket bound to a free port of 127.0.0.1 (its address in addr); receives time
// out after timeout_ms, 0 for never.
inline SOCKET open_loopback_socket(sockaddr_in& addr, DWORD timeout_ms) {
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    addr = loopback(0);
    // Port 0 lets Windows pick a free port, so tests don't collide; getsockname then puts the
    // chosen one into addr.
    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int len = sizeof addr;
    getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    if (timeout_ms)
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
    // The caller owns the socket and has to close it.
    return s;
}

// Removes the full-frame flag, so it works for mini frames too. The other helper reads bytes 2 and
// 3, which hold a call number only in a full frame.
inline uint16_t scall_of(const unsigned char* f) { return kvps_get16(f) & IAX_CALLNO_MASK; }
inline uint16_t dcall_of(const unsigned char* f) { return kvps_get16(f + 2) & IAX_CALLNO_MASK; }

#endif
