// A scripted IAX2 endpoint for the proxy's tests: owns one UDP socket on 127.0.0.1, loads
// kvpslib.dll and sends and receives through its hooks (or straight through Winsock with
// --no-proxy), and prints every frame it sends and receives as one line.
//
//   kvps_iax2_host --port P --peer Q --role ROLE [options]
//   roles:   call      NEW, then ACK of the ACCEPT, voice both ways, HANGUP
//            answer    answers NEW (ACCEPT or REJECT), REGREQ (REGACK), POKE (PONG), voice,
//                      HANGUP; ends after a HANGUP or the time limit
//            register  REGREQ, then ACK of the REGACK
//            poke      POKE, then ACK of the PONG
//            probe     a 3-byte and an 11-byte datagram and a mini frame of an unknown call
//   options: --no-proxy, --mode N (IE 66), --methods TEXT (IE 62), --choose NAME (IE 63 in
//            the ACCEPT), --reject, --voice N (mini frames each way), --callno N,
//            --time-limit MS
#include <winsock2.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvps_hex.h"
#include "kvpsframe.h"
#include "kvpslib.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Acts out one side of an IAX2 conversation, so that two of these processes, or one and a test,
// can be run against each other. The command line is parsed, the endpoint opens its socket and
// picks the proxy's hooks or Winsock, and a role function then drives the exchange until its goal
// or the deadline. The leg numbers outgoing frames and acknowledges incoming ones, while the
// endpoint only moves and prints bytes. Output lines and the exit code are the result that a
// calling test reads.
const uint8_t kVoice = 2;
const uint8_t kVoiceFormat = 4;
const int kVoiceBytes = 160;
const uint8_t kPing = 2, kPong = 3;

struct Options {
    int port = 0, peer = 0;
    bool proxy = true;
    std::string role;
    // Negative means that the element isn't sent at all, which differs from sending mode 0.
    int mode = -1;
    std::string methods, choose;
    bool reject = false;
    // Counts mini frames only; one full voice frame is always sent ahead of them.
    int voice = 3;
    uint16_t callno = 1;
    DWORD time_limit = 15000;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i past the value, so the loop doesn't take it for an option. After the last
        // argument it stays within argv.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--port") o.port = atoi(next());
        else if (a == "--peer") o.peer = atoi(next());
        else if (a == "--no-proxy") o.proxy = false;
        else if (a == "--role") o.role = next();
        else if (a == "--mode") o.mode = atoi(next());
        else if (a == "--methods") o.methods = next();
        else if (a == "--choose") o.choose = next();
        else if (a == "--reject") o.reject = true;
        else if (a == "--voice") o.voice = atoi(next());
        else if (a == "--callno") o.callno = uint16_t(atoi(next()));
        else if (a == "--time-limit") o.time_limit = DWORD(atoi(next()));
        else return false;
    }
    // Both ports and a role are required. The role's name is checked only in main, after the
    // set-up.
    return o.port > 0 && o.peer > 0 && !o.role.empty();
}

std::string hex(const unsigned char* p, int n) { return n > 0 ? to_hex(p, n) : "-"; }

// Sorts by length and flag: a datagram too short for the header its flag announces is printed as
// raw. The body starts right after the call numbers, so it includes the timestamp that is also
// shown on its own.
void print_frame(const char* dir, const unsigned char* f, int n) {
    if (n >= KVPS_FULL_HDR_LEN && kvps_is_full_frame(f)) {
        printf("%s full sc=%d dc=%d ts=%u o=%d i=%d type=%d sub=%d len=%d body=%s\n", dir,
               kvps_get16(f) & IAX_CALLNO_MASK, kvps_get16(f + 2) & IAX_CALLNO_MASK, kvps_get32(f + 4), f[8], f[9],
               f[10], f[11], n, hex(f + 4, n - 4).c_str());
    } else if (n >= KVPS_MINI_HDR_LEN && !kvps_is_full_frame(f)) {
        printf("%s mini call=%d ts=%d len=%d body=%s\n", dir, kvps_get16(f), kvps_get16(f + 2), n,
               hex(f + 2, n - 2).c_str());
    } else {
        printf("%s raw len=%d body=%s\n", dir, n, hex(f, n).c_str());
    }
    // Output to a pipe is buffered, so without the flush a waiting test would see the line late.
    fflush(stdout);
}

