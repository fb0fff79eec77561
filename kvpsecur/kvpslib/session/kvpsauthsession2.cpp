/*
 * Negotiates encryption with the peer's proxy before a call starts, holding back the host's frames
 * meanwhile. The calling side keeps the host's request and offers a public key in SNEW; SAUTHREQ
 * brings the peer's key, and the request travels encrypted in SAUTHREP. The answering side gives
 * it to its host, holds the answer and sends SENCREP with the number, method and key of a new
 * session. The caller builds the matching session and confirms with SACCEPT. Each side then links
 * its host to the new session, and this one drops out. A peer without a proxy gets a plain
 * session, or the host a refusal if encryption is required.
 */
#include "kvpsauthsession2.h"

#include <cstring>
#include <memory>

#include "kvpsdbg.h"
#include "kvpsencsession.h"
#include "kvpsframe.h"
#include "kvpsiax2parser.h"

namespace {

bool is_one_of(int sub, std::initializer_list<int> subs) {
    for (int s : subs)
        if (sub == s) return true;
    return false;
}

// These frames are acknowledged with SACK and parsed for elements. SACK and SVNAK are left out, so
// an acknowledgement is not itself acknowledged.
bool is_dialogue(int sub) { return is_one_of(sub, {SNEW, SAUTHREQ, SAUTHREP, SACCEPT, SREJECT, SENCREP}); }

// The elements of a frame, kept off the small thread stacks of the hosts.
struct parsed_frame {
    std::unique_ptr<kvps_ies> ies{new kvps_ies};
    const kvps_ies* parse(const unsigned char* frame, int len) { return kvps_parse_frame_ies(ies.get(), frame, len); }
};

// Encrypts data with key into one element; false (logged) when it fails or does not fit.
bool write_encrypted_ie(kvps_frame_writer& w, kvps_crypt& key, uint8_t id, const void* data, int len) {
    unsigned char buf[KVPS_IE_MAX];
    int n = key.encrypt(static_cast<const unsigned char*>(data), len, buf, sizeof buf);
    if (n < 0) {
        // Only picks the log text after a failure. Each started chunk becomes one block of
        // key_size bytes: with a chunk of 100 and a key of 128, 101 bytes need two blocks, 256
        // bytes.
        if (key.key_size() * ((len + key.chunk_size() - 1) / key.chunk_size()) > KVPS_IE_MAX)
            kvps_log(KVPS_LOG_ERROR, "IE (%d) too long\n", id);
        else
            kvps_log(KVPS_LOG_ERROR, "Failed to encrypt IEs?\n");
        return false;
    }
    return w.write_ie(id, buf, n);
}

}  // namespace

// m_counted starts true because the factory has already added this session to m_settings->active;
// the session owes that count back.
kvps_auth_session2::kvps_auth_session2(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                       const kvps_addr_rec& rec, role r, bool required,
                                       kvps_auth_settings* settings)
    : kvps_session(manager, s, callno, rec), m_role(r), m_required(required), m_settings(settings),
      m_counted(true), m_ack_pending(false), m_cause(KVPS_CAUSE_UNSPECIFIED), m_new_callno(0), m_received(false),
      m_delivered(false), m_timer(-1) {}

kvps_auth_session2::~kvps_auth_session2() {
    // The timer knows the session only by its call number, so left running it could reach a later
    // session under the same number.
    if (m_timer != -1 && m_manager && m_manager->scheduler()) m_manager->scheduler()->cancel(m_timer);
    end_negotiation();
}

// Gives the count back once, whichever comes first: the end of the negotiation or the destructor.
void kvps_auth_session2::end_negotiation() {
    if (!m_counted) return;
    m_counted = false;
    --m_settings->active;
}

// Runs at the end of host, peer and timer handling, so a finished negotiation frees its place at
// once instead of when the delayed destruction gets to it.
void kvps_auth_session2::settle() {
    if (m_final) end_negotiation();
}

// From the host.

