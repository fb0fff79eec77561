// Base64: sizes, encoding against OpenSSL, line layout, and lenient decoding.
#include "kvp_base64.h"

#include "kvp_cipher_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each combination of the two options, so the tests that loop over it meet padding and line breaks
// both alone and together.
const unsigned kFlagSets[] = {0, KVP_BASE64_NOPAD, KVP_BASE64_NOCRLF,
                              KVP_BASE64_NOPAD | KVP_BASE64_NOCRLF};

std::string encode(const std::string& bytes, unsigned flags) {
    // One slot beyond the size asked for starts as '#'. It keeps out[n] readable when the encoder
    // fills all its room, and shows whether a NUL was put behind the text.
    std::vector<char> out(base64_encoded_len(static_cast<int>(bytes.size()), flags) + 1, '#');
    int n = static_cast<int>(out.size()) - 1;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (!base64_encode(data, static_cast<int>(bytes.size()), out.data(), &n, flags))
        return "<failed>";
    EXPECT_EQ('#', out[n]) << "wrote a terminator";
    return std::string(out.data(), n);
}

// Decodes into a buffer of `room` bytes; the text is taken with its length.
struct Decoded {
    bool ok;
    int length;
    std::string bytes;
};
Decoded decode(const std::string& text, int room) {
    // At least one byte, so that out.data() is not null when room is 0.
    std::vector<unsigned char> out(room > 0 ? room : 1);
    int n = room;
    const bool ok = base64_decode(text.data(), static_cast<int>(text.size()), out.data(), &n);
    // After a failure n is the length needed, which can exceed room; taking no bytes then avoids
    // reading past the buffer.
    const int kept = ok ? n : 0;
    return {ok, n, std::string(reinterpret_cast<const char*>(out.data()), kept)};
}

// The size is an upper bound, not the exact length: 57 bytes give 19 groups or 76 characters, yet
// 80 is asked for with line breaks, and one unpadded byte asks for 4 though only 2 are written.
// 1000 bytes need 334 groups, hence 1336. A negative length, or one whose text exceeds an int,
// gives 0.
TEST(Base64EncodedLen, Table) {
    struct Case {
        int length;
        unsigned flags;
        int expected;
    } cases[] = {
        {0, KVP_BASE64_NOCRLF, 0},  {1, KVP_BASE64_NOCRLF, 4},   {2, KVP_BASE64_NOCRLF, 4},
        {3, KVP_BASE64_NOCRLF, 4},  {4, KVP_BASE64_NOCRLF, 8},   {57, KVP_BASE64_NOCRLF, 76},
        {58, KVP_BASE64_NOCRLF, 80}, {1000, KVP_BASE64_NOCRLF, 1336},
        {0, 0, 2},                  {57, 0, 80},                 {3, 0, 6},
        {1, KVP_BASE64_NOPAD | KVP_BASE64_NOCRLF, 4},
        {-1, 0, 0},                 {-1, KVP_BASE64_NOCRLF, 0},
        {0x7FFFFFFF, KVP_BASE64_NOCRLF, 0},  // text would not fit an int
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, base64_encoded_len(c.length, c.flags))
            << "length " << c.length << " flags " << c.flags;
}

TEST(Base64Encode, OneLineMatchesOpenSsl) {
    for (size_t length = 0; length < 300; ++length) {
        const std::string bytes = sample_text(length, static_cast<unsigned>(length));
        EXPECT_EQ(reference_base64(bytes), encode(bytes, KVP_BASE64_NOCRLF)) << length;
    }
}

TEST(Base64Encode, NeverWritesMoreThanTheSizeItAsksFor) {
    for (unsigned flags : kFlagSets)
        for (int length = 0; length < 400; ++length) {
            // One byte more than length keeps data() non-null for the empty input.
            const std::vector<unsigned char> bytes(length + 1, 'x');
            const int needed = base64_encoded_len(length, flags);
            // Eight guard bytes behind the granted room must come through unchanged.
            std::vector<char> out(needed + 8, '#');
            int n = needed;
            ASSERT_TRUE(base64_encode(bytes.data(), length, out.data(), &n, flags))
                << length << " flags " << flags;
            EXPECT_LE(n, needed) << length << " flags " << flags;
            EXPECT_EQ(std::string(8, '#'), std::string(out.data() + needed, 8))
                << length << " flags " << flags;
        }
}

// A line holds 57 bytes as 76 characters, and the break is written only when a full group follows.
// So 60 bytes put the last group on a second line, while byte 58 alone adds its padded group to
// the first line, which becomes 80 characters long.
TEST(Base64Encode, PaddingAndLineBreaks) {
    struct Case {
        const char* what;
        std::string bytes;
        unsigned flags;
        std::string expected;
    } cases[] = {
        {"one byte padded", "A", KVP_BASE64_NOCRLF, "QQ=="},
        {"two bytes padded", "AB", KVP_BASE64_NOCRLF, "QUI="},
        {"one byte unpadded", "A", KVP_BASE64_NOPAD | KVP_BASE64_NOCRLF, "QQ"},
        {"two bytes unpadded", "AB", KVP_BASE64_NOPAD | KVP_BASE64_NOCRLF, "QUI"},
        {"one full line has no break", std::string(57, 'a'), 0,
         reference_base64(std::string(57, 'a'))},
        {"a break after 76 characters", std::string(60, 'a'), 0,
         reference_base64(std::string(57, 'a')) + "\r\n" + reference_base64("aaa")},
        {"a short last group stays on the last line", std::string(58, 'a'), 0,
         reference_base64(std::string(57, 'a')) + "YQ=="},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, encode(c.bytes, c.flags)) << c.what;
}

