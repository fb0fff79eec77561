// Cost of the hook path for one 164-byte mini frame of an encrypted (aes128) call, send
// plus receive, in-process with a pair of local UDP sockets: the proxy's own work per
// frame (the hooks' steps between their Winsock calls), a round trip through the hooks
// against the same datagrams through bare Winsock, and the frames per second one proxy
// carries each way on loopback. Run by scripts/run-bench.sh.
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "kvpsencryptsvr.h"
#include "kvpsencsession.h"
#include "kvpsframe.h"
#include "kvtest_support.h"

namespace {

const int kFrame = 164;
const int kIterations = 300;
const int kRounds = 5;
const int kWorkIterations = 20000;
const int kWorkRounds = 20;
const double kThroughputSeconds = 1.0;

using Bytes = std::vector<unsigned char>;

// Port 0 in the bind call lets the system choose a free port, and getsockname then reads back
// which one it was, so the returned address can be sent to directly.
sockaddr_in bound(SOCKET s) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return a;
}

struct Bench {
    // The null and INVALID_SOCKET defaults let the destructor run after setup() has stopped half
    // way.
    kvps_iax2_encrypt_server* server = nullptr;
    SOCKET host = INVALID_SOCKET, net = INVALID_SOCKET;
    sockaddr_in host_addr, net_addr;
    Bytes host_frame, net_frame;  // the host's plain mini frame, the peer's encrypted one
    const uint16_t host_call = 5, peer_call = 9;

    // Makes the sockets first, then the two sessions, then the two test frames. The first failure
    // that it checks returns false and leaves the clean-up to the destructor.
    bool setup() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        if (kvps_server_create(nullptr, nullptr, &server) != 0) return false;
        host = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        net = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        host_addr = bound(host);
        net_addr = bound(net);
        // One MiB of receive buffer per socket lets a burst of frames queue while the reading side
        // is not running.
        int big = 1 << 20;
        for (SOCKET s : {host, net}) setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&big), sizeof big);

        unsigned char key[16];
        // A fixed key is enough here: the external session and the method that builds net_frame
        // are made from the same 16 bytes, so the proxy can decrypt what the peer sends.
        for (int i = 0; i < 16; ++i) key[i] = uint8_t(i * 7 + 1);
        kvps_session_manager& mgr = server->manager();
        kvps_plain_session_factory plain;
        kvps_enc_session_factory enc(mgr.providers().create_from_key("aes128", key, 16));
        kvps_session_ref internal = mgr.create(host, nullptr, host_call, plain);
        kvps_session_ref external = mgr.create(host, &net_addr, peer_call, enc);
        if (!internal.is_valid() || !external.is_valid()) return false;
        // The two sessions have to name each other's call number, since a frame crosses from one
        // to the other on its way through the proxy.
        internal->set_transit_callno(external->get_callno());
        external->set_transit_callno(internal->get_callno());

        host_frame.assign(kFrame, 0);
        // The payload starts at byte 4. Bytes 0 and 1 take the call number and bytes 2 and 3 stay
        // zero. IAX2 marks full frames with the top bit of the first word, which the small numbers
        // 5 and 9 leave clear.
        for (int i = 4; i < kFrame; ++i) host_frame[i] = uint8_t(i);
        kvps_put16(&host_frame[0], host_call);
        Bytes peer_plain = host_frame;
        kvps_put16(&peer_plain[0], peer_call);
        kvps_method_ref m = mgr.providers().create_from_key("aes128", key, 16);
        // The encrypted frame is longer than the plain one, so it is written into a roomier buffer
        // that is then cut to the length returned.
        net_frame.resize(256);
        int n = kvps_encrypt_frame(m, peer_plain.data(), kFrame, net_frame.data(), int(net_frame.size()));
        if (n <= 0) return false;
        net_frame.resize(n);
        return true;
    }
    // The server goes first, while the sockets are still open, and WSACleanup comes last because
    // closesocket still needs Winsock.
    ~Bench() {
        if (server) kvps_server_destroy(server);
        closesocket(host);
        closesocket(net);
        WSACleanup();
    }

    // One frame each way through the hooks (or bare Winsock); false when one got lost.
    bool round_trip(bool hooks) {
        char buf[2048];
        sockaddr_in from;
        int fromlen = sizeof from;
        const sockaddr* to = reinterpret_cast<const sockaddr*>(&net_addr);
        // The bare path sends the already encrypted frame, so both paths put an encrypted datagram
        // on the loopback and differ in the proxy's work.
        const Bytes& out = hooks ? host_frame : net_frame;  // bare Winsock carries the same sizes
        int r = hooks ? server->m_sendto_hook(host, reinterpret_cast<const char*>(out.data()), int(out.size()), 0, to,
                                              sizeof net_addr)
                      : sendto(host, reinterpret_cast<const char*>(out.data()), int(out.size()), 0, to,
                               sizeof net_addr);
        if (r <= 0 || recv(net, buf, sizeof buf, 0) <= 0) return false;
        // The peer's reply uses plain Winsock in both modes, so its cost is part of both timings
        // and does not favour either.
        sendto(net, reinterpret_cast<const char*>(net_frame.data()), int(net_frame.size()), 0,
               reinterpret_cast<const sockaddr*>(&host_addr), sizeof host_addr);
        r = hooks ? server->m_recvfrom_hook(host, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen)
                  : recvfrom(host, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
        return r > 0;
    }

    // The proxy's work for one frame each way, without the socket calls.
    double work_us() {
        // Static storage keeps the work buffers off the stack and outside the timing. It also
        // means that work_us() must not run on two threads at once.
        static unsigned char work[KVPS_WORK_BUF], out[KVPS_WORK_BUF];
        char buf[2048];
        double t0 = kvtest::seconds_now();
        for (int i = 0; i < kWorkIterations; ++i) {
            if (server->route_send(host, host_frame.data(), kFrame, net_addr, work, out) <= 0) return -1;
            // A frame counts only if it decrypts back to exactly the 164 plain bytes. A failure
            // gives -1, which no real time can be, and main() tests for a negative result.
            if (server->route_recv(host, net_frame.data(), int(net_frame.size()), net_addr, work, buf, sizeof buf) !=
                kFrame)
                return -1;
        }
        // Microseconds per iteration, each being one send and one receive: 0.1 s for 20000
        // iterations gives 5 us.
        return (kvtest::seconds_now() - t0) * 1e6 / kWorkIterations;
    }

    double round_us(bool hooks) {
        double t0 = kvtest::seconds_now();
        for (int i = 0; i < kIterations; ++i)
            if (!round_trip(hooks)) return -1;
        return (kvtest::seconds_now() - t0) * 1e6 / kIterations;
    }
};

