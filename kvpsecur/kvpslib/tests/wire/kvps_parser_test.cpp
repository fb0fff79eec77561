// The element parser and the frame writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kvps_log_capture.h"
#include "kvpsiax2parser.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Builds one element as it goes on the wire: id, length, data. The length byte keeps only the low
// eight bits of the size, so data must stay within 255 bytes; 256 bytes would announce a length of
// 0.
Bytes ie(int id, const Bytes& data) {
    Bytes out(2 + data.size());
    out[0] = uint8_t(id);
    out[1] = uint8_t(data.size());
    std::copy(data.begin(), data.end(), out.begin() + 2);
    return out;
}

Bytes ie(int id, const std::string& text) { return ie(id, Bytes(text.begin(), text.end())); }

// Each byte is i * 7 + seed modulo 256, so pattern(3, 3) is 3, 10, 17. As 7 is odd, no value
// repeats within 256 bytes, and a shifted or swapped piece shows up in a comparison.
Bytes pattern(int len, int seed) {
    Bytes out(len);
    for (int i = 0; i < len; ++i) out[i] = uint8_t(i * 7 + seed);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes bytes_of(const kvps_ie_bytes& f) { return Bytes(f.data, f.data + f.len); }
Bytes encdata_of(const kvps_ies& ies) { return Bytes(ies.encdata, ies.encdata + ies.encdata_len); }

// One row of the parser table. The check runs after a failed parse too, so it can look at what was
// stored before the failure. A null logged text means the log is not examined, not that it must be
// empty.
struct ParseCase {
    const char* name;
    Bytes area;
    int result;
    std::function<void(const kvps_ies&)> check;
    const char* logged;  // a message the parse must log, or nullptr
};

std::vector<ParseCase> parse_cases() {
    // The joining rows capture these by value, because their lambdas run after this function has
    // returned.
    Bytes piece1 = pattern(255, 1), piece2 = pattern(255, 2), piece3 = pattern(3, 3);
    return {
        {"last element longer than what remains keeps the earlier ones",
         cat({ie(6, "bob"), ie(65, Bytes{0x01, 0x02}), Bytes{22, 10, 'a', 'b', 'c'}}), -1,
         [](const kvps_ies& r) {
             // The last element announces 10 bytes with only 3 left. The parse stops before
             // storing it, so the cause stays empty while the name and call number read earlier
             // remain.
             EXPECT_STREQ(r.username, "bob");
             EXPECT_EQ(r.callno, 0x0102);
             EXPECT_STREQ(r.cause, "");
         },
         "Information element length exceeds message size\n"},
        {"a trailing byte is ignored", cat({ie(65, Bytes{0x00, 0x07}), Bytes{0x99}}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(r.callno, 7); }, nullptr},
        {"IE 42 of two bytes leaves cause code 0", cat({ie(42, Bytes{5, 6}), ie(22, "busy")}), 0,
         [](const kvps_ies& r) {
             // A wrong length costs only that element: the code keeps the zero from the initial
             // clearing, and the cause text behind it is still read.
             EXPECT_EQ(r.causecode, 0);
             EXPECT_STREQ(r.cause, "busy");
         },
         "Expecting causecode to be single byte but was 2\n"},
        {"IE 42 of one byte is the cause code", ie(42, Bytes{34}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(r.causecode, 34); }, nullptr},
        {"IE 70 then 71 keeps 71", cat({ie(70, pattern(64, 70)), ie(71, pattern(64, 71))}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(bytes_of(r.method_rsa), pattern(64, 71)); }, nullptr},
        {"two consecutive IE 80 pieces are joined", cat({ie(80, piece1), ie(80, piece3)}), 0,
         [=](const kvps_ies& r) { EXPECT_EQ(encdata_of(r), cat({piece1, piece3})); }, nullptr},
        {"three consecutive IE 80 pieces are joined",
         cat({ie(80, piece1), ie(80, piece2), ie(80, piece3)}), 0,
         [=](const kvps_ies& r) { EXPECT_EQ(encdata_of(r), cat({piece1, piece2, piece3})); },
         nullptr},
        {"a single IE 80 piece reads as it is", ie(80, pattern(100, 9)), 0,
         [](const kvps_ies& r) { EXPECT_EQ(encdata_of(r), pattern(100, 9)); }, nullptr},
        {"a later separate IE 80 run replaces the first",
         cat({ie(80, piece1), ie(6, "x"), ie(80, piece3)}), 0,
         [=](const kvps_ies& r) { EXPECT_EQ(encdata_of(r), piece3); }, nullptr},
        {"joined IE 80 data beyond 8192 bytes fails",
         [] {
             // 32 pieces of 255 bytes make 8160, which still fits; the 33rd would bring the total
             // to 8415, and the parse fails there.
             Bytes area;
             for (int i = 0; i < 33; ++i) area = cat({area, ie(80, pattern(255, i))});
             return area;
         }(),
         -1, [](const kvps_ies&) {}, "Information element data exceeds 8192 bytes\n"},
        {"version of three bytes is ignored", ie(60, Bytes{0, 0, 1}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(r.version, 0); },
         "Expecting version to be 2 bytes long but was 3\n"},
        {"call number of one byte is ignored", ie(65, Bytes{1}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(r.callno, 0); },
         "Expecting callno to be 2 bytes long but was 1\n"},
        {"mode of one byte is ignored", ie(66, Bytes{2}), 0,
         [](const kvps_ies& r) { EXPECT_EQ(r.mode, 0); },
         "Expecting encryption mode to be 2 bytes long but was 1\n"},
        {"every element of the extension lands in its field",
         cat({ie(5, "ctx"), ie(60, Bytes{0, 1}), ie(61, pattern(74, 61)), ie(62, "aes128,aes256"),
              ie(63, "aes256"), ie(64, pattern(64, 64)), ie(66, Bytes{0, 2}), ie(67, pattern(3, 67)),
              ie(68, pattern(4, 68)), ie(69, pattern(5, 69)), ie(99, "unknown")}),
         0,
         [](const kvps_ies& r) {
             // Element 99 at the end of the area has no field. It is skipped without a failure,
             // which is why the row still expects 0.
             EXPECT_STREQ(r.called_context, "ctx");
             EXPECT_EQ(r.version, 1);
             EXPECT_EQ(bytes_of(r.pubkey), pattern(74, 61));
             EXPECT_STREQ(r.methods, "aes128,aes256");
             EXPECT_STREQ(r.method, "aes256");
             EXPECT_EQ(bytes_of(r.key), pattern(64, 64));
             EXPECT_EQ(r.mode, IAX_ENC_MODE_REQUIRED);
             EXPECT_EQ(bytes_of(r.reserved1), pattern(3, 67));
             EXPECT_EQ(bytes_of(r.reserved2), pattern(4, 68));
             EXPECT_EQ(bytes_of(r.reserved3), pattern(5, 69));
         },
         nullptr},
        {"an empty area gives an empty record", Bytes{}, 0,
         [](const kvps_ies& r) {
             EXPECT_EQ(r.encdata_len, 0);
             EXPECT_EQ(r.pubkey.len, 0);
         },
         nullptr},
    };
}

TEST(KvpsParser, Table) {
    std::unique_ptr<kvps_ies> ies(new kvps_ies);
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each row empties the list, so a message from an earlier row cannot
        // satisfy this one.
        KvpsLogCapture log;
        // The record is reused between rows; the non-zero fill makes a field that was not cleared
        // fail the checks for 0 or an empty string.
        memset(ies.get(), 0x5A, sizeof *ies);  // the parse clears the record first
        EXPECT_EQ(kvps_parse_ies(ies.get(), c.area.data(), int(c.area.size())), c.result);
        c.check(*ies);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// Lengths of the elements in an area written by the writer.
std::vector<int> element_lengths(const unsigned char* p, int len) {
    std::vector<int> out;
    // Steps from length byte to length byte: 80, 2, x, x, 80, 1, x gives 2 and 1. The data of the
    // last element is not checked against the end, so the area must be well formed.
    for (int i = 0; i + 2 <= len; i += 2 + p[i + 1]) out.push_back(p[i + 1]);
    return out;
}

struct LongCase {
    int len;
    std::vector<int> pieces;
};

TEST(KvpsWriter, LongElementPiecesAndReadBack) {
    // A length of 0 writes no element at all, and 510, an exact multiple of 255, gets no empty
    // piece at the end. 600 splits into 255, 255 and 90.
    const LongCase cases[] = {{0, {}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {600, {255, 255, 90}}};
    std::unique_ptr<kvps_ies> ies(new kvps_ies);
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.len);
        unsigned char buf[KVPS_AUTHREP_BUF];
        kvps_frame_writer w(buf, sizeof buf);
        Bytes data = pattern(c.len, 5);
        ASSERT_TRUE(w.write_full_hdr(1, 2, 3, 4, 5, AST_FRAME_IAX, SAUTHREP));
        ASSERT_TRUE(w.write_ie_long(IAX_IE_ENCDATA, data.data(), c.len));
        int n = w.get_data_length();
        // Each piece adds an id and a length byte to the 12-byte header: 600 bytes in three pieces
        // give 12 + 600 + 6 = 618.
        ASSERT_EQ(n, 12 + c.len + 2 * int(c.pieces.size()));
        EXPECT_EQ(element_lengths(buf + 12, n - 12), c.pieces);
        ASSERT_EQ(kvps_parse_ies(ies.get(), buf + 12, n - 12), 0);
        // Reading back works because the parser joins IE 80 pieces that directly follow each
        // other.
        EXPECT_EQ(encdata_of(*ies), data);
    }
}

TEST(KvpsWriter, HeaderForcesTheFullBit) {
    unsigned char buf[64];
    kvps_frame_writer w(buf, sizeof buf);
    ASSERT_TRUE(w.write_full_hdr(0x0123, 0x8456, 0x01020304, 7, 8, AST_FRAME_IAX, SNEW));
    // Source call 0x0123 goes out as 0x8123. The destination 0x8456 already has its top bit set
    // and must pass unchanged, since there the bit marks a retransmission. The final 6 and 40 are
    // AST_FRAME_IAX and SNEW.
    const unsigned char expected[12] = {0x81, 0x23, 0x84, 0x56, 1, 2, 3, 4, 7, 8, 6, 40};
    EXPECT_EQ(w.get_data_length(), 12);
    EXPECT_EQ(memcmp(buf, expected, 12), 0);
    EXPECT_TRUE(w.write_ie_u16(IAX_IE_ENC_VERSION, 1));
    // The element adds four bytes to the header: id, length and a two-byte value.
    EXPECT_EQ(w.get_data_length(), 16);
    EXPECT_EQ(buf[12], 60);
    EXPECT_EQ(buf[13], 2);
    EXPECT_EQ(kvps_get16(buf + 14), 1);
}

TEST(KvpsWriter, HeaderOnlyOnAnEmptyWriter) {
    KvpsLogCapture log;
    unsigned char buf[64];
    kvps_frame_writer w(buf, sizeof buf);
    // This moves the write position three bytes on, so a header can no longer go at the start. The
    // refused header also fails the whole frame, hence the length of -1 below.
    ASSERT_TRUE(w.write_ie(IAX_IE_USERNAME, "a", 1));
    EXPECT_FALSE(w.write_full_hdr(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(w.get_data_length(), -1);
    EXPECT_TRUE(log.contains("expression: m_curptr == m_begin"));
}

TEST(KvpsWriter, WriteThatDoesNotFitFailsTheFrame) {
    // The header takes 12 of the 20 bytes and leaves 8. Seven data bytes need 9 with id and
    // length, one too many. The 256-byte row is refused by the element limit before the room is
    // looked at, and the long row already fails on its first piece.
    unsigned char buf[20];
    Bytes data = pattern(255, 1);
    struct Row {
        const char* name;
        std::function<bool(kvps_frame_writer&)> write;
    } rows[] = {
        {"element beyond the end", [&](kvps_frame_writer& w) { return w.write_ie(6, data.data(), 7); }},
        {"element longer than 255", [&](kvps_frame_writer& w) { return w.write_ie(6, data.data(), 256); }},
        {"long element beyond the end",
         [&](kvps_frame_writer& w) { return w.write_ie_long(80, data.data(), 100); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        kvps_frame_writer w(buf, sizeof buf);
        ASSERT_TRUE(w.write_full_hdr(1, 2, 3, 4, 5, 6, 7));
        EXPECT_FALSE(r.write(w));
        EXPECT_EQ(w.get_data_length(), -1);
        // Three bytes would still fit in the 8 left, so only the remembered failure can refuse
        // this write.
        EXPECT_FALSE(w.write_ie(6, "a", 1));  // the frame stays failed
    }
}

// Builds a full frame with source call 5, destination 0 and timestamp 1. The type is byte 10 and
// the subclass byte 11, directly before the elements.
Bytes full_frame(int subclass, const Bytes& ies, int type = AST_FRAME_IAX) {
    Bytes f{0x80, 0x05, 0x00, 0x00, 0, 0, 0, 1, 0, 0, uint8_t(type), uint8_t(subclass)};
    return cat({f, ies});
}

TEST(KvpsParser, FrameRecordOnlyAfterASuccessfulParse) {
    std::unique_ptr<kvps_ies> ies(new kvps_ies);
    Bytes good = full_frame(SACCEPT, ie(65, Bytes{0, 9}));
    const kvps_ies* r = kvps_parse_frame_ies(ies.get(), good.data(), int(good.size()));
    ASSERT_EQ(r, ies.get());
    EXPECT_EQ(r->callno, 9);
    // Element 80 announces 200 bytes but has one. The call number before it is valid, yet the
    // caller must get no record at all.
    Bytes bad = full_frame(SACCEPT, cat({ie(65, Bytes{0, 9}), Bytes{80, 200, 1}}));
    EXPECT_EQ(kvps_parse_frame_ies(ies.get(), bad.data(), int(bad.size())), nullptr);
    // Eleven bytes are one short of a header, so the frame is refused before any element is read.
    EXPECT_EQ(kvps_parse_frame_ies(ies.get(), good.data(), 11), nullptr);
}

TEST(KvpsParser, HeldFrameCheck) {
    // The refused rows cover different conditions. The mini frame has 12 bytes, so it passes the
    // length check and fails on its clear top bit; the four-byte frame has that bit set and fails
    // on length. The REJECT and voice rows carry no elements, so an element error cannot be the
    // cause.
    struct Row {
        const char* name;
        Bytes frame;
        bool ok;
    } rows[] = {
        {"NEW with elements", full_frame(IAX_COMMAND_NEW, cat({ie(6, "bob"), ie(66, Bytes{0, 1})})), true},
        {"REGREQ", full_frame(IAX_COMMAND_REGREQ, ie(6, "bob")), true},
        {"REJECT is not held", full_frame(IAX_COMMAND_REJECT, {}), false},
        {"voice frame", full_frame(IAX_COMMAND_NEW, {}, 2), false},
        {"element past the end", full_frame(IAX_COMMAND_NEW, Bytes{6, 9, 'a'}), false},
        {"mini frame", Bytes{0x00, 0x05, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"shorter than a header", Bytes{0x80, 1, 0, 0}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(kvps_check_held_frame(r.frame.data(), int(r.frame.size())), r.ok);
    }
}

}  // namespace