int kvps_auth_session2::net_send(const unsigned char* src, int srclen, unsigned char*, int) {
    // Comes before the full-frame test because mini frames sent after the answer must be kept too.
    if (keep_for_new_session(src, srclen)) return 0;
    if (srclen < KVPS_FULL_HDR_LEN || !kvps_is_full_frame(src)) return 0;
    track_final(src, srclen, false);
    if (!m_frame.empty() || src[10] != AST_FRAME_IAX) {
        settle();
        return 0;  // retransmissions of the held frame included
    }
    if (m_role == calling)
        hold_request(src, srclen);
    else
        hold_answer(src, srclen);
    settle();
    return 0;
}

bool kvps_auth_session2::keep_for_new_session(const unsigned char* src, int srclen) {
    // The host hears its answer acknowledged before SACCEPT makes the switch: what it sends
    // in between follows the answer through the new session instead of being lost.
    if (m_role != answering || m_frame.empty() || m_new_callno == 0 || m_final) return false;
    if (srclen < KVPS_MINI_HDR_LEN) return false;
    // The first four bytes hold the call numbers and the retransmission bit, which differs in a
    // resent frame, so the comparison starts at the timestamp.
    bool retransmission = srclen == int(m_frame.size()) && memcmp(src + 4, m_frame.data() + 4, srclen - 4) == 0;
    // True means the frame is dealt with, not that it is stored: a repeat of the answer and frames
    // beyond the limit are dropped here.
    if (retransmission || m_kept.size() >= size_t(KVPS_KEPT_FRAMES)) return true;
    m_kept.emplace_back(src, src + srclen);
    return true;
}

// The private half stays in m_own for the next step: the caller opens the method and key of
// SENCREP with it, the answering side the request in SAUTHREP.
int kvps_auth_session2::make_own_key(unsigned char* buf, int size, const char* create_error,
                                     const char* export_error) {
    if (m_own.create_key_pair(m_settings->rsa_bits) != 0) {
        kvps_log(KVPS_LOG_ERROR, "%s", create_error);
        return -1;
    }
    int n = m_own.export_public_key(buf, size);
    if (n < 0) kvps_log(KVPS_LOG_ERROR, "%s", export_error);
    return n;
}

int kvps_auth_session2::send_frame(unsigned char* frame, int len, bool final) {
    if (len < 0) return -1;
    if (send_reliable(frame, len, final) != len) {
        kvps_log(KVPS_LOG_ERROR, "Failed to send frame\n");
        return -1;
    }
    return 0;
}

int kvps_auth_session2::hold_request(const unsigned char* src, int srclen) {
    if (src[11] != IAX_COMMAND_NEW && src[11] != IAX_COMMAND_REGREQ) return 0;
    m_frame.assign(src, src + srclen);
    // The host's acknowledgement is only noted here; ack_for_host() hands it out when a later
    // frame from the peer gives net_read() a buffer for the host.
    m_ack_pending = true;
    unsigned char key[KVPS_IE_MAX];
    int keylen = make_own_key(key, sizeof key, "Failed to create rsa key pair.\n", "Failed to retrieves public key.\n");
    if (keylen < 0) return -1;
    unsigned char frame[KVPS_FRAME_BUF];
    kvps_frame_writer w(frame, sizeof frame);
    w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SNEW);
    w.write_ie_u16(IAX_IE_ENC_VERSION, KVPS_ENC_VERSION);
    w.write_ie(IAX_IE_ENC_PUBKEY, key, keylen);
    if (send_frame(frame, w.get_data_length(), false) != 0) return -1;
    if (m_manager && m_manager->scheduler())
        m_timer = m_manager->scheduler()->add(m_settings->time_limit_ms, m_manager, time_limit_timer, m_callno);
    return 0;
}

