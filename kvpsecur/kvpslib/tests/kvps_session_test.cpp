// Sessions and the session manager with the clock under the test's control: allocation
// and reuse, lookups, duplicates, final tracking, sequencing, delayed destruction, idle
// reclaim, the cap of the table, the acknowledgement queue and encrypted frames.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstring>
#include <memory>
#include <string>

#include "kvps_frames.h"
#include "kvps_log_capture.h"
#include "kvps_test_ticks.h"
#include "kvpsaes.h"
#include "kvpsencryptsvr.h"
#include "kvpsencsession.h"
#include "kvpssessionmgr.h"

namespace {

// A manager over a scheduler that runs only when the test says so.
struct Proxy {
    // Declared before the manager, so it is destroyed after it.
    kvps_sched_server sched;
    kvps_session_manager mgr;
    kvps_plain_session_factory plain;
    Proxy() { mgr.set_scheduler(&sched); }
    // The order matters: stopping the scheduler drops its pending items unrun, so none can call
    // into the manager during teardown, and the manager lets go of the scheduler before it ends
    // its sessions.
    ~Proxy() {
        sched.stop();
        mgr.set_scheduler(nullptr);
        mgr.teardown();
    }
    // Returns 0 when no session was made, which works because sessions are numbered from 1. The
    // handle ends with the call, so the slot is unlocked again when a test uses the number. A peer
    // of 0 means that its number is not known yet.
    uint16_t make(const sockaddr_in* addr, uint16_t peer, SOCKET s = INVALID_SOCKET) {
        kvps_session_ref ref = mgr.create(s, addr, peer, plain);
        return ref.is_valid() ? ref->get_callno() : 0;
    }
    // The temporary handle takes and drops the slot lock within this line.
    bool exists(uint16_t callno) { return mgr.get(callno).is_valid(); }
};

// A UDP socket on loopback that plays the network peer.
struct Peer {
    SOCKET s;
    sockaddr_in addr;
    Peer() {
        WSADATA wsa;
        WSAStartup(MAKEWORD(2, 2), &wsa);
        s = open_loopback_socket(addr, 200);
    }
    ~Peer() {
        closesocket(s);
        WSACleanup();
    }
    // The next datagram, empty after 200 ms without one.
    Bytes receive() {
        unsigned char buf[2048];
        int n = recv(s, reinterpret_cast<char*>(buf), sizeof buf, 0);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }
};

TEST(KvpsManager, CallNumbersComeBackOnlyAfterTheReuseTime) {
    // Time moves by hand, so the limits below can be tested to the millisecond.
    FakeTicks ticks(1000);
    Proxy p;
    sockaddr_in a = loopback(4569);
    EXPECT_EQ(p.make(&a, 11), 1);
    EXPECT_EQ(p.make(&a, 12), 2);
    EXPECT_EQ(p.make(nullptr, 0), 3);
    EXPECT_TRUE(p.mgr.destroy_session(1));
    // destroy_session starts a delay; the session goes when the scheduler runs after it.
    ticks.advance(KVPS_DESTROY_DELAY_MS);
    p.sched.run();
    EXPECT_FALSE(p.exists(1));
    // The advances add up. After the third row exactly KVPS_CALLNO_REUSE_MS has passed since
    // session 1 was destroyed, so 1 comes back there and not a millisecond earlier. The other rows
    // take the next new number: 4, 5, then 6.
    struct {
        DWORD advance;
        uint16_t expected;
    } rows[] = {
        {0, 4},                                           // freed 10 s ago: not yet
        {KVPS_CALLNO_REUSE_MS - 1, 5},                    // 1 ms short of the reuse time
        {1, 1},                                           // 30 s after its destruction: reused
        {0, 6},
    };
    for (const auto& row : rows) {
        ticks.advance(row.advance);
        EXPECT_EQ(p.make(&a, 0), row.expected) << "after " << row.advance;
    }
}

TEST(KvpsManager, SessionDestroyedAtOnceKeepsItsNumberForTheReuseTime) {
    FakeTicks ticks(0);
    Proxy p;
    sockaddr_in a = loopback(4569);
    EXPECT_EQ(p.make(&a, 7), 1);
    EXPECT_EQ(p.make(&a, 7), 2);  // the duplicate replaced the first at once
    EXPECT_FALSE(p.exists(1));
    // Number 1 is free but still resting, so the next new number is taken.
    EXPECT_EQ(p.make(&a, 8), 3);
    ticks.advance(KVPS_CALLNO_REUSE_MS);
    EXPECT_EQ(p.make(&a, 9), 1);
}

TEST(KvpsManager, FindMatchesAddressAndLearnsThePeer) {
    FakeTicks ticks(0);
    Proxy p;
    sockaddr_in a = loopback(4569), b = loopback(4570);
    uint16_t ext = p.make(&a, 0);   // made by a frame of the host: peer not known yet
    uint16_t known = p.make(&a, 33);
    uint16_t internal = p.make(nullptr, 33);
    // c is the frame's source call number and d its destination, 0 for none. The row order
    // matters: ext has no peer at first, so the frame from 55 naming it is accepted and 55 is
    // learned, which lets the next row find ext by scan. The frame from 44 naming known fails,
    // because that session already belongs to peer 33.
    struct {
        const char* name;
        const sockaddr_in* addr;
        uint16_t c, d, expected;
    } rows[] = {
        {"known peer by scan", &a, 33, 0, known},
        {"the host's session has no address", nullptr, 33, 0, internal},
        {"other port", &b, 33, 0, 0},
        {"destination names the session", &a, 33, known, known},
        {"destination of a session of another peer", &a, 44, known, 0},
        {"destination teaches the peer", &a, 55, ext, ext},
        {"learned peer found by scan", &a, 55, 0, ext},
        {"unknown", &a, 99, 0, 0},
    };
    for (const auto& row : rows) {
        kvps_session_ref ref = p.mgr.find(row.addr, row.c, row.d);
        EXPECT_EQ(ref.is_valid() ? ref->get_callno() : 0, row.expected) << row.name;
    }
    kvps_session_ref ref = p.mgr.get(ext);
    EXPECT_EQ(ref->get_peer_callno(), 55);
}

struct Grab {
    kvps_session_manager* mgr;
    uint16_t callno;
};

// Takes and releases a session's handle on a thread of its own.
DWORD WINAPI grab(void* p) {
    // get waits while another thread holds the slot, so the end of this thread shows that the lock
    // could be had.
    Grab* g = static_cast<Grab*>(p);
    return g->mgr->get(g->callno).is_valid() ? 0 : 1;
}

// Whether another thread gets the session's handle within ms.
bool other_thread_gets(kvps_session_manager& mgr, uint16_t callno, DWORD ms, HANDLE* left = nullptr) {
    // Static because the thread may still be waiting after this function has returned, when a
    // local would be gone.
    static Grab g;
    g = {&mgr, callno};
    HANDLE t = CreateThread(NULL, 0, grab, &g, 0, NULL);
    bool done = WaitForSingleObject(t, ms) == WAIT_OBJECT_0;
    // On a timeout the caller may take over the thread's handle to wait for it later and must then
    // close it. Otherwise it is closed here, which does not stop the thread.
    if (left && !done)
        *left = t;
    else
        CloseHandle(t);
    return done;
}

TEST(KvpsManager, HandlesHoldTheSlotLock) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Proxy p;
    uint16_t one = p.make(nullptr, 1), two = p.make(nullptr, 2);
    kvps_session_ref ref = p.mgr.get(one);
    EXPECT_FALSE(other_thread_gets(p.mgr, one, 100));  // held: the thread waits (it ends below)
    ref = p.mgr.get(two);  // moving in releases the first lock
    HANDLE waiting = NULL;
    EXPECT_FALSE(other_thread_gets(p.mgr, two, 100, &waiting));
    // Moving a handle onto itself logs an assertion and leaves it as it was; a release before the
    // check would drop the lock that is still in use.
    ref = std::move(ref);
    EXPECT_TRUE(log.contains("expression: this != &other"));
    EXPECT_TRUE(ref.is_valid());
    // Gives up slot two, which lets the waiting thread take it and end.
    ref.release();
    EXPECT_EQ(WaitForSingleObject(waiting, 2000), WAIT_OBJECT_0);
    CloseHandle(waiting);
    EXPECT_TRUE(other_thread_gets(p.mgr, one, 2000));
    EXPECT_FALSE(p.mgr.get(999).is_valid());
    // Each lock taken above must have been released by now, also the one behind the self-move.
    EXPECT_TRUE(p.mgr.locks_free());
}

