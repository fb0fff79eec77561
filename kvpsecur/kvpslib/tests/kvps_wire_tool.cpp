// Drives the proxy's wire code for checks against outside tools (tshark, the openssl
// command line):
//   kvps_wire_tool frames            frames made by our writer, one hex line each
//   kvps_wire_tool aes               lines "enc|dec NAME KEYHEX DATAHEX" in, one hex line
//                                    (or "ERR") out for each; "-" stands for no bytes
//   kvps_wire_tool rsa BITS FOLDER   makes a key pair, writes FOLDER\pub.der, waits for
//                                    FOLDER\cipher.done, decrypts FOLDER\cipher.bin into
//                                    FOLDER\plain.bin
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kvpscrypt.h"
#include "kvpsenumem.h"
#include "kvps_hex.h"
#include "kvpsframe.h"
#include "kvpsiax2parser.h"
#include "kvtest_support.h"

namespace {

using Bytes = std::vector<unsigned char>;


// Turns pairs of digits into bytes: "0a1f" gives 0x0a, 0x1f. "-" is a valid empty value, and an
// odd number of digits is refused before any pair is read. After a false return, out can hold the
// pairs read before the bad one.
bool from_hex(const std::string& text, Bytes& out) {
    out.clear();
    if (text == "-") return true;
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        if (sscanf(text.c_str() + i, "%2x", &v) != 1) return false;
        out.push_back(uint8_t(v));
    }
    return true;
}

// Repeatable filler: byte i is i * 31 + seed modulo 256. Seed 1 starts 1, 32, 63, and byte 9 is
// 280 - 256 = 24.
Bytes pattern(int len, int seed) {
    Bytes out(len);
    for (int i = 0; i < len; ++i) out[i] = uint8_t(i * 31 + seed);
    return out;
}

// Writes one frame of the dialogue with its elements and prints it.
template <typename Fill>
void print_frame(uint8_t subclass, Fill fill) {
    // The buffer has to hold the biggest frame printed here, the SAUTHREP with its 300 bytes of
    // data.
    unsigned char buf[KVPS_AUTHREP_BUF];
    kvps_frame_writer w(buf, sizeof buf);
    // Header values are the same for all the frames, so the printed lines differ just in subclass
    // and elements.
    w.write_full_hdr(0x0102, 0x0304, 1000, 1, 2, AST_FRAME_IAX, subclass);
    fill(w);
    int n = w.get_data_length();
    // A writer that reports failure by a negative length still gets its line, so the later frames
    // keep their positions in the output.
    printf("%s\n", n < 0 ? "ERR" : to_hex(buf, n).c_str());
}

void write_text(kvps_frame_writer& w, uint8_t id, const char* text) { w.write_ie(id, text, int(strlen(text))); }

int frames() {
    // Different seeds make swapped elements visible in the output. 300 bytes do not fit an
    // element's one-byte length (255 at most), which is why data300 goes through write_ie_long.
    Bytes key74 = pattern(74, 1), key140 = pattern(140, 2), data300 = pattern(300, 3);
    Bytes rsa64 = pattern(64, 4), key64 = pattern(64, 5);
    print_frame(IAX_COMMAND_NEW, [&](kvps_frame_writer& w) {
        write_text(w, IAX_IE_USERNAME, "alice");
        write_text(w, IAX_IE_CALLED_CONTEXT, "default");
        write_text(w, IAX_IE_ENC_METHODS, "aes128,aes256");
        w.write_ie_u16(IAX_IE_ENC_MODE, IAX_ENC_MODE_REQUIRED);
    });
    print_frame(SNEW, [&](kvps_frame_writer& w) {
        w.write_ie_u16(IAX_IE_ENC_VERSION, KVPS_ENC_VERSION);
        w.write_ie(IAX_IE_ENC_PUBKEY, key74.data(), 74);
    });
    print_frame(SAUTHREQ, [&](kvps_frame_writer& w) { w.write_ie(IAX_IE_ENC_PUBKEY, key140.data(), 140); });
    print_frame(SAUTHREP, [&](kvps_frame_writer& w) { w.write_ie_long(IAX_IE_ENCDATA, data300.data(), 300); });
    print_frame(SACCEPT, [&](kvps_frame_writer& w) { w.write_ie_u16(IAX_IE_ENC_CALLNO, 7); });
    print_frame(SREJECT, [&](kvps_frame_writer& w) {
        write_text(w, IAX_IE_CAUSE, KVPS_TEXT_SESSION_FAILED);
        uint8_t code = KVPS_CAUSE_NEGOTIATION_FAILED;
        w.write_ie(IAX_IE_CAUSECODE, &code, 1);
    });
    print_frame(SACK, [](kvps_frame_writer&) {});
    print_frame(SVNAK, [](kvps_frame_writer&) {});
    print_frame(SENCREP, [&](kvps_frame_writer& w) {
        w.write_ie_u16(IAX_IE_ENC_CALLNO, 9);
        w.write_ie(IAX_IE_ENC_METHOD_RSA, rsa64.data(), 64);
        w.write_ie(IAX_IE_ENC_KEY, key64.data(), 64);
    });
    print_frame(IAX_COMMAND_REJECT, [&](kvps_frame_writer& w) {
        write_text(w, IAX_IE_CAUSE, KVPS_TEXT_NO_PEER_ENCRYPTION);
        uint8_t code = KVPS_CAUSE_NO_PEER_ENCRYPTION;
        w.write_ie(IAX_IE_CAUSECODE, &code, 1);
    });
    return 0;
}