// Three bytes need 4 characters, so a room of 3 is one short, while 8 is ample and leaves the null
// pointer or the negative length as the reason to refuse.
TEST(Base64Encode, RefusesBadArguments) {
    const unsigned char data[3] = {1, 2, 3};
    char out[8];
    int small = 3;
    EXPECT_FALSE(base64_encode(data, 3, out, &small, KVP_BASE64_NOCRLF)) << "buffer too small";
    int n = 8;
    EXPECT_FALSE(base64_encode(nullptr, 3, out, &n, KVP_BASE64_NOCRLF));
    EXPECT_FALSE(base64_encode(data, 3, nullptr, &n, KVP_BASE64_NOCRLF));
    EXPECT_FALSE(base64_encode(data, 3, out, nullptr, KVP_BASE64_NOCRLF));
    EXPECT_FALSE(base64_encode(data, -1, out, &n, KVP_BASE64_NOCRLF));
}

TEST(Base64Decode, LenientInput) {
    const std::string sample = sample_text(200, 7);
    const std::string text = reference_base64(sample);
    std::string broken;  // the same text in lines of 76 characters
    // 200 bytes give 268 characters, cut into lines of 76, 76, 76 and 40; the last one ends in
    // CRLF too.
    for (size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\r\n";
    // Skipped characters do not end a group: its four characters are gathered across them. In
    // "QUJDx" the x carries 6 bits, too few for a byte. The junk literal is split behind \x01
    // because the D is a hex digit and would become part of the escape.
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"padded", "QUJD", "ABC"},
        {"padding appended", "QUJD=", "ABC"},
        {"blank in the middle", "QU JD", "ABC"},
        {"one byte padded", "QQ==", "A"},
        {"one byte unpadded", "QQ", "A"},
        {"two bytes unpadded", "QUI", "AB"},
        {"long text broken into CRLF lines", broken, sample},
        {"junk between the groups", "Q*U\tJ\x01" "D!~", "ABC"},
        {"bytes above 127 are junk", "Q\xC3U\xA9JD", "ABC"},
        {"a lone last character gives no byte", "QUJDx", "ABC"},
        {"no alphabet character at all", "!!== ..\r\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        // More room than the text can decode to, so a failure here is never about size.
        const Decoded d = decode(c.text, static_cast<int>(c.text.size()) + 4);
        EXPECT_TRUE(d.ok) << c.what;
        EXPECT_EQ(c.expected, d.bytes) << c.what;
    }
}

// n carries the room in and the full length out, so it is set anew before each call. The text
// decodes to ABCDEF in two groups: a room of 2 takes neither, a room of 3 takes ABC and the call
// still fails, reporting 6.
TEST(Base64Decode, OverflowCountsButDoesNotWrite) {
    unsigned char out[4] = {9, 9, 9, 9};
    int n = 2;
    EXPECT_FALSE(base64_decode("QUJDREVG", 8, out, &n));
    EXPECT_EQ(6, n) << "reports the full length";
    EXPECT_EQ(9, out[0]) << "a group that does not fit is not written";

    n = 3;
    EXPECT_FALSE(base64_decode("QUJDREVG", 8, out, &n));
    EXPECT_EQ(6, n);
    EXPECT_EQ(std::string("ABC"), std::string(reinterpret_cast<char*>(out), 3));

    n = 100;
    EXPECT_FALSE(base64_decode("QUJD", 4, nullptr, &n)) << "no buffer: only the size";
    EXPECT_EQ(3, n);
}

TEST(Base64Decode, RefusesNullPointers) {
    unsigned char out[4];
    int n = 4;
    EXPECT_FALSE(base64_decode(nullptr, 4, out, &n));
    EXPECT_FALSE(base64_decode("QUJD", 4, out, nullptr));
    // The encoder refuses a length of -1; the decoder treats a negative length as empty text and
    // succeeds.
    n = 4;
    EXPECT_TRUE(base64_decode("QUJD", -5, out, &n)) << "a negative length decodes nothing";
    EXPECT_EQ(0, n);
}

// The room is exactly the original length, so decoding must manage without slack. 56 to 59 lie
// around the 57-byte line, and 1001 leaves a last group of two bytes. A failed decode returns no
// bytes and so fails the comparison.
TEST(Base64, RoundTripInEveryMode) {
    for (unsigned flags : kFlagSets)
        for (size_t length : {1u, 2u, 3u, 56u, 57u, 58u, 59u, 200u, 1001u}) {
            const std::string bytes = sample_text(length, static_cast<unsigned>(length + flags));
            const std::string text = encode(bytes, flags);
            EXPECT_EQ(bytes, decode(text, static_cast<int>(length)).bytes)
                << length << " flags " << flags;
        }
}

}  // namespace