TEST(KvpsManager, DuplicateIsReplacedWithALogLine) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Proxy p;
    sockaddr_in a = loopback(4569);
    uint16_t first = p.make(&a, 21);
    // The same address with the same peer number makes a duplicate; the newer session wins and
    // gets its own number.
    uint16_t second = p.make(&a, 21);
    EXPECT_NE(first, second);
    EXPECT_FALSE(p.exists(first));
    EXPECT_TRUE(log.has(KVPS_LOG_WARNING, "Session 127.0.0.1:4569[00021] already exist. status - active.\n"));
    EXPECT_TRUE(log.contains("session 1 - 127.0.0.1:4569[00021] was destroyed"));
}

TEST(KvpsManager, DestructionWaitsAgainAfterALateRequest) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Proxy p;
    sockaddr_in a = loopback(4569);
    uint16_t n = p.make(&a, 5);
    EXPECT_TRUE(p.mgr.destroy_session(n));
    EXPECT_TRUE(log.has(KVPS_LOG_TRACE, "delay destroy session 00001 - 127.0.0.1:4569[00005]\n"));
    // Stops 500 ms before the timer set by the first request is due.
    ticks.advance(KVPS_DESTROY_DELAY_MS - 500);
    EXPECT_TRUE(p.mgr.destroy_session(n));  // less than 1 s before the timer
    // The first timer fires now, finds the recent request and starts a full delay from this
    // moment. The session therefore lasts until twice KVPS_DESTROY_DELAY_MS, not until one delay
    // after the second request.
    ticks.advance(500);
    p.sched.run();
    EXPECT_TRUE(p.exists(n));
    ticks.advance(KVPS_DESTROY_DELAY_MS - 1);
    p.sched.run();
    EXPECT_TRUE(p.exists(n));
    ticks.advance(1);
    p.sched.run();
    EXPECT_FALSE(p.exists(n));
    // 0 and a number without a session are both refused.
    EXPECT_FALSE(p.mgr.destroy_session(0));
    EXPECT_FALSE(p.mgr.destroy_session(999));
    EXPECT_TRUE(log.has(KVPS_LOG_TRACE, "kvps_session_manager::destroy_session: bad callno - 999\n"));
}

