/*
 * Writes recording files by keeping a fixed 44-byte header in front of raw samples. Creation
 * writes a header for zero bytes of data. Appending adds zero samples at the end, works out the
 * new data size from the file's length and then rewrites the header in place.
 */
#include "kvph_wav.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const uint32_t kRate = 8000;
const uint16_t kBits = 16;
// 8000 samples of 2 bytes a second make 16 bytes a millisecond, so 20 ms take 320 bytes.
const uint32_t kBytesPerMs = kRate * (kBits / 8) / 1000;
const long kHeaderSize = 44;

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

File open_file(const std::string& path, const char* mode) {
    return File(std::fopen(path.c_str(), mode), &std::fclose);
}

void put_u32(unsigned char* p, uint32_t v) {
    // WAV numbers are little-endian: the lowest byte goes first, whatever the machine's own order.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void make_header(unsigned char (&h)[kHeaderSize], uint32_t data_bytes) {
    std::copy_n("RIFF", 4, h);
    // The RIFF size leaves out its own 8 bytes: 44 - 8 = 36, plus the data.
    put_u32(h + 4, 36 + data_bytes);
    std::copy_n("WAVEfmt ", 8, h + 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);  // PCM
    put_u16(h + 22, 1);  // mono
    put_u32(h + 24, kRate);
    put_u32(h + 28, kRate * (kBits / 8));
    put_u16(h + 32, kBits / 8);
    put_u16(h + 34, kBits);
    std::copy_n("data", 4, h + 36);
    put_u32(h + 40, data_bytes);
}

bool write_header(FILE* f, uint32_t data_bytes) {
    unsigned char header[kHeaderSize];
    make_header(header, data_bytes);
    return std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header;
}

}  // namespace

bool kvph_wav_create(const std::string& path) {
    File f = open_file(path, "wb");
    return f && write_header(f.get(), 0) && std::fflush(f.get()) == 0;
}

bool kvph_wav_append_silence(const std::string& path, unsigned ms) {
    File f = open_file(path, "r+b");
    if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    const long end = std::ftell(f.get());
    // A file shorter than a header would make the size below wrap around.
    if (end < kHeaderSize) return false;
    const std::vector<unsigned char> silence(static_cast<size_t>(ms) * kBytesPerMs, 0);
    if (!silence.empty() && std::fwrite(silence.data(), 1, silence.size(), f.get()) != silence.size())
        return false;
    const uint32_t data_bytes = static_cast<uint32_t>(end - kHeaderSize + silence.size());
    return write_header(f.get(), data_bytes) && std::fflush(f.get()) == 0;
}