int kvps_auth_session2::hold_answer(const unsigned char* src, int srclen) {
    int sub = src[11];
    bool answer = is_one_of(sub, {IAX_COMMAND_ACCEPT, IAX_COMMAND_AUTHREQ, IAX_COMMAND_REGAUTH, IAX_COMMAND_REGACK});
    bool refusal = sub == IAX_COMMAND_REJECT || sub == IAX_COMMAND_REGREJ;
    if (!answer && !refusal) return 0;
    m_frame.assign(src, src + srclen);
    m_ack_pending = true;
    parsed_frame parsed;
    const kvps_ies* ies = parsed.parse(src, srclen);
    // Defaults for the SREJECT below; answer_with_session() replaces the text when the method is
    // what failed.
    m_reject_text = KVPS_TEXT_ANSWER_SESSION;
    m_cause = KVPS_CAUSE_ANSWER_FAILED;
    // The host's own refusal needs no new session: its cause text and code go to the peer in
    // SREJECT.
    if (refusal) {
        send_sreject(ies ? ies->cause : "", ies ? ies->causecode : int(KVPS_CAUSE_UNSPECIFIED));
        return 0;
    }
    if (!ies || answer_with_session(*ies) != 0) {
        send_sreject(m_reject_text, m_cause);
        return -1;
    }
    return 0;
}

int kvps_auth_session2::answer_with_session(const kvps_ies& ies) {
    if (!m_manager) return -1;
    const char* method = ies.method;
    unsigned char key[KVPS_METHOD_KEY_BUF];
    int keylen = sizeof key;
    kvps_session_ref session;
    // The host's answer names the method. Without a name the new session is plain and SENCREP
    // carries only the call number, which is how the caller learns of it.
    if (method[0]) {
        kvps_method_ref ref = m_manager->providers().create_random(method, key, &keylen);
        if (!ref.is_complete()) {
            kvps_log(KVPS_LOG_ERROR, "Failed to create encrypted method - %s!", method);
            m_reject_text = KVPS_TEXT_ANSWER_METHOD;
            return -1;
        }
        kvps_enc_session_factory factory(std::move(ref));
        // The peer's number for the new session is still unknown, hence 0; handle_accept() fills
        // it in from SACCEPT.
        session = m_manager->create(m_socket, &m_peer_addr, 0, factory);
    } else {
        kvps_plain_session_factory factory;
        session = m_manager->create(m_socket, &m_peer_addr, 0, factory);
    }
    if (!session.is_valid()) {
        kvps_log(KVPS_LOG_ERROR, "Failed to create new session!");
        return -1;
    }
    m_new_callno = session->get_callno();
    // Only the number is needed from here on, so the slot lock is given up before encrypting and
    // sending.
    session.release();
    unsigned char frame[KVPS_FRAME_BUF];
    kvps_frame_writer w(frame, sizeof frame);
    w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SENCREP);
    w.write_ie_u16(IAX_IE_ENC_CALLNO, m_new_callno);
    // Both are encrypted with the key the caller sent in SNEW, so only the caller can open them.
    // If either fails, the new session is destroyed and its number cleared, so that no frames are
    // kept for it.
    if (method[0] && (!write_encrypted_ie(w, m_peer, IAX_IE_ENC_METHOD_RSA, method, int(strlen(method))) ||
                      !write_encrypted_ie(w, m_peer, IAX_IE_ENC_KEY, key, keylen))) {
        m_manager->destroy_session(m_new_callno);
        m_new_callno = 0;
        return -1;
    }
    return send_frame(frame, w.get_data_length(), false);
}

void kvps_auth_session2::send_sreject(const std::string& text, int cause) {
    unsigned char frame[KVPS_FRAME_BUF];
    kvps_frame_writer w(frame, sizeof frame);
    w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SREJECT);
    w.write_ie(IAX_IE_CAUSE, text.data(), int(text.size()));
    // The element has one byte, so only the low 8 bits of the cause go out: 258 would arrive as 2.
    uint8_t code = uint8_t(cause);
    w.write_ie(IAX_IE_CAUSECODE, &code, 1);
    send_frame(frame, w.get_data_length(), true);
    m_final = true;  // ends here even when the frame could not go
}

// From the peer.

int kvps_auth_session2::net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    if (srclen < KVPS_MINI_HDR_LEN) return 0;
    if (!kvps_is_full_frame(src)) {
        kvps_log(KVPS_LOG_WARNING, "Was received mini frame while negotiation about encryption mode - %s:%d[%05d]\n",
                 kvps_addr_text(m_peer_addr).c_str(), kvps_addr_port(m_peer_addr), m_callno);
        return ack_for_host(dst, dstlen);
    }
    if (srclen < KVPS_FULL_HDR_LEN) return 0;
    track_final(src, srclen, true);
    int n;
    // Only the very first full frame may decide that the peer has no proxy; m_received closes that
    // question for the rest of the session.
    if (m_role == calling && !m_received && is_plain_peer(src, srclen)) {
        m_received = true;
        n = take_plain_peer(dst, dstlen);
    } else {
        m_received = true;
        n = sequence(src, srclen) == KVPS_SEQ_CONSUMED ? 0 : handle_frame(src, srclen, dst, dstlen);
    }
    settle();
    return n;
}