TEST(KvpsManager, IdleSessionsAreReclaimed) {
    FakeTicks ticks(0);
    Proxy p;
    p.mgr.set_idle_timeout(120);
    sockaddr_in a = loopback(4569);
    p.make(&a, 1);
    uint16_t busy = p.make(&a, 2);
    // Eleven steps of 10 s. Each find counts as a frame for the busy session, while the other one
    // stays untouched since tick 0.
    for (int s = 0; s < 11; ++s) {
        ticks.advance(10000);
        p.mgr.find(&a, 2, busy);
        p.sched.run();
    }
    EXPECT_EQ(p.mgr.session_count(), 2u);  // 110 s without a frame: kept
    // The idle session now reaches 120 s, and the manager's check in the scheduler ends it.
    ticks.advance(10000);
    p.mgr.find(&a, 2, busy);
    p.sched.run();
    EXPECT_EQ(p.mgr.session_count(), 1u);
    EXPECT_TRUE(p.exists(busy));
}

TEST(KvpsManager, FloodOfNewFramesLeavesTheTableBounded) {
    FakeTicks ticks(0);
    Proxy p;
    sockaddr_in a = loopback(4569), other = loopback(4570);
    for (int k = 0; k < 100000; ++k) {
        // k % 0x7FFF runs from 0 to 32766, so the call numbers run from 1 to 32767: never 0 and
        // never into the full-frame bit. 100000 frames go round about three times, so later rounds
        // repeat earlier numbers.
        Bytes f = control(uint16_t(1 + k % 0x7FFF), 0, IAX_COMMAND_NEW);
        kvps_lookup_session(p.mgr, INVALID_SOCKET, &a, f.data(), int(f.size()), p.plain, nullptr);
    }
    // One slot more than there are call numbers, because slot 0 is not given to a session.
    EXPECT_EQ(p.mgr.slot_count(), size_t(KVPS_MAX_CALLNO) + 1);
    EXPECT_EQ(p.mgr.session_count(), size_t(KVPS_MAX_CALLNO));
    // A new call past the cap is refused; the full-frame bit is never reached.
    EXPECT_EQ(p.make(&other, 5), 0);
    EXPECT_EQ(p.make(nullptr, 0), 0);
    // No frame has come for the whole timeout, so every session counts as idle and reclaim_idle
    // returns how many it ended.
    ticks.advance(KVPS_DEFAULT_IDLE_TIMEOUT_S * 1000);
    EXPECT_EQ(p.mgr.reclaim_idle(), KVPS_MAX_CALLNO);
    EXPECT_EQ(p.mgr.session_count(), 0u);
    // Reclaimed numbers rest as well; without this wait no number would be free for a new call.
    ticks.advance(KVPS_CALLNO_REUSE_MS);
    EXPECT_EQ(p.make(&a, 1), 1);
}