// A missing field, bad hex, a method that cannot be made from the name and key, and a failed
// cipher call all end as "ERR", so one bad line does not stop the run.
std::string aes_line(const kvps_method_providers& list, const std::string& line) {
    std::istringstream in(line);
    std::string op, name, keyhex, datahex;
    Bytes key, data;
    if (!(in >> op >> name >> keyhex >> datahex) || !from_hex(keyhex, key) || !from_hex(datahex, data))
        return "ERR";
    kvps_method_ref m = list.create_from_key(name.c_str(), key.data(), int(key.size()));
    if (!m.is_complete()) return "ERR";
    // Encryption may give more bytes than it takes, hence the 32 extra; they also keep the buffer
    // non-empty when there is no data.
    Bytes out(data.size() + 32);
    int n = op == "enc" ? m.encrypt(out.data(), int(out.size()), data.data(), int(data.size()))
                        : m.decrypt(out.data(), int(out.size()), data.data(), int(data.size()));
    if (n < 0) return "ERR";
    // An empty result is written as "-", the form from_hex reads, so output can be fed back as
    // input.
    return n == 0 ? "-" : to_hex(out.data(), n);
}

int aes() {
    kvps_method_providers list;
    list.load("Z:\\no\\plug-ins\\here");
    std::string line;
    while (std::getline(std::cin, line)) {
        // With the carriage return gone, a line that held nothing else counts as empty and is
        // skipped without an answer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        printf("%s\n", aes_line(list, line).c_str());
        // Output to a pipe is buffered, so a caller that waits for each answer before sending its
        // next line would hang without this flush.
        fflush(stdout);
    }
    return 0;
}

// The results tell the steps apart: 2 for key generation, 3 for the export, 4 for decryption.
int rsa(int bits, const std::string& folder) {
    kvps_crypt own;
    if (own.create_key_pair(bits) != 0) return 2;
    // The call without a buffer gives the size of the key; the second call fills der and has to
    // report that same size.
    Bytes der(own.export_public_key(nullptr, 0));
    if (own.export_public_key(der.data(), int(der.size())) != int(der.size())) return 3;
    std::string pub = folder + "\\pub.der";
    // Written under another name and then renamed, so the process waiting for pub.der does not
    // meet a half-written file.
    kvtest::write_file(pub + ".tmp", std::string(der.begin(), der.end()));
    MoveFileA((pub + ".tmp").c_str(), pub.c_str());
    // Polls for 1200 * 50 ms, one minute at most. The separate marker file lets the other side
    // finish cipher.bin before announcing it.
    for (int i = 0; i < 1200 && !kvtest::file_exists(folder + "\\cipher.done"); ++i) Sleep(50);
    std::string cipher = kvtest::read_file(folder + "\\cipher.bin");
    Bytes out(cipher.size() + 1);
    int n = own.decrypt(reinterpret_cast<const unsigned char*>(cipher.data()), int(cipher.size()),
                        out.data(), int(out.size()));
    if (n < 0) return 4;
    kvtest::write_file(folder + "\\plain.bin", std::string(out.begin(), out.begin() + n));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "frames") return frames();
    if (cmd == "aes") return aes();
    // Both arguments are needed; with fewer, control falls through to the usage text and exit code
    // 1, which the rsa command itself does not return.
    if (cmd == "rsa" && argc > 3) return rsa(atoi(argv[2]), argv[3]);
    fprintf(stderr, "usage: kvps_wire_tool frames | aes | rsa BITS FOLDER\n");
    return 1;
}