// Byte 8 is the outbound sequence number, 10 the frame type and 11 the subclass. The peer counts
// as plain when its opening frame is an IAX one outside the listed subclasses.
bool kvps_auth_session2::is_plain_peer(const unsigned char* src, int) const {
    return src[8] == 0 && src[10] == AST_FRAME_IAX && !is_one_of(src[11], {SNEW, SAUTHREQ, SAUTHREP, SACK});
}

int kvps_auth_session2::handle_frame(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) {
    if (src[10] != AST_FRAME_IAX) return ack_for_host(dst, dstlen);
    int sub = src[11];
    // Sent before the frame is judged, so the peer stops resending even one that is of no use to
    // this role.
    if (is_dialogue(sub)) send_sack(src);
    parsed_frame parsed;
    const kvps_ies* ies = is_dialogue(sub) ? parsed.parse(src, srclen) : nullptr;
    bool mine = m_role == calling ? is_one_of(sub, {SAUTHREQ, SENCREP}) : is_one_of(sub, {SNEW, SAUTHREP, SACCEPT});
    // SREJECT passes in either role because both sides may end the negotiation.
    if (is_dialogue(sub) && sub != SREJECT && !mine) return 0;  // not this role's frame
    switch (sub) {
    case SNEW:
        handle_new(ies);
        return ack_for_host(dst, dstlen);
    case SAUTHREQ:
        handle_authreq(ies);
        return ack_for_host(dst, dstlen);
    case SAUTHREP: {
        int n = take_authrep(ies, dst, dstlen);
        // Only one frame can go to the host per call: the decrypted request comes first, and the
        // acknowledgement fills in when there is none.
        return n != 0 ? n : ack_for_host(dst, dstlen);
    }
    case SENCREP: {
        int n = handle_encrep(ies, dst, dstlen);
        return n != 0 ? n : ack_for_host(dst, dstlen);
    }
    case SACCEPT:
        return handle_accept(ies);
    case SREJECT:
        return handle_reject(ies, dst, dstlen);
    case SACK:
    case SVNAK:
        return ack_for_host(dst, dstlen);
    default:
        KVPS_ASSERT(false);
        m_final = true;
        return 0;
    }
}

int kvps_auth_session2::load_peer_key(const kvps_ies* ies, const char* missing, const char* bad) {
    if (!ies || ies->pubkey.len == 0) {
        kvps_log(KVPS_LOG_ERROR, "%s", missing);
        return -1;
    }
    // A key that is already loaded is not replaced: a second one is refused like a bad one.
    if (m_peer.m_rsa || m_peer.load_public_key(ies->pubkey.data, ies->pubkey.len) != 0) {
        kvps_log(KVPS_LOG_ERROR, "%s", bad);
        return -1;
    }
    return 0;
}

int kvps_auth_session2::handle_new(const kvps_ies* ies) {
    if (m_own.m_rsa) return 0;  // answered already
    // Stays -1 unless SAUTHREQ is sent, so a version of 2 or more, a bad key and a failed send all
    // end in the single SREJECT below.
    int r = -1;
    if (ies && ies->version >= 2) {
        kvps_log(KVPS_LOG_WARNING, "Peer '%s' has too new a protocol version (%d) for me\n",
                 kvps_addr_text(m_peer_addr).c_str(), ies->version);
    } else if (load_peer_key(ies, "handle_new: no public key?\n", "handle_new: failed to create RSA public key?") ==
               0) {
        unsigned char key[KVPS_IE_MAX];
        int keylen = make_own_key(key, sizeof key, "Failed to create the second rsa key pair.\n",
                                  "Failed to retrieves the second public key.\n");
        if (keylen >= 0) {
            unsigned char frame[KVPS_FRAME_BUF];
            kvps_frame_writer w(frame, sizeof frame);
            w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SAUTHREQ);
            w.write_ie(IAX_IE_ENC_PUBKEY, key, keylen);
            r = send_frame(frame, w.get_data_length(), false);
        }
    }
    if (r != 0) send_sreject(KVPS_TEXT_SESSION_FAILED, KVPS_CAUSE_NEGOTIATION_FAILED);
    return r;
}

