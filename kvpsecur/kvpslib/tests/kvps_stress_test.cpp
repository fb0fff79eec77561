// Both hooks on two host threads while a network peer answers and the scheduler's
// destroy and idle timers fire on a fast clock: the run ends in bounded time and
// leaves no lock held.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>

#include "kvhandle.h"
#include "kvps_frames.h"
#include "kvps_test_ticks.h"
#include "kvpsencryptsvr.h"

namespace {

const DWORD kRunMs = 1500;

struct Stress {
    kvps_iax2_encrypt_server* server = nullptr;
    SOCKET host = INVALID_SOCKET, net = INVALID_SOCKET;
    sockaddr_in host_addr, net_addr;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0}, received{0}, answered{0};
};

bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv = {0, ms * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

// The host's sending thread: calls that start, carry voice and hang up.
DWORD WINAPI host_sender(void* p) {
    Stress* st = static_cast<Stress*>(p);
    kvps_sendto_hook send = st->server->m_sendto_hook;
    uint16_t call = 1;
    while (!st->stop) {
        Bytes frames[] = {control(call, 0, IAX_COMMAND_NEW), mini_frame(call, 160),
                          full_frame(call, 0, 1, 1, 2, 4, 160), control(call, 0, IAX_COMMAND_HANGUP, 2, 1)};
        for (const Bytes& f : frames) {
            send(st->host, reinterpret_cast<const char*>(f.data()), int(f.size()), 0,
                 reinterpret_cast<const sockaddr*>(&st->net_addr), sizeof st->net_addr);
            ++st->sent;
        }
        call = uint16_t(call % 2000 + 1);
    }
    return 0;
}

// The host's receiving thread.
DWORD WINAPI host_receiver(void* p) {
    Stress* st = static_cast<Stress*>(p);
    kvps_recvfrom_hook recv = st->server->m_recvfrom_hook;
    char buf[2048];
    while (!st->stop) {
        if (!readable(st->host, 5)) continue;
        sockaddr_in from;
        int fromlen = sizeof from;
        if (recv(st->host, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromlen) > 0) ++st->received;
    }
    return 0;
}

// The network peer: answers every full frame and mini frame of a call it sees.
DWORD WINAPI network_peer(void* p) {
    Stress* st = static_cast<Stress*>(p);
    unsigned char buf[2048];
    uint16_t mine = 1;
    while (!st->stop) {
        if (!readable(st->net, 5)) continue;
        int n = recv(st->net, reinterpret_cast<char*>(buf), sizeof buf, 0);
        if (n < 4) continue;
        uint16_t proxy_call = scall_of(buf);
        Bytes answers[] = {full_frame(mine, proxy_call, 0, 1, AST_FRAME_IAX, IAX_COMMAND_ACCEPT),
                           mini_frame(mine, 160), control(mine, proxy_call, IAX_COMMAND_HANGUP, 1, 2)};
        const Bytes& a = answers[n % 3];
        sendto(st->net, reinterpret_cast<const char*>(a.data()), int(a.size()), 0,
               reinterpret_cast<const sockaddr*>(&st->host_addr), sizeof st->host_addr);
        ++st->answered;
        mine = uint16_t(mine % 3000 + 1);
    }
    return 0;
}

TEST(KvpsStress, BothHooksWhileTimersFire) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    FakeTicks ticks(0);
    Stress st;
    ASSERT_EQ(kvps_server_create(nullptr, nullptr, &st.server), 0);
    st.host = open_loopback_socket(st.host_addr, 0);
    st.net = open_loopback_socket(st.net_addr, 0);
    LPTHREAD_START_ROUTINE bodies[] = {host_sender, host_receiver, network_peer};
    KVHandle threads[3];
    HANDLE raw[3];
    for (int k = 0; k < 3; ++k) {
        threads[k].reset(CreateThread(NULL, 0, bodies[k], &st, 0, NULL));
        raw[k] = threads[k].get();
    }
    // The clock runs 100 times faster than real time; due timers are run from here as well
    // as from the scheduler's thread.
    for (DWORD t = 0; t < kRunMs; t += 5) {
        Sleep(5);
        ticks.advance(500);
        st.server->scheduler().run();
    }
    st.stop = true;
    EXPECT_EQ(WaitForMultipleObjects(3, raw, TRUE, 10000), WAIT_OBJECT_0) << "a hook thread did not end";
    EXPECT_GT(st.sent.load(), 100);
    EXPECT_GT(st.answered.load(), 10);
    EXPECT_GT(st.received.load(), 0);
    EXPECT_TRUE(st.server->manager().locks_free());
    EXPECT_EQ(kvps_server_destroy(st.server), 0);
    closesocket(st.host);
    closesocket(st.net);
    WSACleanup();
}

}  // namespace