TEST(KvpsSession, FramesGetEachLegsCallNumbers) {
    FakeTicks ticks(0);
    Proxy p;
    sockaddr_in a = loopback(4569);
    uint16_t ext = p.make(&a, 0);
    kvps_session_ref e = p.mgr.find(&a, 77, ext);  // learns the peer 77
    ASSERT_TRUE(e.is_valid());
    // Source 3 and destination 9 are the sender's view. The session replaces them with its own
    // number and the peer's 77, and keeps the bit that marks a retransmission.
    Bytes f = control(3, uint16_t(9 | IAX_FLAG_RETRANS), IAX_COMMAND_ACK, 4, 5);
    unsigned char out[64];
    ASSERT_EQ(e->net_send(f.data(), int(f.size()), out, sizeof out), int(f.size()));
    EXPECT_EQ(kvps_get16(out), IAX_FLAG_FULL | ext);
    EXPECT_EQ(kvps_get16(out + 2), IAX_FLAG_RETRANS | 77);  // the R bit passes
    EXPECT_EQ(0, memcmp(out + 4, f.data() + 4, f.size() - 4));
    // A mini frame has one call number and no flag bit, so 2 bytes change and the rest is copied.
    Bytes m = mini_frame(3, 20);
    ASSERT_EQ(e->net_read(m.data(), int(m.size()), out, sizeof out), int(m.size()));
    EXPECT_EQ(kvps_get16(out), ext);
    EXPECT_EQ(0, memcmp(out + 2, m.data() + 2, m.size() - 2));
}

TEST(KvpsSession, FrameLargerThanTheBufferGivesZero) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Proxy p;
    kvps_session_ref s = p.mgr.get(p.make(nullptr, 1));
    // The payload is chosen so that header and payload make 200 bytes, twice the buffer.
    Bytes f = full_frame(1, 0, 0, 0, 2, 4, 200 - KVPS_FULL_HDR_LEN);
    unsigned char out[100];
    // The result is 0 rather than a negative value, and the log names the needed size before the
    // given one.
    EXPECT_EQ(s->net_send(f.data(), int(f.size()), out, sizeof out), 0);
    EXPECT_TRUE(log.has(KVPS_LOG_ERROR, "kvps_session::net_send: destination buffer too small (200 - 100)\n"));
    EXPECT_EQ(s->net_read(f.data(), int(f.size()), out, sizeof out), 0);
    EXPECT_TRUE(log.has(KVPS_LOG_ERROR, "kvps_session::net_read: destination buffer too small (200 - 100)\n"));
}

TEST(KvpsSession, FinalTracking) {
    // The steps of a row go through one session in order, and both flags are checked after each
    // step.
    struct Step {
        Bytes frame;
        bool received;
        bool final, acked;
    };
    // An iseqno names the next frame expected, so a hangup sent with oseqno 3 is not covered by
    // iseqno 3 but is by 4. A received final frame needs no such wait. The last row shows that the
    // frame type counts too: subclass 5 under the voice type ends nothing.
    struct {
        const char* name;
        std::vector<Step> steps;
    } rows[] = {
        {"voice is not final", {{full_frame(1, 2, 0, 0, 2, 4), false, false, false}}},
        {"received hangup is acknowledged at once", {{control(1, 2, IAX_COMMAND_HANGUP, 3, 0), true, true, true}}},
        {"sent hangup waits for a later iseqno",
         {{control(1, 2, IAX_COMMAND_HANGUP, 3, 0), false, true, false},
          {control(1, 2, IAX_COMMAND_ACK, 0, 3), true, true, false},
          {control(1, 2, IAX_COMMAND_ACK, 0, 4), true, true, true}}},
        {"reject", {{control(1, 2, IAX_COMMAND_REJECT), false, true, false}}},
        {"inval", {{control(1, 2, IAX_COMMAND_INVAL), true, true, true}}},
        {"regack", {{control(1, 2, IAX_COMMAND_REGACK), true, true, true}}},
        {"regrej", {{control(1, 2, IAX_COMMAND_REGREJ), true, true, true}}},
        {"saccept", {{control(1, 2, SACCEPT), true, true, true}}},
        {"sreject", {{control(1, 2, SREJECT), true, true, true}}},
        {"accept is not final", {{control(1, 2, IAX_COMMAND_ACCEPT), true, false, false}}},
        {"hangup as a voice subclass is not final", {{full_frame(1, 2, 0, 0, 2, 5), true, false, false}}},
    };
    FakeTicks ticks(0);
    for (const auto& row : rows) {
        // A session can stand alone here, without a manager or a socket, because the final flags
        // depend on the frames alone.
        kvps_session s(nullptr, INVALID_SOCKET, 1, kvps_make_addr_rec(nullptr, 2));
        for (const Step& step : row.steps) {
            unsigned char out[64];
            if (step.received)
                s.net_read(step.frame.data(), int(step.frame.size()), out, sizeof out);
            else
                s.net_send(step.frame.data(), int(step.frame.size()), out, sizeof out);
            EXPECT_EQ(s.is_final(), step.final) << row.name;
            EXPECT_EQ(s.is_final_acked(), step.acked) << row.name;
        }
    }
}