int kvps_auth_session2::handle_authreq(const kvps_ies* ies) {
    // Does nothing without a held request, or when a key is already loaded, as with a repeated
    // SAUTHREQ.
    if (m_frame.empty() || m_peer.m_rsa) return -1;
    if (load_peer_key(ies, "handle_authreq: no public key?\n",
                      "handle_authreq: failed to create the second RSA public key?") != 0)
        return -1;
    std::vector<unsigned char> data(KVPS_AUTHREP_BUF);
    int n = m_peer.encrypt(m_frame.data(), int(m_frame.size()), data.data(), int(data.size()));
    if (n <= 0) {
        kvps_log(KVPS_LOG_ERROR, "Failed to encrypt IEs?\n");
        return -1;
    }
    // Room for the 2-byte header of each element the data is split into. If KVPS_IE_MAX is 255,
    // 512 bytes need three elements: 512 / 255 + 1 = 3, so 6 bytes of headers. An exact multiple
    // leaves one header spare.
    std::vector<unsigned char> frame(KVPS_FULL_HDR_LEN + n + 2 * (n / KVPS_IE_MAX + 1));
    kvps_frame_writer w(frame.data(), int(frame.size()));
    w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SAUTHREP);
    w.write_ie_long(IAX_IE_ENCDATA, data.data(), n);
    return send_frame(frame.data(), w.get_data_length(), false);
}

int kvps_auth_session2::take_authrep(const kvps_ies* ies, unsigned char* dst, int dstlen) {
    // The host gets the request once; a later SAUTHREP leaves only a pending acknowledgement to
    // deliver.
    if (m_delivered) return 0;
    if (!ies || ies->encdata_len == 0) {
        kvps_log(KVPS_LOG_ERROR, "IE ENCDATA must be present.\n");
        send_sreject(KVPS_TEXT_SESSION_FAILED, KVPS_CAUSE_UNSPECIFIED);
        return 0;
    }
    std::vector<unsigned char> plain(KVPS_AUTHREP_BUF);
    // Without an own key no SNEW was answered, so a SAUTHREP that comes too early counts as a
    // failed decryption.
    int n = m_own.m_rsa ? m_own.decrypt(ies->encdata, ies->encdata_len, plain.data(), int(plain.size())) : -1;
    if (n < 0) {
        kvps_log(KVPS_LOG_ERROR, "failed to decrypt IE?");
        kvps_log(KVPS_LOG_ERROR, "Failed to decrypt buffer.\n");
    } else if (!kvps_check_held_frame(plain.data(), n)) {
        kvps_log(KVPS_LOG_ERROR, "The decrypted frame is no NEW or REGREQ (%d bytes).\n", n);
        n = -1;
    }
    if (n < 0) {
        send_sreject(KVPS_TEXT_SESSION_FAILED, KVPS_CAUSE_UNSPECIFIED);
        return 0;
    }
    // m_delivered stays false here, because the host has not received the request.
    if (n > dstlen) return -1;
    memcpy(dst, plain.data(), n);
    m_delivered = true;
    return n;
}