// The socket and the way out and in: the proxy's hooks or Winsock.
class Endpoint {
public:
    // May return false half-way through; the destructor then releases whatever was already
    // obtained.
    bool open(const Options& o) {
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
        s_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in me = addr(o.port);
        if (s_ == INVALID_SOCKET || bind(s_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return false;
        peer_ = addr(o.peer);
        // Winsock's own functions have the hooks' signatures, so both ways share the same pointers
        // and the rest of the program needn't know which is in use.
        send_ = ::sendto;
        recv_ = ::recvfrom;
        if (!o.proxy) return true;
        dll_ = LoadLibraryA("kvpslib.dll");
        auto create = reinterpret_cast<decltype(&kvps_create_iax2_encrypt_server)>(
            reinterpret_cast<void*>(GetProcAddress(dll_, "kvps_create_iax2_encrypt_server")));
        auto get_send = reinterpret_cast<decltype(&kvps_get_sendto_hook)>(
            reinterpret_cast<void*>(GetProcAddress(dll_, "kvps_get_sendto_hook")));
        auto get_recv = reinterpret_cast<decltype(&kvps_get_recvfrom_hook)>(
            reinterpret_cast<void*>(GetProcAddress(dll_, "kvps_get_recvfrom_hook")));
        destroy_ = reinterpret_cast<decltype(destroy_)>(
            reinterpret_cast<void*>(GetProcAddress(dll_, "kvps_destroy_iax2_encrypt_server")));
        // A missing export shows up here as a null pointer. Checking destroy_ before the server is
        // created means that a server never exists without the means to destroy it.
        if (!create || !get_send || !get_recv || !destroy_) return false;
        // Logging is off unless the environment variable KVPS_HOST_LOG is set; its value doesn't
        // matter.
        if (create(0, nullptr, getenv("KVPS_HOST_LOG") ? log_line : nullptr, &server_) != 0) return false;
        send_ = get_send(server_);
        recv_ = get_recv(server_);
        return send_ && recv_;
    }
    ~Endpoint() {
        // The server goes first, because destroy_ points into the library that is freed below.
        if (server_) destroy_(server_);
        if (s_ != INVALID_SOCKET) closesocket(s_);
        if (dll_) FreeLibrary(dll_);
        WSACleanup();
    }
    int send(const Bytes& f, bool quiet = false) {
        // Printed before the hook sees the frame, so the line shows the plain contents. It also
        // keeps the output calls from disturbing the Winsock error that a caller may read after a
        // failed send.
        if (!quiet) print_frame("send", f.data(), int(f.size()));
        return send_(s_, reinterpret_cast<const char*>(f.data()), int(f.size()), 0,
                     reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
    }
    // The next frame within wait_ms; false when none came.
    bool receive(Bytes& out, int wait_ms) {
        // The receive call would block on an empty socket, so select waits first and keeps the
        // caller's deadline in force. Its first argument is ignored on Windows.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s_, &set);
        // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
        timeval tv = {wait_ms / 1000, (wait_ms % 1000) * 1000};
        if (select(0, &set, nullptr, nullptr, &tv) <= 0) return false;
        unsigned char buf[4096];
        sockaddr_in from;
        int fromlen = sizeof from;
        int n = recv_(s_, reinterpret_cast<char*>(buf), sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
        if (n <= 0) return false;  // consumed by the proxy: nothing yet
        out.assign(buf, buf + n);
        print_frame("recv", buf, n);
        return true;
    }
    // Ask right after the failed call, since a later Winsock call can replace the error.
    int last_error() const { return WSAGetLastError(); }

private:
    // Static, since the library takes a plain function pointer. It writes to stderr, so log text
    // can't mix with the frame lines on stdout.
    static int log_line(int level, const char* format, ...) {
        va_list args;
        va_start(args, format);
        fprintf(stderr, "log %d: ", level);
        vfprintf(stderr, format, args);
        va_end(args);
        return 0;
    }
    static sockaddr_in addr(int port) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return a;
    }

    SOCKET s_ = INVALID_SOCKET;
    sockaddr_in peer_;
    HMODULE dll_ = NULL;
    kvps_iax2_encrypt_server* server_ = nullptr;
    // Stays null without the proxy, where server_ is null too and the destructor doesn't call it.
    int(KVPS_CALL* destroy_)(kvps_iax2_encrypt_server*) = nullptr;
    kvps_sendto_hook send_ = nullptr;
    kvps_recvfrom_hook recv_ = nullptr;
};

// One call leg's IAX2 state: call numbers, sequence numbers and the time base.
class Leg {
public:
    Leg(Endpoint& ep, uint16_t callno) : ep_(ep), callno_(callno), start_(GetTickCount()) {}

    // The unsigned subtraction stays right when the tick counter wraps between the two readings.
    uint32_t now() const { return GetTickCount() - start_; }

    // Builds a frame and uses up a sequence number, so each frame built has to be sent, and in
    // that order.
    Bytes full(uint8_t type, uint8_t sub, const Bytes& body = Bytes()) {
        Bytes f(KVPS_FULL_HDR_LEN);
        kvps_put16(&f[0], uint16_t(callno_ | IAX_FLAG_FULL));
        kvps_put16(&f[2], peer_);
        kvps_put32(&f[4], now());
        f[8] = oseqno_;
        f[9] = iseqno_;
        f[10] = type;
        f[11] = sub;
        f.insert(f.end(), body.begin(), body.end());
        // ACK and INVAL carry the current number without using it up. After a NEW with 0, an ACK
        // shows 1 and the next ordinary frame shows 1 as well.
        if (!(type == AST_FRAME_IAX && (sub == IAX_COMMAND_ACK || sub == IAX_COMMAND_INVAL))) ++oseqno_;
        return f;
    }
    // The frame's timestamp, which its ACK carries back.
    uint32_t send_full(uint8_t type, uint8_t sub, const Bytes& body = Bytes()) {
        Bytes f = full(type, sub, body);
        ep_.send(f);
        // Read back from the frame, since the clock may have moved on since it was built.
        return kvps_get32(&f[4]);
    }
    uint32_t send_control(uint8_t sub, const Bytes& ies = Bytes()) { return send_full(AST_FRAME_IAX, sub, ies); }

    void send_mini(int k) {
        Bytes f(KVPS_MINI_HDR_LEN);
        kvps_put16(&f[0], callno_);
        // Only the low 16 bits of the clock fit, so the value starts again at 0 after 65535 ms.
        kvps_put16(&f[2], uint16_t(now()));
        Bytes p = payload(k);
        f.insert(f.end(), p.begin(), p.end());
        ep_.send(f);
    }

    // A frame of the peer: its call number learned, its sequence number taken in; full
    // frames other than ACK are acknowledged.
    void take(const Bytes& f, bool acknowledge = true) {
        // Mini frames and fragments carry no sequence numbers, so they leave the leg unchanged.
        if (f.size() < size_t(KVPS_FULL_HDR_LEN) || !kvps_is_full_frame(f.data())) return;
        // Until the first full frame arrives, outgoing frames carry 0 as the peer's call number,
        // as a NEW does.
        peer_ = kvps_get16(&f[0]) & IAX_CALLNO_MASK;
        bool ack = f[10] == AST_FRAME_IAX && f[11] == IAX_COMMAND_ACK;
        // The next number expected from the peer; the cast makes 255 wrap to 0. An ACK doesn't
        // count, as its sender didn't use up a number for it.
        if (!ack) iseqno_ = uint8_t(f[8] + 1);
        if (!ack && acknowledge) {
            Bytes a = full(AST_FRAME_IAX, IAX_COMMAND_ACK);
            // Replaces our own clock with the received timestamp, by which the sender recognises
            // what was acknowledged.
            kvps_put32(&a[4], kvps_get32(&f[4]));
            ep_.send(a);
        }
    }

    static Bytes payload(int k) {
        Bytes p(kVoiceBytes);
        // The term with k makes frames differ: frame 0 starts 0, 3, 6 and frame 1 starts 17, 20,
        // 23.
        for (int i = 0; i < kVoiceBytes; ++i) p[i] = uint8_t(i * 3 + k * 17);
        return p;
    }

private:
    Endpoint& ep_;
    uint16_t callno_;
    uint16_t peer_ = 0;
    uint8_t oseqno_ = 0, iseqno_ = 0;
    DWORD start_;
};

// Appends identifier, length and text without a NUL. The length is a single byte, so the text may
// have at most 255 characters.
void put_ie(Bytes& b, uint8_t id, const std::string& text) {
    b.push_back(id);
    b.push_back(uint8_t(text.size()));
    b.insert(b.end(), text.begin(), text.end());
}

void put_ie_u16(Bytes& b, uint8_t id, uint16_t v) {
    b.push_back(id);
    b.push_back(2);
    // High byte first, as in network order: 0x0102 is stored as 01 02.
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

bool is_control(const Bytes& f, uint8_t sub) {
    // The length test has to come first, because bytes 10 and 11 exist only in a complete header.
    return f.size() >= size_t(KVPS_FULL_HDR_LEN) && kvps_is_full_frame(f.data()) && f[10] == AST_FRAME_IAX &&
           f[11] == sub;
}
bool is_mini(const Bytes& f) { return f.size() >= size_t(KVPS_MINI_HDR_LEN) && !kvps_is_full_frame(f.data()); }
bool is_voice(const Bytes& f) {
    return f.size() >= size_t(KVPS_FULL_HDR_LEN) && kvps_is_full_frame(f.data()) && f[10] == kVoice;
}

// Waits for a frame that pred accepts, handing every full frame to the leg; false at the deadline.
template <typename Pred>
bool wait_for(Endpoint& ep, Leg& leg, DWORD deadline, Pred pred, Bytes& got) {
    while (GetTickCount() < deadline) {
        Bytes f;
        // Short waits of 50 ms bring the loop back to the deadline test even when nothing arrives
        // or the proxy keeps a frame for itself.
        if (!ep.receive(f, 50)) continue;
        bool match = pred(f);
        // Frames that don't match go to the leg too, or they would stay unacknowledged and the
        // sequence numbers would fall behind. A matching one is acknowledged before the function
        // returns.
        leg.take(f);
        if (match) {
            got = f;
            return true;
        }
    }
    return false;
}

// Prints the closing line and turns the outcome into the exit code: 0 for ok, 1 for failed.
int finish(bool ok, const char* what) {
    printf("done %s %s\n", ok ? "ok" : "failed", what);
    fflush(stdout);
    return ok ? 0 : 1;
}

// A count of 3 sends four frames: the full one with payload 0, then minis with payloads 1 to 3.
void send_voice(Leg& leg, int count) {
    leg.send_full(kVoice, kVoiceFormat, Leg::payload(0));
    for (int k = 1; k <= count; ++k) leg.send_mini(k);
}

int run_call(Endpoint& ep, const Options& o, DWORD deadline) {
    Leg leg(ep, o.callno);
    Bytes ies;
    put_ie(ies, IAX_IE_USERNAME, "kvtest");
    if (o.mode >= 0) put_ie_u16(ies, IAX_IE_ENC_MODE, uint16_t(o.mode));
    if (!o.methods.empty()) put_ie(ies, IAX_IE_ENC_METHODS, o.methods);
    leg.send_control(IAX_COMMAND_NEW, ies);
    Bytes got;
    if (!wait_for(ep, leg, deadline, [](const Bytes& f) {
            return is_control(f, IAX_COMMAND_ACCEPT) || is_control(f, IAX_COMMAND_REJECT);
        }, got))
        return finish(false, "no answer to NEW");
    // A rejection is a regular end of the script, so it counts as ok; wait_for has already
    // acknowledged it.
    if (is_control(got, IAX_COMMAND_REJECT)) return finish(true, "rejected");
    send_voice(leg, o.voice);
    int minis = 0;
    bool full_voice = false;
    // Minis and the full voice frame may arrive in any order, so both conditions are tracked and
    // the loop ends only when both hold.
    while ((minis < o.voice || !full_voice) && GetTickCount() < deadline) {
        Bytes f;
        if (!ep.receive(f, 50)) continue;
        // The bool adds 1 for a mini frame and 0 for anything else.
        minis += is_mini(f);
        full_voice = full_voice || is_voice(f);
        leg.take(f);
    }
    if (minis < o.voice || !full_voice) return finish(false, "voice missing");
    uint32_t ts = leg.send_control(IAX_COMMAND_HANGUP);
    // An ACK of an earlier voice frame may still arrive, so the timestamp has to match that of the
    // HANGUP.
    if (!wait_for(ep, leg, deadline,
                  [ts](const Bytes& f) { return is_control(f, IAX_COMMAND_ACK) && kvps_get32(&f[4]) == ts; }, got))
        return finish(false, "no ACK of HANGUP");
    return finish(true, "call");
}

int run_request(Endpoint& ep, const Options& o, DWORD deadline, uint8_t request, uint8_t answer) {
    Leg leg(ep, o.callno);
    Bytes ies;
    put_ie(ies, IAX_IE_USERNAME, "kvtest");
    if (o.mode >= 0) put_ie_u16(ies, IAX_IE_ENC_MODE, uint16_t(o.mode));
    leg.send_control(request, ies);
    Bytes got;
    // The leg sends the closing ACK inside wait_for, so nothing more has to be sent once the
    // answer has arrived.
    bool ok = wait_for(ep, leg, deadline, [answer](const Bytes& f) { return is_control(f, answer); }, got);
    return finish(ok, request == IAX_COMMAND_POKE ? "poke" : "register");
}

int run_answer(Endpoint& ep, const Options& o, DWORD deadline) {
    Leg leg(ep, o.callno);
    bool accepted = false, voice_sent = false, answered = false;
    while (GetTickCount() < deadline) {
        Bytes f;
        if (!ep.receive(f, 50)) continue;
        // Comes before any reply: it learns the caller's number and sends the ACK. For a NEW
        // numbered 0, both the ACK and the ACCEPT after it carry outgoing 0 and incoming 1.
        leg.take(f);
        if (is_control(f, IAX_COMMAND_NEW)) {
            Bytes ies;
            if (o.reject) {
                put_ie(ies, IAX_IE_CAUSE, "kvtest refuses");
                // Written by hand as identifier, length 1 and value, since the helpers write text
                // or two bytes.
                ies.push_back(IAX_IE_CAUSECODE);
                ies.push_back(1);
                ies.push_back(21);
                leg.send_control(IAX_COMMAND_REJECT, ies);
                // accepted stays false, so the caller's ACK of the REJECT reaches the last branch,
                // which ends the run.
                continue;
            }
            if (!o.choose.empty()) put_ie(ies, IAX_IE_ENC_METHOD, o.choose);
            leg.send_control(IAX_COMMAND_ACCEPT, ies);
            accepted = true;
        } else if (is_control(f, IAX_COMMAND_REGREQ)) {
            leg.send_control(IAX_COMMAND_REGACK);
            answered = true;
        } else if (is_control(f, IAX_COMMAND_POKE)) {
            leg.send_control(kPong);
            answered = true;
        } else if (is_control(f, IAX_COMMAND_ACK) && answered) {
            return finish(true, "answered");
        } else if (is_control(f, IAX_COMMAND_ACK) && accepted && !voice_sent) {
            send_voice(leg, o.voice);
            // The peer also acknowledges our full voice frame; without this flag that ACK would
            // start the voice again.
            voice_sent = true;
        } else if (is_control(f, IAX_COMMAND_HANGUP)) {
            // The caller waits for the ACK of its HANGUP, which take has already sent above.
            return finish(true, "hangup");
        } else if (is_control(f, IAX_COMMAND_ACK) && o.reject) {
            return finish(true, "rejected");
        }
    }
    return finish(false, "time limit");
}

int run_probe(Endpoint& ep, const Options& o) {
    Bytes three = {0x01, 0x02, 0x03};
    // The first byte sets the full-frame flag, but the datagram is one byte short of a full
    // header, so it is printed as raw.
    Bytes eleven = {0x80, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x06};
    Bytes mini = {0x12, 0x34, 0x00, 0x20, 0xAA, 0xBB, 0xCC, 0xDD};
    for (const Bytes& d : {three, eleven, mini}) {
        int r = ep.send(d);
        // Reports how each send went, but a refused datagram doesn't fail the run, since the
        // calling test judges the results.
        printf("probe len=%d result=%d error=%d\n", int(d.size()), r, r < 0 ? ep.last_error() : 0);
        fflush(stdout);
    }
    return finish(true, "probe");
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        fprintf(stderr, "usage: kvps_iax2_host --port P --peer Q --role call|answer|register|poke|probe ...\n");
        // Exit code 2 sets a wrong command line apart from a failed run, which gives 1.
        return 2;
    }
    Endpoint ep;
    if (!ep.open(o)) return finish(false, "set-up");
    // Printed only once the socket is bound, so a test that waits for this line can start the peer
    // without losing its first frame.
    printf("ready port=%d\n", o.port);
    fflush(stdout);
    // Taken after the set-up, so the time for loading the library and creating the server doesn't
    // count against the limit.
    DWORD deadline = GetTickCount() + o.time_limit;
    if (o.role == "call") return run_call(ep, o, deadline);
    if (o.role == "answer") return run_answer(ep, o, deadline);
    if (o.role == "register") return run_request(ep, o, deadline, IAX_COMMAND_REGREQ, IAX_COMMAND_REGACK);
    if (o.role == "poke") return run_request(ep, o, deadline, IAX_COMMAND_POKE, kPong);
    if (o.role == "probe") return run_probe(ep, o);
    return finish(false, "unknown role");
}
