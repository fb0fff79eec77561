// Base64 encoding and decoding with optional padding and 76-character lines.
#include "kvp_base64.h"

#include <climits>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const int kGroupsPerLine = 19;  // 76 characters
const int kLineLength = 76;

// Gives 0 to 63, or -1 for a character outside the alphabet, "=" included, which the decoder then
// skips.
int alphabet_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Characters of one group of `count` (1 to 3) bytes, the missing bits zero.
char* put_group(const unsigned char* data, int count, char* p) {
    unsigned bits = data[0] << 16;
    if (count > 1) bits |= data[1] << 8;
    if (count > 2) bits |= data[2];
    // `count` bytes give count + 1 characters, taken from the top of the 24 bits down: the single
    // byte 0x41 gives 16 and 16, "QQ".
    for (int i = 0; i <= count; ++i) *p++ = kAlphabet[(bits >> (18 - 6 * i)) & 0x3F];
    return p;
}

// Collects 6-bit values and writes the bytes of each group while they fit.
class Base64Sink {
public:
    // A NULL buffer starts as overflowed, so nothing is written while total_ still counts.
    Base64Sink(unsigned char* out, int room)
        : out_(out), room_(out && room > 0 ? room : 0), overflow_(out == nullptr) {}

    void add(int value) {
        bits_ = (bits_ << 6) | static_cast<unsigned>(value);
        if (++count_ == 4) flush();
    }

    void flush() {
        // Whole bytes only: 4 values give 3 bytes, 3 give 2, 2 give 1, and a lone value gives
        // none. Leftover low bits are dropped.
        const int bytes = count_ * 6 / 8;
        // Overflow stays set, so a later, shorter group cannot be written behind a gap.
        if (!overflow_ && total_ + bytes > room_) overflow_ = true;
        for (int k = 0; k < bytes && !overflow_; ++k)
            out_[total_ + k] = static_cast<unsigned char>(bits_ >> (count_ * 6 - 8 * (k + 1)));
        total_ += bytes;
        bits_ = 0;
        count_ = 0;
    }

    int total() const { return total_; }
    bool overflow() const { return overflow_; }

private:
    unsigned char* out_;
    int room_;
    bool overflow_;
    int total_ = 0;
    unsigned bits_ = 0;
    int count_ = 0;
};

}  // namespace

int base64_encoded_len(int length, unsigned flags) {
    if (length < 0) return 0;
    // Computed in 64 bits because 4 * length can exceed an int. For 4 bytes with padding: 5, plus
    // 1 for the remainder, rounded up to 8 below.
    long long n = 4LL * length / 3;
    if (!(flags & KVP_BASE64_NOPAD)) n += length % 3;
    const long long lines = n / kLineLength;
    if ((n % kLineLength) % 4) n += 4 - (n % kLineLength) % 4;
    // Counts a break for the last line too, though the encoder writes none there: 57 bytes ask for
    // 80 and fill 76.
    if (!(flags & KVP_BASE64_NOCRLF)) n += 2 * (lines + 1);
    return n > INT_MAX ? 0 : static_cast<int>(n);
}

bool base64_encode(const unsigned char* data, int length, char* out, int* out_len,
                   unsigned flags) {
    if (!data || !out || !out_len || length < 0) return false;
    const int needed = base64_encoded_len(length, flags);
    // A size of 0 for a non-empty input means the text would not fit an int. Empty input with line
    // breaks on still asks for 2 bytes of room, yet writes nothing.
    if ((needed == 0 && length > 0) || *out_len < needed) return false;

    const bool line_breaks = !(flags & KVP_BASE64_NOCRLF);
    const int groups = length / 3;
    char* p = out;
    for (int g = 0; g < groups; ++g) {
        // Lines of 76 characters; no break after the last one.
        if (line_breaks && g > 0 && g % kGroupsPerLine == 0) {
            *p++ = '\r';
            *p++ = '\n';
        }
        p = put_group(data + 3 * g, 3, p);
    }

    const int rest = length % 3;
    if (rest) {
        p = put_group(data + 3 * groups, rest, p);
        // One leftover byte gets two "=", two get one.
        if (!(flags & KVP_BASE64_NOPAD))
            for (int i = rest; i < 3; ++i) *p++ = '=';
    }
    *out_len = static_cast<int>(p - out);
    return true;
}

bool base64_decode(const char* text, int text_len, unsigned char* out, int* out_len) {
    if (!text || !out_len) return false;
    Base64Sink sink(out, *out_len);
    for (int i = 0; i < text_len; ++i) {
        const int value = alphabet_value(static_cast<unsigned char>(text[i]));
        if (value >= 0) sink.add(value);
    }
    // A short last group never reaches four values, so its bytes are written only here; padding is
    // not needed for that.
    sink.flush();
    *out_len = sink.total();
    return !sink.overflow();
}