int kvps_auth_session2::handle_encrep(const kvps_ies* ies, unsigned char* dst, int dstlen) {
    // A set m_new_callno means an earlier SENCREP already made the session; a repeat must not make
    // a second one.
    if (m_frame.empty() || m_new_callno != 0 || m_final) return 0;
    if (!ies || ies->callno == 0) {
        kvps_log(KVPS_LOG_ERROR, "handle_encrep: callno must be specyfied\n");
        return fail(KVPS_TEXT_SETUP_SESSION, KVPS_CAUSE_SETUP_FAILED, dst, dstlen);
    }
    kvps_session_ref session;
    if (ies->method_rsa.len > 0) {
        // One byte longer than the limit given to decrypt(), so the closing zero fits even after a
        // name of full length.
        char name[KVPS_IE_MAX + 1] = {0};
        unsigned char key[KVPS_METHOD_KEY_BUF];
        int namelen = m_own.decrypt(ies->method_rsa.data, ies->method_rsa.len, reinterpret_cast<unsigned char*>(name),
                                    KVPS_IE_MAX);
        int keylen = namelen < 0 ? -1 : m_own.decrypt(ies->key.data, ies->key.len, key, sizeof key);
        if (namelen < 0 || keylen < 0) {
            kvps_log(KVPS_LOG_ERROR, "failed to decrypt IE?");
            return fail(KVPS_TEXT_SETUP_DECRYPT, KVPS_CAUSE_SETUP_FAILED, dst, dstlen);
        }
        name[namelen] = 0;
        kvps_method_ref ref = m_manager->providers().create_from_key(name, key, keylen);
        if (!ref.is_complete()) return fail(KVPS_TEXT_SETUP_METHOD, KVPS_CAUSE_SETUP_FAILED, dst, dstlen);
        kvps_enc_session_factory factory(std::move(ref));
        // The answering side's number is known here, so the session starts with it as its peer,
        // unlike the 0 used over there.
        session = m_manager->create(m_socket, &m_peer_addr, ies->callno, factory);
    } else {
        // Required encryption never ends in a plain call.
        if (m_required) return fail(KVPS_TEXT_SETUP_METHOD, KVPS_CAUSE_SETUP_FAILED, dst, dstlen);
        kvps_plain_session_factory factory;
        session = m_manager->create(m_socket, &m_peer_addr, ies->callno, factory);
        if (session.is_valid()) kvps_log(KVPS_LOG_TRACE, "Using standard iax2 session [%05d].\n", session->get_callno());
    }
    if (!session.is_valid()) return fail(KVPS_TEXT_SETUP_SESSION, KVPS_CAUSE_SETUP_FAILED, dst, dstlen);
    m_new_callno = session->get_callno();
    session.release();
    // The link to the host comes before SACCEPT, because that frame makes the peer send its held
    // answer into the new session.
    switch_to(m_new_callno);
    unsigned char frame[KVPS_FRAME_BUF];
    kvps_frame_writer w(frame, sizeof frame);
    w.write_full_hdr(0, 0, 0, 0, 0, AST_FRAME_IAX, SACCEPT);
    w.write_ie_u16(IAX_IE_ENC_CALLNO, m_new_callno);
    send_frame(frame, w.get_data_length(), true);
    m_final = true;
    kvps_log(KVPS_LOG_TRACE, "encryption channel success established\n");
    return 0;
}

int kvps_auth_session2::handle_accept(const kvps_ies* ies) {
    if (!ies || ies->callno == 0) {
        kvps_log(KVPS_LOG_ERROR, "handle_accept: callno must be specyfied - %d\n", 0);
        return -1;
    }
    // Nothing to accept: no session was offered, or an earlier SACCEPT has already cleared the
    // number.
    if (m_new_callno == 0 || m_frame.empty()) return 0;
    {
        kvps_session_ref session = m_manager->get(m_new_callno);
        if (!session.is_valid()) return -1;
        // Completes the session created with peer number 0. The inner block gives up its slot lock
        // before switch_to() looks the session up again.
        session->set_peer_callno(ies->callno);
    }
    switch_to(m_new_callno);
    send_held_through(m_new_callno);
    // Ends the keeping of host frames, which now take the new link, and makes a repeated SACCEPT
    // harmless to the frames already sent.
    m_new_callno = 0;
    return 0;
}

int kvps_auth_session2::handle_reject(const kvps_ies* ies, unsigned char* dst, int dstlen) {
    m_final = true;
    // Nothing of this call reached the host yet: nobody to tell.
    if (m_transit_callno == 0) return 0;
    return refusal(ies ? ies->cause : "", ies ? ies->causecode : int(KVPS_CAUSE_UNSPECIFIED), dst, dstlen);
}