// Shared between send_rate() and its drain thread. Both flags are atomic because one thread writes
// them while the other may read.
struct Pump {
    Bench* b;
    std::atomic<bool> stop{false};
    std::atomic<long> delivered{0};
};

DWORD WINAPI drain_net(void* p) {
    Pump* pump = static_cast<Pump*>(p);
    char buf[2048];
    // Without this 100 ms limit recv would block for good once the frames stop, the loop would not
    // look at stop again, and send_rate() would wait forever for the thread.
    DWORD timeout = 100;
    setsockopt(pump->b->net, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), sizeof timeout);
    while (!pump->stop)
        if (recv(pump->b->net, buf, sizeof buf, 0) > 0) ++pump->delivered;
    return 0;
}

// Frames per second from the host through the send hook, counted where the peer gets them.
double send_rate(Bench& b) {
    Pump pump;
    pump.b = &b;
    HANDLE t = CreateThread(NULL, 0, drain_net, &pump, 0, NULL);
    double t0 = kvtest::seconds_now();
    const sockaddr* to = reinterpret_cast<const sockaddr*>(&b.net_addr);
    while (kvtest::seconds_now() - t0 < kThroughputSeconds) {
        // Sending 50 frames between two looks at the clock keeps the cost of the timer out of the
        // rate.
        for (int i = 0; i < 50; ++i)
            b.server->m_sendto_hook(b.host, reinterpret_cast<const char*>(b.host_frame.data()), kFrame, 0, to,
                                    sizeof b.net_addr);
        // Gives up the rest of the time slice so that the drain thread can empty the socket.
        Sleep(0);
    }
    // The time is taken before the pause below, so frames still queued get counted without the
    // pause lowering the rate.
    double elapsed = kvtest::seconds_now() - t0;
    Sleep(200);
    pump.stop = true;
    // The thread uses pump, which lives in this stack frame, so it must have ended before the
    // function returns and before the final count is read.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return pump.delivered / elapsed;
}

// Frames per second that reach the host through the receive hook, one in flight at a time.
double receive_rate(Bench& b) {
    char buf[2048];
    long count = 0;
    double t0 = kvtest::seconds_now();
    while (kvtest::seconds_now() - t0 < kThroughputSeconds) {
        // The peer's bare send is inside the timed loop, so the rate covers that call as well as
        // the receive hook.
        sendto(b.net, reinterpret_cast<const char*>(b.net_frame.data()), int(b.net_frame.size()), 0,
               reinterpret_cast<const sockaddr*>(&b.host_addr), sizeof b.host_addr);
        sockaddr_in from;
        int fromlen = sizeof from;
        if (b.server->m_recvfrom_hook(b.host, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen) > 0)
            ++count;
    }
    return count / (kvtest::seconds_now() - t0);
}

}  // namespace

int main() {
    Bench b;
    if (!b.setup()) {
        printf("set-up failed\n");
        return 1;
    }
    double best_work = 1e30;
    for (int r = 0; r < kWorkRounds; ++r) {
        double w = b.work_us();
        if (w < 0) {
            printf("the hook path failed a frame\n");
            return 1;
        }
        // The best round is kept because interruptions by other programs can only add time.
        best_work = std::min(best_work, w);
    }
    double best_hooks = 1e30, best_bare = 1e30;
    for (int r = 0; r < kRounds; ++r) {
        // Hooked and bare rounds alternate, so a change in the machine's load during the run
        // touches both figures.
        double h = b.round_us(true), w = b.round_us(false);
        if (h < 0 || w < 0) {
            printf("a frame was lost\n");
            return 1;
        }
        best_hooks = std::min(best_hooks, h);
        best_bare = std::min(best_bare, w);
    }
    printf("164-byte aes128 mini frame, send + receive:\n");
    printf("  proxy work          %8.2f us (best of %d rounds of %d; goal 5)\n", best_work, kWorkRounds,
           kWorkIterations);
    printf("  round trip, hooks   %8.2f us (best of %d rounds of %d, Winsock included)\n", best_hooks, kRounds,
           kIterations);
    printf("  round trip, bare    %8.2f us\n", best_bare);
    printf("frames per second on loopback: send hook %.0f, receive hook %.0f\n", send_rate(b), receive_rate(b));
    printf("ratio: round trip through the hooks %.2f times the bare Winsock round trip\n", best_hooks / best_bare);
    printf("ratio: proxy work per frame %.4f of the bare Winsock round trip\n", best_work / best_bare);
    return 0;
}
