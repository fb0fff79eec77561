// The negotiating session: the dialogue between two proxies that decides whether and
// how a call is encrypted, in the calling role (its host sent NEW or REGREQ asking for
// encryption) or the answering role (made for an arriving SNEW), and its factories.
//
// The key exchange is not authenticated: the public keys travel in the clear and nothing
// ties them to a peer, so a man in the middle can substitute its own keys or strip IE 66
// and see the call. An encrypted call is not an authenticated one.
#ifndef KVPSAUTHSESSION2_H
#define KVPSAUTHSESSION2_H

#include <atomic>
#include <string>
#include <vector>

#include "kvpscrypt.h"
#include "kvpsencryptsvr.h"
#include "kvpssessionmgr.h"

struct kvps_ies;

// A negotiation that gets no answer to its SNEW ends after this long.
const int KVPS_NEGOTIATION_TIME_LIMIT_MS = 3000;
// Each SNEW costs a key generation: this many run at once per proxy.
const int KVPS_MAX_NEGOTIATIONS = 16;
// Frames the answering host sends between its answer's ACK and the switch, kept for the new session.
const int KVPS_KEPT_FRAMES = 64;

// Shared by the negotiating sessions of one proxy.
struct kvps_auth_settings {
    int rsa_bits;
    int time_limit_ms;
    int max_active;
    std::atomic<int> active;  // negotiations not yet ended

    explicit kvps_auth_settings(int bits)
        : rsa_bits(bits), time_limit_ms(KVPS_NEGOTIATION_TIME_LIMIT_MS), max_active(KVPS_MAX_NEGOTIATIONS),
          active(0) {}
};

class kvps_auth_session2 : public kvps_session {
public:
    enum role { calling, answering };

    kvps_auth_session2(kvps_session_manager* manager, SOCKET s, uint16_t callno, const kvps_addr_rec& rec,
                       role r, bool required, kvps_auth_settings* settings);
    ~kvps_auth_session2() override;

    int net_send(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) override;
    int net_read(const unsigned char* src, int srclen, unsigned char* dst, int dstlen) override;
    int take_pending(unsigned char* dst, int dstlen) override;

    bool is_calling() const { return m_role == calling; }
    bool holds_frame() const { return !m_frame.empty(); }
    uint16_t new_session_callno() const { return m_new_callno; }

    // The time limit's timer: context the manager, value the session's call number.
    static int time_limit_timer(void* context, int callno);

private:
    bool keep_for_new_session(const unsigned char* src, int srclen);
    int hold_request(const unsigned char* src, int srclen);
    int hold_answer(const unsigned char* src, int srclen);
    int answer_with_session(const kvps_ies& ies);
    int handle_frame(const unsigned char* src, int srclen, unsigned char* dst, int dstlen);
    int handle_new(const kvps_ies* ies);
    int handle_authreq(const kvps_ies* ies);
    int take_authrep(const kvps_ies* ies, unsigned char* dst, int dstlen);
    int handle_encrep(const kvps_ies* ies, unsigned char* dst, int dstlen);
    int handle_accept(const kvps_ies* ies);
    int handle_reject(const kvps_ies* ies, unsigned char* dst, int dstlen);
    bool is_plain_peer(const unsigned char* src, int srclen) const;
    int take_plain_peer(unsigned char* dst, int dstlen);
    // Whether the negotiation ended here.
    bool on_time_limit();

    // A fresh own key pair, its public key into buf; the length or -1 (logged).
    int make_own_key(unsigned char* buf, int size, const char* create_error, const char* export_error);
    int load_peer_key(const kvps_ies* ies, const char* missing, const char* bad);
    int send_frame(unsigned char* frame, int len, bool final);
    void send_sreject(const std::string& text, int cause);
    // SREJECT to the peer and, calling side, the refusal for the host as the result.
    int fail(const std::string& text, int cause, unsigned char* dst, int dstlen);
    int refusal(const char* text, int cause, unsigned char* dst, int dstlen);
    int ack_for_host(unsigned char* dst, int dstlen);
    // The linked internal session is linked with callno instead; this one keeps no link.
    bool switch_to(uint16_t callno);
    // The held frame through the session callno's net_send, straight to the peer.
    int send_held_through(uint16_t callno);
    // A plain session for the peer takes the call with the held frame.
    void fall_back_plain();
    void end_negotiation();
    void settle();

    role m_role;
    bool m_required;
    kvps_auth_settings* m_settings;
    bool m_counted;
    std::vector<unsigned char> m_frame;
    bool m_ack_pending;
    std::string m_reject_text;
    int m_cause;
    uint16_t m_new_callno;
    kvps_crypt m_own;
    kvps_crypt m_peer;
    bool m_received;   // a full frame came from the peer
    bool m_delivered;  // answering side: the calling host's frame went to the host
    int m_timer;
    std::vector<std::vector<unsigned char>> m_kept;
    std::vector<unsigned char> m_pending;  // a refusal waiting for the host
};

class kvps_auth_session_factory : public kvps_session_factory {
public:
    kvps_auth_session_factory(kvps_auth_session2::role r, bool required, kvps_auth_settings* settings)
        : m_role(r), m_required(required), m_settings(settings) {}
    // None while the proxy runs its most negotiations.
    kvps_session* create(kvps_session_manager* manager, SOCKET s, uint16_t callno,
                         const kvps_addr_rec& rec) override;

private:
    kvps_auth_session2::role m_role;
    bool m_required;
    kvps_auth_settings* m_settings;
};

// The negotiation the server uses: factories for both roles over one set of settings.
class kvps_auth_negotiation : public kvps_negotiation {
public:
    explicit kvps_auth_negotiation(int rsa_bits);
    kvps_session_factory* calling(bool required) override { return required ? &m_required : &m_preferred; }
    kvps_session_factory* answering() override { return &m_answering; }
    kvps_auth_settings& settings() { return m_settings; }

private:
    kvps_auth_settings m_settings;
    kvps_auth_session_factory m_preferred;
    kvps_auth_session_factory m_required;
    kvps_auth_session_factory m_answering;
};

#endif