// Tells both sides: the peer by SREJECT and, in the calling role, the host by a refusal returned
// in dst.
int kvps_auth_session2::fail(const std::string& text, int cause, unsigned char* dst, int dstlen) {
    send_sreject(text, cause);
    return m_role == calling ? refusal(text.c_str(), cause, dst, dstlen) : 0;
}

int kvps_auth_session2::refusal(const char* text, int cause, unsigned char* dst, int dstlen) {
    // The refusal must match what the host asked for: REGREJ for a held registration, REJECT for a
    // NEW or when nothing is held.
    int sub = IAX_COMMAND_REJECT;
    if (!m_frame.empty()) {
        int held = m_frame[11];
        if (held == IAX_COMMAND_REGREQ || held == IAX_COMMAND_REGREL)
            sub = IAX_COMMAND_REGREJ;
        else if (held != IAX_COMMAND_NEW)
            KVPS_ASSERT(false);
    }
    kvps_frame_writer w(dst, dstlen);
    w.write_full_hdr(m_peer_callno, m_callno, timestamp(), 0, 1, AST_FRAME_IAX, uint8_t(sub));
    w.write_ie(IAX_IE_CAUSE, text, int(strlen(text)));
    uint8_t code = uint8_t(cause);
    w.write_ie(IAX_IE_CAUSECODE, &code, 1);
    // The refusal takes the place of the pending acknowledgement, so none follows it.
    m_ack_pending = false;
    return w.get_data_length();
}

int kvps_auth_session2::ack_for_host(unsigned char* dst, int dstlen) {
    // After the switch nobody is linked to take it.
    if (!m_ack_pending || m_frame.empty() || m_transit_callno == 0) return 0;
    m_ack_pending = false;
    return held_frame_ack(m_frame.data(), int(m_frame.size()), dst, dstlen);
}

int kvps_auth_session2::take_plain_peer(unsigned char* dst, int dstlen) {
    m_final = true;
    // Stops the resending of SNEW also on the required path, which does not go through
    // fall_back_plain().
    if (m_manager) m_manager->queue().drop_session(m_callno);
    if (m_required) return refusal(KVPS_TEXT_NO_PEER_ENCRYPTION, KVPS_CAUSE_NO_PEER_ENCRYPTION, dst, dstlen);
    fall_back_plain();
    return 0;
}

// Shared by the plain peer's first frame and the time limit. The held request goes out unencrypted
// through a new plain session, so callers must rule out m_required first.
void kvps_auth_session2::fall_back_plain() {
    m_final = true;
    if (m_frame.empty() || !m_manager) return;
    // A peer without a proxy never acknowledges SNEW: it is not sent again.
    m_manager->queue().drop_session(m_callno);
    kvps_plain_session_factory factory;
    kvps_session_ref session = m_manager->create(m_socket, &m_peer_addr, 0, factory);
    if (!session.is_valid()) return;
    uint16_t callno = session->get_callno();
    session.release();
    switch_to(callno);
    send_held_through(callno);
    // The peer's frames now belong to the plain session alone.
    set_peer_callno(0);
}

// Takes this session out of the path. With the host's session 5, this one 6 and the new one 7, 5
// and 7 end up pointing at each other and 6 at 0. Both are checked before either changes, so a
// failure leaves the old link in place.
bool kvps_auth_session2::switch_to(uint16_t callno) {
    if (!m_manager || m_transit_callno == 0) return false;
    kvps_session_ref internal = m_manager->get(m_transit_callno);
    kvps_session_ref session = m_manager->get(callno);
    if (!internal.is_valid() || !session.is_valid()) return false;
    internal->set_transit_callno(callno);
    session->set_transit_callno(internal->get_callno());
    m_transit_callno = 0;
    return true;
}

int kvps_auth_session2::send_held_through(uint16_t callno) {
    kvps_session_ref session = m_manager->get(callno);
    if (!session.is_valid() || m_frame.empty()) return -1;
    // The held frame goes in front of those kept after it, so the peer gets them in the order the
    // host sent them.
    m_kept.insert(m_kept.begin(), m_frame);
    int r = 0;
    for (const std::vector<unsigned char>& frame : m_kept) {
        std::vector<unsigned char> out(frame.size() + KVPS_FRAME_BUF);
        int n = session->net_send(frame.data(), int(frame.size()), out.data(), int(out.size()));
        // A failure is remembered but does not stop the rest; the kept frames are cleared either
        // way and not tried again.
        if (n <= 0 || session->send_direct(out.data(), n) != n) r = -1;
    }
    m_kept.clear();
    return r;
}

