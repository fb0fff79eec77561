// The negotiating session against a scripted peer on loopback, the clock under the test's
// control: the answer to SNEW, the checks of the handed-over frame, refusals, the time
// limit, the cap on negotiations at once and the delayed destruction after a HANGUP.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstring>
#include <string>

#include "kvps_frames.h"
#include "kvps_log_capture.h"
#include "kvps_test_ticks.h"
#include "kvpsauthsession2.h"
#include "kvpscrypt.h"
#include "kvpsiax2parser.h"

namespace {

// One RSA block is 64 bytes at this size, and making such a key is quick enough to do in many
// tests.
const int kBits = 512;

// The proxy sends from own and the test plays the peer on remote. The two references are aliases
// into those members, so a Net is not to be copied. Declare it before the Proxy: the sockets then
// stay open until the sessions using them are torn down.
struct Net {
    KvpsLoopbackPeer own, remote;
    SOCKET& proxy = own.s;
    sockaddr_in& peer_addr = remote.addr;
    Bytes peer_receive() { return remote.receive(); }
    // The next datagram of subclass sub at the peer (SACKs on the way skipped).
    Bytes peer_expect(uint8_t sub) {
        // Reads four datagrams at most and stops at the first empty read. The size check comes
        // first because bytes 10 and 11, type and subclass, exist only in a full 12-byte header.
        // An empty result means the wanted frame did not come.
        for (int k = 0; k < 4; ++k) {
            Bytes f = peer_receive();
            if (f.size() >= 12 && f[10] == AST_FRAME_IAX && f[11] == sub) return f;
            if (f.empty()) break;
        }
        return Bytes();
    }
};

struct Proxy {
    kvps_sched_server sched;
    kvps_session_manager mgr;
    // Shared by the three negotiating factories, so its active count covers calling and answering
    // sessions together. It stands before them because they take its address.
    kvps_auth_settings settings{kBits};
    kvps_auth_session_factory preferred{kvps_auth_session2::calling, false, &settings};
    kvps_auth_session_factory required{kvps_auth_session2::calling, true, &settings};
    kvps_auth_session_factory answering{kvps_auth_session2::answering, false, &settings};
    kvps_plain_session_factory plain;
    Proxy() { mgr.set_scheduler(&sched); }
    ~Proxy() {
        // Order matters: the scheduler stops first so its timers no longer run, then the manager
        // lets go of it. The teardown has to happen here because members are destroyed in reverse
        // order, and settings would otherwise be gone before mgr.
        sched.stop();
        mgr.set_scheduler(nullptr);
        mgr.teardown();
    }
    // A negotiating session linked with an internal session of the host.
    uint16_t make(Net& net, kvps_session_factory& factory, uint16_t peer_callno = 0) {
        kvps_session_ref ext = mgr.create(net.proxy, &net.peer_addr, peer_callno, factory);
        // A refused creation, such as one over the cap, comes back as call number 0.
        if (!ext.is_valid()) return 0;
        kvps_session_ref internal = mgr.create(net.proxy, nullptr, 0, plain);
        // Each side stores the other's call number, so the link works in both directions. The
        // references end with this function; the caller gets just the number and looks the session
        // up when it needs it.
        ext->set_transit_callno(internal->get_callno());
        internal->set_transit_callno(ext->get_callno());
        return ext->get_callno();
    }
    kvps_auth_session2* auth(kvps_session_ref& ref) { return dynamic_cast<kvps_auth_session2*>(ref.get()); }
};

// Appends id, a one-byte length and the data, so len must lie in 0 to 255.
void put_ie(Bytes& f, uint8_t id, const void* data, int len) {
    f.push_back(id);
    f.push_back(uint8_t(len));
    const unsigned char* p = static_cast<const unsigned char*>(data);
    f.insert(f.end(), p, p + len);
}

void put_u16(Bytes& f, uint8_t id, uint16_t v) {
    unsigned char b[2];
    kvps_put16(b, v);
    put_ie(f, id, b, 2);
}

// The private half stays in key, so the same object can later decrypt what was encrypted with the
// returned bytes. The buffer is cut down to the length the export reports.
Bytes public_key(kvps_crypt& key, int bits) {
    EXPECT_EQ(key.create_key_pair(bits), 0);
    Bytes der(KVPS_IE_MAX);
    der.resize(key.export_public_key(der.data(), int(der.size())));
    return der;
}

// A negative version or an empty key leaves that element out altogether, which is how a test makes
// an incomplete SNEW.
Bytes snew(uint16_t peer_callno, int version, const Bytes& key) {
    Bytes f = control(peer_callno, 0, SNEW);
    if (version >= 0) put_u16(f, IAX_IE_ENC_VERSION, uint16_t(version));
    if (!key.empty()) put_ie(f, IAX_IE_ENC_PUBKEY, key.data(), int(key.size()));
    return f;
}

// IE 42 of a frame, -1 without one.
int cause_of(const Bytes& f) {
    // An empty or unparsable frame gives -1 as well, so an answer that never came fails a
    // comparison with a real cause.
    kvps_ies ies;
    const kvps_ies* p = f.empty() ? nullptr : kvps_parse_frame_ies(&ies, f.data(), int(f.size()));
    return p ? p->causecode : -1;
}

Bytes new_with_mode(uint16_t callno, uint16_t mode) {
    Bytes f = control(callno, 0, IAX_COMMAND_NEW);
    put_u16(f, IAX_IE_ENC_MODE, mode);
    return f;
}

// Bytes of an RSAPublicKey DER with a modulus of the given bits (not a real key).
Bytes der_of_modulus_bits(int bits) {
    // The top bit of the first byte is set, so the modulus has exactly the asked number of bits.
    // That bit would also make a DER integer negative, hence the zero byte put in front. For 384
    // bits: 48 bytes of modulus and a length byte of 49.
    Bytes n(bits / 8, 0xC3);
    n[0] = 0x80 | 0x43;
    Bytes inner;
    inner.push_back(0x02);
    inner.push_back(uint8_t(n.size() + 1));
    inner.push_back(0);
    inner.insert(inner.end(), n.begin(), n.end());
    const unsigned char e[] = {0x02, 0x03, 0x01, 0x00, 0x01};
    inner.insert(inner.end(), e, e + sizeof e);
    // The size is taken before these two bytes go in, so it counts the contents alone: for 384
    // bits 2 + 1 + 48 + 5 = 56. One length byte is enough up to 127, so bits can go no higher than
    // 952.
    inner.insert(inner.begin(), {0x30, uint8_t(inner.size())});
    return inner;
}

// A good SNEW from peer call number 900 with a fresh caller key; the SAUTHREQ it brings.
Bytes answer_snew(Net& net, kvps_session_ref& ref, kvps_crypt& caller) {
    // The session must have been made for call number 900 too. net_read gives 0 because nothing is
    // meant for the host yet; the answer leaves through the socket. caller keeps the private key
    // that opens a later SENCREP.
    Bytes f = snew(900, 1, public_key(caller, kBits));
    unsigned char out[KVPS_FRAME_BUF];
    EXPECT_EQ(ref->net_read(f.data(), int(f.size()), out, sizeof out), 0);
    return net.peer_expect(SAUTHREQ);
}

TEST(KvpsNegotiation, AnswerToSnew) {
    kvps_crypt good;
    Bytes key = public_key(good, kBits);
    struct {
        const char* name;
        int version;
        Bytes key;
        uint8_t answer;
    } rows[] = {
        {"version 1 with a key", 1, key, SAUTHREQ},
        {"no version element", -1, key, SAUTHREQ},
        {"version 2", 2, key, SREJECT},
        {"no key", 1, Bytes(), SREJECT},
        {"a key that does not parse", 1, Bytes(key.begin(), key.begin() + 20), SREJECT},
        {"a key below 512 bits", 1, der_of_modulus_bits(384), SREJECT},
    };
    // A new Net and Proxy for each row keep datagrams and ended sessions of one case out of the
    // next.
    for (const auto& row : rows) {
        Net net;
        Proxy p;
        uint16_t callno = p.make(net, p.answering, 900);
        kvps_session_ref ref = p.mgr.get(callno);
        unsigned char out[KVPS_FRAME_BUF];
        Bytes f = snew(900, row.version, row.key);
        EXPECT_EQ(ref->net_read(f.data(), int(f.size()), out, sizeof out), 0) << row.name;
        // Read directly and not through peer_expect, which would skip it: the SACK has to be the
        // first datagram, even when a refusal follows.
        Bytes sack = net.peer_receive();
        ASSERT_GE(sack.size(), 12u) << row.name;
        EXPECT_EQ(sack[11], SACK) << row.name;
        Bytes answer = net.peer_expect(row.answer);
        ASSERT_FALSE(answer.empty()) << row.name;
        if (row.answer == SREJECT) {
            EXPECT_EQ(cause_of(answer), KVPS_CAUSE_NEGOTIATION_FAILED) << row.name;
            // A refused session takes no further part in the negotiation, so it has to be final as
            // soon as the SREJECT is out.
            EXPECT_TRUE(ref->is_final()) << row.name;
        }
    }
}

// What SAUTHREP hands over is checked once decrypted: only a whole NEW or REGREQ reaches the host.
TEST(KvpsNegotiation, HandedOverFrameIsChecked) {
    Bytes good_new = control(3, 0, IAX_COMMAND_NEW);
    put_ie(good_new, IAX_IE_USERNAME, "kvtest", 6);
    Bytes mini = good_new;
    // Clears the top bit of the first byte, which marks a full frame. The other variants likewise
    // change one property of good_new, so a refusal points at a single check.
    mini[0] &= 0x7F;
    Bytes voice = good_new;
    voice[10] = 2;
    Bytes accept = good_new;
    accept[11] = IAX_COMMAND_ACCEPT;
    Bytes regreq = good_new;
    regreq[11] = IAX_COMMAND_REGREQ;
    struct {
        const char* name;
        Bytes plain;
        bool delivered;
    } rows[] = {
        {"a NEW", good_new, true},
        {"a REGREQ", regreq, true},
        {"8 bytes", Bytes(good_new.begin(), good_new.begin() + 8), false},
        {"no full-frame bit", mini, false},
        {"type 2", voice, false},
        {"an ACCEPT", accept, false},
    };
    for (const auto& row : rows) {
        Net net;
        Proxy p;
        kvps_crypt caller;
        uint16_t callno = p.make(net, p.answering, 900);
        kvps_session_ref ref = p.mgr.get(callno);
        Bytes authreq = answer_snew(net, ref, caller);
        unsigned char out[KVPS_FRAME_BUF];
        kvps_ies ies;
        ASSERT_TRUE(kvps_parse_frame_ies(&ies, authreq.data(), int(authreq.size()))) << row.name;
        kvps_crypt answerer;
        // The SAUTHREQ carries the session's own public key. Encrypting with it lets the session
        // alone read the frame, so its checks can run only after decryption.
        ASSERT_EQ(answerer.load_public_key(ies.pubkey.data, ies.pubkey.len), 0);
        unsigned char enc[KVPS_AUTHREP_BUF];
        int n = answerer.encrypt(row.plain.data(), int(row.plain.size()), enc, sizeof enc);
        ASSERT_GT(n, 0);
        // The values 1, 1 follow the SNEW, which was sent with the defaults.
        Bytes rep = control(900, callno, SAUTHREP, 1, 1);
        Bytes tail(KVPS_FRAME_BUF);
        // The encrypted data uses the long element form, which put_ie does not build, so a frame
        // writer makes it in a buffer of its own and it is appended to the header.
        kvps_frame_writer tw(tail.data(), int(tail.size()));
        tw.write_ie_long(IAX_IE_ENCDATA, enc, n);
        rep.insert(rep.end(), tail.begin(), tail.begin() + tw.get_data_length());
        int r = ref->net_read(rep.data(), int(rep.size()), out, sizeof out);
        if (row.delivered) {
            // net_read returns the length of what the host is to get. The decrypted frame must
            // arrive unchanged, header included.
            ASSERT_EQ(r, int(row.plain.size())) << row.name;
            EXPECT_EQ(0, memcmp(out, row.plain.data(), r)) << row.name;
            // The same SAUTHREP again is out of order: no second frame for the host.
            EXPECT_EQ(ref->net_read(rep.data(), int(rep.size()), out, sizeof out), 0) << row.name;
            continue;
        }
        // The host gets nothing and the peer gets an SREJECT, with a different cause from the one
        // for a bad SNEW.
        EXPECT_EQ(r, 0) << row.name;
        Bytes reject = net.peer_expect(SREJECT);
        EXPECT_EQ(cause_of(reject), KVPS_CAUSE_UNSPECIFIED) << row.name;
    }
}

// The answering host's choice: a method gives SENCREP with the method and key encrypted
// with the caller's key (one block each); an unknown one gives SREJECT 103.
TEST(KvpsNegotiation, AnswerOfTheHost) {
    struct {
        const char* name;
        const char* choice;
        uint8_t sent;
        int cause;
    } rows[] = {{"aes256", "aes256", SENCREP, -1}, {"no choice", "", SENCREP, -1},
                {"unknown method", "nosuch", SREJECT, KVPS_CAUSE_ANSWER_FAILED}};
    for (const auto& row : rows) {
        Net net;
        Proxy p;
        // The methods are loaded before the host's ACCEPT, which names one of them.
        p.mgr.providers().load("");
        kvps_crypt caller;
        uint16_t callno = p.make(net, p.answering, 900);
        kvps_session_ref ref = p.mgr.get(callno);
        ASSERT_FALSE(answer_snew(net, ref, caller).empty()) << row.name;
        unsigned char out[KVPS_FRAME_BUF];
        Bytes accept = control(3, 0, IAX_COMMAND_ACCEPT, 0, 1);
        // An empty choice leaves the element out and does not send an empty one.
        if (row.choice[0]) put_ie(accept, IAX_IE_ENC_METHOD, row.choice, int(strlen(row.choice)));
        // The result is 0 because the ACCEPT itself is not passed on; the session sends a SENCREP
        // or SREJECT in its place.
        EXPECT_EQ(ref->net_send(accept.data(), int(accept.size()), out, sizeof out), 0) << row.name;
        Bytes sent = net.peer_expect(row.sent);
        ASSERT_FALSE(sent.empty()) << row.name;
        kvps_ies ies;
        ASSERT_TRUE(kvps_parse_frame_ies(&ies, sent.data(), int(sent.size()))) << row.name;
        if (row.sent == SREJECT) {
            EXPECT_EQ(ies.causecode, row.cause) << row.name;
            EXPECT_STREQ(ies.cause, "Failed to create encrypted method.") << row.name;
            continue;
        }
        // The peer learns the new session's call number from SENCREP, so it has to match the
        // number the session reports.
        EXPECT_EQ(ies.callno, p.auth(ref)->new_session_callno()) << row.name;
        // With 512-bit keys, aes256 gives two blocks of 64 bytes, one for the method and one for
        // the key. Without a choice both elements are absent and there is nothing to decrypt.
        int block = row.choice[0] ? caller.key_size() : 0;
        EXPECT_EQ(ies.method_rsa.len, block) << row.name;
        EXPECT_EQ(ies.key.len, block) << row.name;
        if (!block) continue;
        unsigned char key[KVPS_METHOD_KEY_BUF];
        // The caller's private key recovers 32 bytes, the 256 bits aes256 needs.
        EXPECT_EQ(caller.decrypt(ies.key.data, ies.key.len, key, sizeof key), 32) << row.name;
    }
}

// An SREJECT while nothing is held gives the host a REJECT without touching any held frame.
TEST(KvpsNegotiation, RejectWithNothingHeld) {
    Net net;
    Proxy p;
    KvpsLogCapture log;
    uint16_t callno = p.make(net, p.preferred);
    kvps_session_ref ref = p.mgr.get(callno);
    Bytes sack = control(900, callno, SACK);
    unsigned char out[KVPS_FRAME_BUF];
    // No NEW was sent through this session, so the SACK has no host frame to acknowledge and gives
    // 0, where the held NEW of SackGivesTheHostItsAck gives a 12-byte ACK.
    EXPECT_EQ(ref->net_read(sack.data(), int(sack.size()), out, sizeof out), 0);
    Bytes rej = control(900, callno, SREJECT);
    put_ie(rej, IAX_IE_CAUSE, "no", 2);
    // The byte 0x65 is 101, the cause expected below: the peer's code reaches the host unchanged.
    put_ie(rej, IAX_IE_CAUSECODE, "\x65", 1);
    int n = ref->net_read(rej.data(), int(rej.size()), out, sizeof out);
    ASSERT_GT(n, 12);
    EXPECT_EQ(out[11], IAX_COMMAND_REJECT);
    // Byte 9 is iseqno. It is 1, what a host whose NEW had oseqno 0 expects, although no such
    // frame is there to count from.
    EXPECT_EQ(out[9], 1);
    EXPECT_EQ(cause_of(Bytes(out, out + n)), 101);
    EXPECT_FALSE(log.contains("assert"));
    EXPECT_TRUE(ref->is_final());
}

// The held NEW after SACK: the host's ACK carries iseqno = the NEW's oseqno + 1.
TEST(KvpsNegotiation, SackGivesTheHostItsAck) {
    Net net;
    Proxy p;
    uint16_t callno = p.make(net, p.preferred);
    kvps_session_ref ref = p.mgr.get(callno);
    Bytes fnew = new_with_mode(3, IAX_ENC_MODE_PREFERRED);
    unsigned char out[KVPS_FRAME_BUF];
    // The NEW is held back, so the result is 0 and the peer sees an SNEW instead.
    EXPECT_EQ(ref->net_send(fnew.data(), int(fnew.size()), out, sizeof out), 0);
    ASSERT_FALSE(net.peer_expect(SNEW).empty());
    Bytes sack = control(900, callno, SACK, 0, 1);
    // 12 bytes is a bare header: an ACK has no elements.
    ASSERT_EQ(ref->net_read(sack.data(), int(sack.size()), out, sizeof out), 12);
    EXPECT_EQ(out[11], IAX_COMMAND_ACK);
    EXPECT_EQ(out[8], 0);
    EXPECT_EQ(out[9], 1);
    // Bytes 4 to 7 are the timestamp, which an ACK repeats from the frame it acknowledges.
    EXPECT_EQ(0, memcmp(out + 4, &fnew[4], 4));
    EXPECT_EQ(ref->net_read(sack.data(), int(sack.size()), out, sizeof out), 0);  // once
}

// A HANGUP of the host during the negotiation ends it; the session goes 10 s later.
TEST(KvpsNegotiation, HangupDuringNegotiation) {
    // Declared first and so destroyed last: the scheduler has stopped before the system's clock
    // comes back. The same order is kept in TimeLimit.
    FakeTicks ticks(1000);
    Net net;
    Proxy p;
    uint16_t callno = p.make(net, p.preferred);
    {
        // The inner block drops this reference before destruction is asked for, so the test holds
        // none when the timer runs.
        kvps_session_ref ref = p.mgr.get(callno);
        unsigned char out[KVPS_FRAME_BUF];
        Bytes fnew = new_with_mode(3, IAX_ENC_MODE_PREFERRED);
        ref->net_send(fnew.data(), int(fnew.size()), out, sizeof out);
        Bytes hangup = control(3, 0, IAX_COMMAND_HANGUP, 1, 0);
        EXPECT_EQ(ref->net_send(hangup.data(), int(hangup.size()), out, sizeof out), 0);
        EXPECT_TRUE(ref->is_final());
    }
    // The place under the cap is free as soon as the negotiation ends, without waiting for the
    // session to be destroyed.
    EXPECT_EQ(p.settings.active.load(), 0);
    // This starts the delay and does not remove the session at once. From tick 1000, it is still
    // found at 10999 and gone at 11001.
    p.mgr.destroy_session(callno);
    ticks.advance(KVPS_DESTROY_DELAY_MS - 1);
    p.sched.run();
    EXPECT_TRUE(p.mgr.get(callno).is_valid());
    ticks.advance(2);
    p.sched.run();
    EXPECT_FALSE(p.mgr.get(callno).is_valid());
}

// No answer to SNEW for 3 s: preferred goes on plain with the held NEW, required is refused.
TEST(KvpsNegotiation, TimeLimit) {
    struct {
        const char* name;
        bool required;
    } rows[] = {{"preferred", false}, {"required", true}};
    for (const auto& row : rows) {
        FakeTicks ticks(1000);
        Net net;
        Proxy p;
        uint16_t callno = p.make(net, row.required ? p.required : p.preferred);
        Bytes fnew = new_with_mode(3, row.required ? IAX_ENC_MODE_REQUIRED : IAX_ENC_MODE_PREFERRED);
        unsigned char out[KVPS_FRAME_BUF];
        {
            kvps_session_ref ref = p.mgr.get(callno);
            ref->net_send(fnew.data(), int(fnew.size()), out, sizeof out);
        }
        ASSERT_FALSE(net.peer_expect(SNEW).empty()) << row.name;
        // Checks both sides of the limit: at tick 3999 the negotiation is still open, and one
        // millisecond later, at 4000, the timer ends it.
        ticks.advance(KVPS_NEGOTIATION_TIME_LIMIT_MS - 1);
        p.sched.run();
        EXPECT_FALSE(p.mgr.get(callno)->is_final()) << row.name;
        ticks.advance(1);
        p.sched.run();
        kvps_session_ref ref = p.mgr.get(callno);
        ASSERT_TRUE(ref.is_valid()) << row.name;
        EXPECT_TRUE(ref->is_final()) << row.name;
        if (!row.required) {
            Bytes plain = net.peer_expect(IAX_COMMAND_NEW);
            ASSERT_EQ(plain.size(), fnew.size()) << row.name;
            // Bytes 0 to 3 hold the call numbers, which differ on the network side, so the
            // comparison starts at the timestamp.
            EXPECT_EQ(0, memcmp(&plain[4], &fnew[4], fnew.size() - 4)) << row.name;
            // The call simply goes on, so there is nothing to tell the host.
            EXPECT_EQ(ref->take_pending(out, sizeof out), 0) << row.name;
            continue;
        }
        // A timer ended the negotiation, so there is no hook call in progress to return the REJECT
        // through. It is kept in the session until take_pending fetches it.
        int n = ref->take_pending(out, sizeof out);
        ASSERT_GT(n, 12) << row.name;
        EXPECT_EQ(out[11], IAX_COMMAND_REJECT) << row.name;
        EXPECT_EQ(cause_of(Bytes(out, out + n)), KVPS_CAUSE_NO_PEER_ENCRYPTION) << row.name;
        // A host that requires encryption must not have its NEW sent in plain form after the
        // refusal.
        EXPECT_TRUE(net.peer_expect(IAX_COMMAND_NEW).empty()) << row.name;
    }
}

// Each negotiation costs a key generation: the seventeenth at once is not made.
TEST(KvpsNegotiation, AtMostSixteenAtOnce) {
    Net net;
    Proxy p;
    // The returned references are dropped at once; the sessions live on in the manager and keep
    // their places, with peer call numbers 100 to 115.
    for (int k = 0; k < KVPS_MAX_NEGOTIATIONS; ++k)
        EXPECT_TRUE(p.mgr.create(net.proxy, &net.peer_addr, uint16_t(100 + k), p.answering).is_valid()) << k;
    EXPECT_FALSE(p.mgr.create(net.proxy, &net.peer_addr, 200, p.answering).is_valid());
    // A calling session is refused as well, since both directions draw on the same count.
    EXPECT_FALSE(p.mgr.create(net.proxy, &net.peer_addr, 0, p.preferred).is_valid());
    EXPECT_EQ(p.settings.active.load(), KVPS_MAX_NEGOTIATIONS);
    // One that ends frees its place.
    kvps_session_ref first = p.mgr.find(&net.peer_addr, 100, 0);
    ASSERT_TRUE(first.is_valid());
    Bytes rej = control(100, first->get_callno(), SREJECT);
    unsigned char out[KVPS_FRAME_BUF];
    first->net_read(rej.data(), int(rej.size()), out, sizeof out);
    first.release();
    // The ended session has not been destroyed. Its end alone brought the count down and made
    // room.
    EXPECT_TRUE(p.mgr.create(net.proxy, &net.peer_addr, 201, p.answering).is_valid());
}

}  // namespace