TEST(KvpsSession, Sequencing) {
    // o and i are the sequence numbers of the frame under test. An o equal to the expected counter
    // is passed on; one ahead of it, such as 5 against 2, is consumed and answered with SVNAK; one
    // behind it, such as 2 against 5, is consumed and answered with SACK.
    struct {
        const char* name;
        uint8_t expected_before, o, i, type, sub;
        kvps_seq_result result;
        uint8_t expected_after;
        int reply;  // subclass sent to the peer, 0 for none
    } rows[] = {
        {"in order", 0, 0, 0, 6, SAUTHREQ, KVPS_SEQ_CONTINUE, 1, 0},
        {"in order voice", 3, 3, 0, 2, 4, KVPS_SEQ_CONTINUE, 4, 0},
        {"in order sack does not count", 2, 2, 0, 6, SACK, KVPS_SEQ_CONTINUE, 2, 0},
        {"in order inval does not count", 2, 2, 0, 6, IAX_COMMAND_INVAL, KVPS_SEQ_CONTINUE, 2, 0},
        {"txready at the start", 0, 9, 0, 6, IAX_COMMAND_TXREADY, KVPS_SEQ_CONTINUE, 1, 0},
        {"txcnt at the start does not count", 0, 9, 0, 6, IAX_COMMAND_TXCNT, KVPS_SEQ_CONTINUE, 0, 0},
        {"txrel out of order passes", 4, 9, 0, 6, IAX_COMMAND_TXREL, KVPS_SEQ_CONTINUE, 4, 0},
        {"svnak out of order passes", 4, 9, 0, 6, SVNAK, KVPS_SEQ_CONTINUE, 4, 0},
        {"ahead gives svnak", 2, 5, 0, 6, SAUTHREP, KVPS_SEQ_CONSUMED, 2, SVNAK},
        {"behind gives sack", 5, 2, 0, 6, SAUTHREP, KVPS_SEQ_CONSUMED, 5, SACK},
        {"compared as unsigned bytes, 255 lies ahead of 1", 1, 255, 0, 6, SNEW, KVPS_SEQ_CONSUMED, 1, SVNAK},
    };
    FakeTicks ticks(0);
    // Shared by all rows, so each reply has to be read before the next row starts.
    Peer net;
    for (const auto& row : rows) {
        Proxy p;
        uint16_t n = p.make(&net.addr, 2, net.s);
        // Bring the expected counter to its starting value with in-order frames.
        for (uint8_t e = 0; e < row.expected_before; ++e) {
            Bytes f = full_frame(2, n, e, 0, 2, 4);
            // Released at the end of each pass, before the slot is asked for again.
            kvps_session_ref r = p.mgr.get(n);
            r->sequence(f.data(), int(f.size()));
        }
        kvps_session_ref r = p.mgr.get(n);
        Bytes f = full_frame(2, n, row.o, row.i, row.type, row.sub);
        EXPECT_EQ(r->sequence(f.data(), int(f.size())), row.result) << row.name;
        EXPECT_EQ(r->expected(), row.expected_after) << row.name;
        Bytes got = net.receive();
        if (row.reply == 0) {
            EXPECT_TRUE(got.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(got.size(), size_t(KVPS_FULL_HDR_LEN)) << row.name;
        EXPECT_EQ(got[11], row.reply) << row.name;
        EXPECT_EQ(scall_of(got.data()), n);
        EXPECT_EQ(dcall_of(got.data()), 2);
        // A SACK repeats the timestamp and iseqno of the frame it answers, so the sender can match
        // it. An SVNAK carries the expected counter in both bytes and so names the frame that is
        // missing.
        if (row.reply == SACK) {
            EXPECT_EQ(kvps_get32(&got[4]), 0x01020304u) << "the acknowledged frame's timestamp";
            EXPECT_EQ(got[8], row.i);
            EXPECT_EQ(got[9], row.expected_after);
        } else {
            EXPECT_EQ(got[8], row.expected_after);
            EXPECT_EQ(got[9], row.expected_after);
        }
    }
}

TEST(KvpsSession, WindowAndAcknowledgementQueue) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Peer net;
    Proxy p;
    uint16_t n = p.make(&net.addr, 2, net.s);
    kvps_session_ref s = p.mgr.get(n);
    // The frames are built with sequence number 0; send_reliable numbers them 0, 1 and 2 itself.
    // The third is marked as the final one.
    for (int k = 0; k < 3; ++k) {
        Bytes f = control(0, 0, SAUTHREP);
        EXPECT_EQ(s->send_reliable(f.data(), int(f.size()), k == 2), int(f.size()));
        Bytes got = net.receive();
        ASSERT_EQ(got.size(), f.size());
        EXPECT_EQ(got[8], k);
    }
    EXPECT_EQ(p.mgr.queue().count(n), 3u);
    Bytes beyond = control(2, n, SACK, 0, 5);  // iseqno 5 lies beyond N = 3
    s->sequence(beyond.data(), int(beyond.size()));
    EXPECT_TRUE(log.has(KVPS_LOG_ERROR, "Received iseqno 5 not within window 0->3\n"));
    // An iseqno outside the window must not remove anything from the queue.
    EXPECT_EQ(p.mgr.queue().count(n), 3u);
    // iseqno 2 acknowledges frames 0 and 1, so frame 2 alone stays queued.
    Bytes two = control(2, n, SACK, 0, 2);
    s->sequence(two.data(), int(two.size()));
    EXPECT_EQ(p.mgr.queue().count(n), 1u);
    EXPECT_EQ(s->last_acked(), 2);
    // Acknowledges frame 2. It was sent as final, so the session's destruction follows.
    Bytes three = control(2, n, SACK, 0, 3);
    s->sequence(three.data(), int(three.size()));
    EXPECT_EQ(p.mgr.queue().count(n), 0u);
    EXPECT_TRUE(log.has(KVPS_LOG_TRACE, "ACKed final frame - destroy session\n"));
}

TEST(KvpsSession, AckForAHeldFrameReachesTheHostWithItsCallNumbers) {
    FakeTicks ticks(0);
    Proxy p;
    sockaddr_in a = loopback(4569);
    uint16_t internal = p.make(nullptr, 12);  // the host's call number 12
    uint16_t external = p.make(&a, 0);
    Bytes held = full_frame(12, 0, 6, 0, AST_FRAME_IAX, IAX_COMMAND_NEW, 0, 0x00000BB8);
    unsigned char ack[64], to_host[64];
    // A full header needs 12 bytes; with room for 11 the answer is 0.
    ASSERT_EQ(p.mgr.get(external)->held_frame_ack(held.data(), int(held.size()), ack, 11), 0);
    ASSERT_EQ(p.mgr.get(external)->held_frame_ack(held.data(), int(held.size()), ack, sizeof ack), 12);
    // The acknowledgement is built by the external session but has to look to the host as if it
    // came from its own leg, so it goes through the internal one for its call numbers.
    ASSERT_EQ(p.mgr.get(internal)->net_send(ack, 12, to_host, sizeof to_host), 12);
    EXPECT_EQ(kvps_get16(to_host), IAX_FLAG_FULL | internal);
    EXPECT_EQ(kvps_get16(to_host + 2), 12);
    EXPECT_EQ(kvps_get32(to_host + 4), 0x00000BB8u);
    EXPECT_EQ(to_host[8], 0);
    // One more than the held frame's oseqno of 6, which tells the host that the frame has arrived.
    EXPECT_EQ(to_host[9], 7);
    EXPECT_EQ(to_host[10], AST_FRAME_IAX);
    EXPECT_EQ(to_host[11], IAX_COMMAND_ACK);
}

// A session towards the peer that has sent one frame reliably.
uint16_t sent_one_reliably(Proxy& p, Peer& net) {
    uint16_t n = p.make(&net.addr, 2, net.s);
    kvps_session_ref s = p.mgr.get(n);
    Bytes f = control(0, 0, SNEW);
    s->send_reliable(f.data(), int(f.size()), false);
    // Takes the first send off the socket, so whatever a test receives later is a resend.
    EXPECT_FALSE(net.receive().empty());
    return n;
}

TEST(KvpsSession, UnacknowledgedFrameIsSentAgainThenGivenUp) {
    FakeTicks ticks(0);
    Peer net;
    Proxy p;
    uint16_t n = sent_one_reliably(p, net);
    {
        // Comes after the first send, which carried iseqno 0. The resends must show 1, so they
        // cannot be plain copies of the stored frame.
        Bytes peer = full_frame(2, n, 0, 0, 2, 4);  // E becomes 1
        p.mgr.get(n)->sequence(peer.data(), int(peer.size()));
    }
    // One wait of 1 s and eight of 10 s give nine resends, ten sends together with the first.
    DWORD waits[] = {1000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000};
    for (DWORD w : waits) {
        // Stops one millisecond short of the resend, then takes the last step, so both an early
        // and a late timer would show.
        ticks.advance(w - 1);
        p.sched.run();
        EXPECT_TRUE(net.receive().empty()) << "too early";
        ticks.advance(1);
        p.sched.run();
        Bytes again = net.receive();
        ASSERT_EQ(again.size(), size_t(KVPS_FULL_HDR_LEN));
        EXPECT_TRUE(kvps_get16(&again[2]) & IAX_FLAG_RETRANS);
        // The frame keeps its own sequence number in each resend; the retransmission bit and the
        // iseqno are what change.
        EXPECT_EQ(again[8], 0);
        EXPECT_EQ(again[9], 1) << "iseqno refreshed";
    }
    ticks.advance(10000);
    p.sched.run();  // the tenth send was the last: the session is given up
    EXPECT_TRUE(net.receive().empty());
    EXPECT_EQ(p.mgr.queue().count(n), 0u);
    // Giving up does not remove the session at once but goes through the same delay as other
    // destructions.
    ticks.advance(KVPS_DESTROY_DELAY_MS);
    p.sched.run();
    EXPECT_FALSE(p.exists(n));
}

TEST(KvpsSession, ReleaseDropsQueuedRecords) {
    FakeTicks ticks(0);
    Peer net;
    Proxy p;
    sent_one_reliably(p, net);
    EXPECT_EQ(p.sched.pending(), 2u);  // the idle check and the resend
    p.mgr.teardown();
    EXPECT_EQ(p.mgr.queue().size(), 0u);
    // The resend went with its record; the idle check belongs to the manager and stays.
    EXPECT_EQ(p.sched.pending(), 1u);
}

// Two encrypted sessions with one key: what one sends, the other reads back.
struct EncPair {
    Proxy p;
    uint16_t a = 0, b = 0;
    EncPair() {
        unsigned char key[16];
        for (int k = 0; k < 16; ++k) key[k] = uint8_t(k);
        // Providers have to be loaded before a method can be made. The folder does not exist, so
        // the built-in methods have to do.
        p.mgr.providers().load("no such folder");
        sockaddr_in peer = loopback(4569);
        // Each session gets a method object of its own, made from the same key bytes.
        kvps_enc_session_factory fa(p.mgr.providers().create_from_key("aes128", key, 16));
        kvps_enc_session_factory fb(p.mgr.providers().create_from_key("aes128", key, 16));
        // The returned handle lasts until the end of the statement, so neither slot stays locked.
        a = p.mgr.create(INVALID_SOCKET, &peer, 30, fa)->get_callno();
        b = p.mgr.create(INVALID_SOCKET, &peer, 31, fb)->get_callno();
    }
};

TEST(KvpsEncSession, FullAndMiniFramesRoundTrip) {
    FakeTicks ticks(0);
    EncPair e;
    struct {
        const char* name;
        Bytes frame;
        // The expected length is the clear call numbers, 4 bytes or 2, then 1 byte, then whole
        // 16-byte blocks. A mini frame of 160 bytes has 162 behind its call number, and 14 more
        // fill 176, which is 11 blocks.
        int wire;
    } rows[] = {
        {"bare full header", full_frame(5, 6, 1, 2, 6, IAX_COMMAND_ACK), 4 + 1 + 16},
        {"voice full frame", full_frame(5, 6, 1, 2, 2, 4, 160), 4 + kvps_aes_cipher_len(168)},
        {"mini frame of 160 bytes", mini_frame(5, 160), 2 + 1 + 162 + 14},
        {"bare mini header", mini_frame(5, 0), 2 + 1 + 2 + 14},
    };
    for (const auto& row : rows) {
        unsigned char wire[512], back[512];
        int n = e.p.mgr.get(e.a)->net_send(row.frame.data(), int(row.frame.size()), wire, sizeof wire);
        ASSERT_EQ(n, row.wire) << row.name;
        bool full = kvps_is_full_frame(row.frame.data());
        EXPECT_EQ(kvps_get16(wire) & IAX_CALLNO_MASK, e.a) << row.name;
        // A mini frame has no destination; its third byte already lies behind the clear part.
        if (full) {
            EXPECT_EQ(dcall_of(wire), 30) << row.name;
        }
        int m = e.p.mgr.get(e.b)->net_read(wire, n, back, sizeof back);
        ASSERT_EQ(m, int(row.frame.size())) << row.name;
        // The clear call numbers are rewritten on both ways and differ from the input, so the
        // comparison starts behind them.
        int clear = full ? 4 : 2;
        EXPECT_EQ(0, memcmp(back + clear, row.frame.data() + clear, row.frame.size() - clear)) << row.name;
    }
}

TEST(KvpsEncSession, ShortOrBrokenPlaintextIsDropped) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    EncPair e;
    unsigned char key[16];
    for (int k = 0; k < 16; ++k) key[k] = uint8_t(k);
    // Made from the same key as the sessions, so these frames decrypt properly and it is the
    // length of the plaintext that gets them dropped.
    kvps_method_ref m = e.p.mgr.providers().create_from_key("aes128", key, 16);
    struct {
        const char* name;
        Bytes plain;  // behind the clear prefix
        bool full;
    } rows[] = {
        {"full frame of 1 byte behind its call numbers", Bytes(1, 0x42), true},
        {"full frame one byte short of a header", Bytes(7, 1), true},
        {"mini frame of 1 byte behind its call number", Bytes(1, 0x42), false},
    };
    for (const auto& row : rows) {
        unsigned char wire[64], back[64];
        int clear = row.full ? 4 : 2;
        kvps_put16(wire, row.full ? uint16_t(IAX_FLAG_FULL | 3) : uint16_t(3));
        // For a mini frame, encrypt writes over these two bytes, because its data starts at offset
        // 2.
        kvps_put16(wire + 2, 1);
        int n = m.encrypt(wire + clear, sizeof wire - clear, row.plain.data(), int(row.plain.size()));
        ASSERT_GT(n, 0);
        // Negative, unlike the 0 that a buffer too small gives.
        EXPECT_LT(e.p.mgr.get(e.b)->net_read(wire, clear + n, back, sizeof back), 0) << row.name;
    }
    // Starts with the full-frame bit and source 3, then destination 1. The 6 bytes behind them are
    // fewer than one block.
    unsigned char junk[10] = {0x80, 3, 0, 1, 5, 1, 2, 3, 4, 5};  // not a whole block
    EXPECT_LT(e.p.mgr.get(e.b)->net_read(junk, sizeof junk, junk, sizeof junk), 0);
    // Frames that were dropped must not mark the call as ended.
    EXPECT_FALSE(e.p.mgr.get(e.b)->is_final());
}

TEST(KvpsEncSession, FactoryWithoutMethodMakesNoSession) {
    FakeTicks ticks(0);
    KvpsLogCapture log;
    Proxy p;
    // A default-made reference holds no method, so create gets no session from the factory and
    // hands back an invalid handle.
    kvps_enc_session_factory f{kvps_method_ref()};
    EXPECT_FALSE(p.mgr.create(INVALID_SOCKET, nullptr, 0, f).is_valid());
    EXPECT_TRUE(log.has(KVPS_LOG_TRACE, "Invalid Encryption method\n"));
    EXPECT_EQ(p.mgr.session_count(), 0u);
    // No session ever lived in slot 1, so its number is given out at once, without the reuse time.
    EXPECT_EQ(p.make(nullptr, 0), 1) << "the failed slot is free again";
}

}  // namespace