// The time limit.

int kvps_auth_session2::time_limit_timer(void* context, int callno) {
    kvps_session_manager* manager = static_cast<kvps_session_manager*>(context);
    kvps_session_ref ref = manager->get(uint16_t(callno));
    // The number may by now belong to another kind of session, which the cast turns into null and
    // leaves alone.
    kvps_auth_session2* session = ref.is_valid() ? dynamic_cast<kvps_auth_session2*>(ref.get()) : nullptr;
    // Only a negotiation that ends here asks for its destruction.
    bool ended = session && session->on_time_limit();
    // The slot lock is given up before the destruction is requested; from here on session must not
    // be used.
    ref.release();
    if (ended) manager->destroy_session(uint16_t(callno));
    return 0;
}

bool kvps_auth_session2::on_time_limit() {
    // The scheduler has taken the item off its list and the callback's 0 does not repeat it, so
    // the destructor has nothing to cancel.
    m_timer = -1;
    // The limit covers only the wait for the peer's first full frame; once one has come, the
    // negotiation is left to run.
    if (m_received || m_final || m_frame.empty()) return false;
    kvps_log(KVPS_LOG_WARNING, "No answer to the encryption offer from %s:%d[%05d] in %d ms\n",
             kvps_addr_text(m_peer_addr).c_str(), kvps_addr_port(m_peer_addr), m_callno, m_settings->time_limit_ms);
    m_received = true;  // the peer's late frames no longer count as its first
    if (!m_required) {
        fall_back_plain();
        settle();
        return true;
    }
    m_final = true;
    m_manager->queue().drop_session(m_callno);
    // A timer has no buffer to return a frame in, so the refusal waits in m_pending until
    // take_pending() fetches it. It is cut to its real length, or to empty if it could not be
    // built.
    m_pending.resize(KVPS_FRAME_BUF);
    int n = refusal(KVPS_TEXT_NO_PEER_ENCRYPTION, KVPS_CAUSE_NO_PEER_ENCRYPTION, m_pending.data(),
                    int(m_pending.size()));
    m_pending.resize(n > 0 ? size_t(n) : 0);
    settle();
    // The host hears of it through its own socket: a wake-up datagram to itself.
    if (!m_pending.empty()) kvps_wake_host(m_socket, m_callno);
    return true;
}

int kvps_auth_session2::take_pending(unsigned char* dst, int dstlen) {
    int n = int(m_pending.size());
    // A buffer that is too small leaves the frame in place for a later call.
    if (n == 0 || n > dstlen) return 0;
    memcpy(dst, m_pending.data(), n);
    m_pending.clear();
    return n;
}

// Factories.

kvps_session* kvps_auth_session_factory::create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                                                const kvps_addr_rec& rec) {
    // The place is taken before the check and given back if it is one too many: with a limit of 8
    // the ninth makes 9, returns to 8 and gets null.
    if (++m_settings->active > m_settings->max_active) {
        --m_settings->active;
        kvps_log(KVPS_LOG_ERROR, "Too many encryption negotiations at once (%d)\n", m_settings->max_active);
        return nullptr;
    }
    try {
        return new kvps_auth_session2(manager, s, callno, rec, m_role, m_required, m_settings);
    } catch (...) {
        // When the constructor throws, the session's destructor does not run, so the count has to
        // be given back here.
        --m_settings->active;
        throw;
    }
}

// The three factories share one m_settings, so the limit counts calling and answering negotiations
// together. Sessions keep a pointer to it and count down through it, so this object must outlive
// them.
kvps_auth_negotiation::kvps_auth_negotiation(int rsa_bits)
    : m_settings(rsa_bits), m_preferred(kvps_auth_session2::calling, false, &m_settings),
      m_required(kvps_auth_session2::calling, true, &m_settings),
      m_answering(kvps_auth_session2::answering, false, &m_settings) {}
