/*
 * Stands between the host and its socket. A frame that the host sends is read by an internal
 * session and sent on by the external session linked to it; a received datagram takes the opposite
 * way. The two sessions know each other by call number, and each route releases the first before
 * it fetches the second. Sessions are made when a frame opens a leg, linked on first use and
 * destroyed once they are final. The hooks find the one server of the process through g_server,
 * which the constructor sets and shutdown() clears.
 */
#include "kvpsencryptsvr.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "kvlock.h"
#include "kvpsdbg.h"
#include "kvpsframe.h"
#include "kvpsiax2parser.h"

namespace {

std::atomic<kvps_iax2_encrypt_server*> g_server{nullptr};
KVCriticalSection g_lifecycle;

// Each host thread works in buffers of its own: sending and receiving run at the same time.
struct work_buffers {
    unsigned char a[KVPS_WORK_BUF];
    unsigned char b[KVPS_WORK_BUF];
};
// Each hook call reuses the buffers of its thread, so a result in them must be used before that
// thread enters a hook again.
thread_local work_buffers t_buffers;

// Reports a dropped frame like a non-blocking socket that is not ready, not like a broken one.
int fail_frame() {
    WSASetLastError(WSAEWOULDBLOCK);
    return SOCKET_ERROR;
}

bool starts_leg(int subclass) {
    return subclass == IAX_COMMAND_NEW || subclass == IAX_COMMAND_REGREQ || subclass == IAX_COMMAND_REGREL ||
           subclass == IAX_COMMAND_POKE || subclass == IAX_COMMAND_FWDOWNL;
}

// The length is tested before the family is read, and on_send later copies a whole sockaddr_in
// from the address.
bool is_ipv4(const sockaddr* addr, int addrlen) {
    return addr && addrlen >= int(sizeof(sockaddr_in)) && addr->sa_family == AF_INET;
}

// Runs one hook step; no exception reaches the host.
template <typename Step>
int guarded(Step step) {
    try {
        return step();
    } catch (...) {
        KVPS_ASSERT(!"hook threw");
        return fail_frame();
    }
}

int KVPS_CALL sendto_hook(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen) {
    kvps_iax2_encrypt_server* server = g_server.load();
    if (!server) return fail_frame();
    return guarded([&] { return server->on_send(s, buf, len, flags, to, tolen); });
}

int KVPS_CALL recvfrom_hook(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    kvps_iax2_encrypt_server* server = g_server.load();
    if (!server) return fail_frame();
    return guarded([&] { return server->on_recv(s, buf, len, flags, from, fromlen); });
}

}  // namespace

kvps_session_ref kvps_lookup_session(kvps_session_manager& manager, SOCKET s, const sockaddr_in* addr,
                                     const unsigned char* frame, int len, kvps_session_factory& factory,
                                     kvps_session_factory* answering) {
    // A mini frame carries just the sender's call number, so the destination is passed as 0. Its
    // full-frame bit is clear, so the number needs no mask, and such a frame cannot open a leg.
    if (!kvps_is_full_frame(frame)) return manager.find(addr, kvps_get16(frame), 0);
    uint16_t source = kvps_get16(frame) & IAX_CALLNO_MASK;
    uint16_t dest = kvps_get16(frame + 2) & IAX_CALLNO_MASK;
    kvps_session_ref ref = manager.find(addr, source, dest);
    // Type and subclass sit at offsets 10 and 11, so they are read only after the length check. A
    // leg that find() already knows is returned here, so a repeated NEW does not make a second
    // session.
    if (ref.is_valid() || len < KVPS_FULL_HDR_LEN || frame[10] != AST_FRAME_IAX) return ref;
    if (starts_leg(frame[11])) return manager.create(s, addr, source, factory);
    // SNEW opens a leg only for a caller that passes an answering factory; the send path passes
    // none.
    if (frame[11] == SNEW && answering) return manager.create(s, addr, source, *answering);
    return ref;
}

void kvps_send_raw_hangup(SOCKET s, const sockaddr_in& to, const unsigned char* frame, int len) {
    if (len < KVPS_FULL_HDR_LEN || !kvps_is_full_frame(frame)) return;
    // Answering an INVAL with another could keep two ends bouncing them back and forth.
    if (frame[10] == AST_FRAME_IAX && frame[11] == IAX_COMMAND_INVAL) return;
    // The reply swaps the call numbers: a frame from 5 to 9 is answered as one from 9 to 5. The
    // mask removes the flag bit that shares each field.
    uint16_t source = kvps_get16(frame + 2) & IAX_CALLNO_MASK;
    uint16_t dest = kvps_get16(frame) & IAX_CALLNO_MASK;
    unsigned char out[KVPS_FULL_HDR_LEN];
    kvps_frame_writer w(out, sizeof out);
    w.write_full_hdr(source, dest, kvps_get32(frame + 4), 0, 0, AST_FRAME_IAX, IAX_COMMAND_INVAL);
    sendto(s, reinterpret_cast<const char*>(out), sizeof out, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    kvps_log(KVPS_LOG_TRACE, "Raw Hangup %s:%d, src=%05d, dst=%05d\n", kvps_addr_text(to).c_str(),
             kvps_addr_port(to), source, dest);
}

kvps_iax2_encrypt_server::kvps_iax2_encrypt_server()
    : m_sendto_hook(nullptr), m_recvfrom_hook(nullptr), m_log(nullptr), m_cfg(nullptr), m_negotiation(nullptr) {
    // Set before init() has run. If init() fails, the destructor's shutdown() clears it again.
    g_server.store(this);
}

kvps_iax2_encrypt_server::~kvps_iax2_encrypt_server() { shutdown(); }

kvps_iax2_encrypt_server* kvps_iax2_encrypt_server::current() { return g_server.load(); }

int kvps_iax2_encrypt_server::init(kvps_config_callback cfg, kvps_log_callback log) {
    m_log = log;
    m_cfg = cfg;
    kvps_set_log_callback(log);
    // The log callback is already in place, so the following steps can report. Only the
    // scheduler's start makes init() return -1; load() returns 0 whatever the plug-in folder
    // holds.
    if (m_scheduler.start() != 0) return -1;
    m_manager.set_scheduler(&m_scheduler);
    kvps_config config(cfg, this);
    m_manager.set_idle_timeout(config.idle_timeout());
    m_manager.providers().load(config.plugin_path());
    m_sendto_hook = sendto_hook;
    m_recvfrom_hook = recvfrom_hook;
    return 0;
}

void kvps_iax2_encrypt_server::shutdown() {
    // After the first shutdown g_server no longer names this object, so the later call from the
    // destructor ends here.
    if (g_server.load() != this) return;
    m_sendto_hook = nullptr;
    m_recvfrom_hook = nullptr;
    // No timer may run once the slots go.
    m_scheduler.stop();
    m_manager.set_scheduler(nullptr);
    m_manager.teardown();
    g_server.store(nullptr);
    // Removed last, so that teardown can still log.
    kvps_set_log_callback(nullptr);
}

int kvps_iax2_encrypt_server::enum_methods(kvps_enum_callback cb, void* user) {
    return m_manager.providers().enumerate(cb, user);
}

void kvps_iax2_encrypt_server::finish(kvps_session_ref& ref) {
    if (!ref.is_valid()) return;
    // Flag and number are copied while the slot is held, because the session may not be touched
    // after release().
    bool final = ref->is_final();
    uint16_t callno = ref->get_callno();
    // Destruction is asked for with no slot held.
    ref.release();
    if (final) m_manager.destroy_session(callno);
}

// Gives a call from the host its network side. Preferred encryption asks for a negotiating factory
// and falls back to a plain session; required encryption asks for one and fails without it; other
// modes go plain.
bool kvps_iax2_encrypt_server::link_external(kvps_session_ref& internal, SOCKET s, const sockaddr_in& to,
                                             const unsigned char* frame, int len) {
    kvps_ies ies;
    const kvps_ies* parsed = kvps_parse_frame_ies(&ies, frame, len);
    int mode = parsed ? int(parsed->mode) : int(IAX_ENC_MODE_OFF);
    kvps_session_factory* factory = &m_plain;
    if (mode == IAX_ENC_MODE_PREFERRED || mode == IAX_ENC_MODE_REQUIRED) {
        bool required = mode == IAX_ENC_MODE_REQUIRED;
        kvps_session_factory* negotiating = m_negotiation ? m_negotiation->calling(required) : nullptr;
        if (negotiating)
            factory = negotiating;
        else if (required)
            factory = nullptr;  // never plain when the host requires encryption
    }
    // The peer has not answered yet, so its call number is passed as 0.
    kvps_session_ref external = factory ? m_manager.create(s, &to, 0, *factory) : kvps_session_ref();
    if (!external.is_valid()) {
        kvps_log(KVPS_LOG_ERROR, "Failed to create new external session for internal session %s:%05d[%05d].\n",
                 kvps_addr_text(to).c_str(), kvps_addr_port(to), kvps_get16(frame) & IAX_CALLNO_MASK);
        return false;
    }
    // Each side keeps the other's number instead of a reference, and the routes fetch the partner
    // by it for every frame.
    internal->set_transit_callno(external->get_callno());
    external->set_transit_callno(internal->get_callno());
    return true;
}

bool kvps_iax2_encrypt_server::link_internal(kvps_session_ref& external, SOCKET s) {
    // The host side has no network address, so null stands for it, just as in the lookup of
    // route_send().
    kvps_session_ref internal = m_manager.create(s, nullptr, 0, m_plain);
    if (!internal.is_valid()) return false;
    internal->set_transit_callno(external->get_callno());
    external->set_transit_callno(internal->get_callno());
    return true;
}

int kvps_iax2_encrypt_server::on_send(SOCKET s, const char* buf, int len, int flags, const sockaddr* to,
                                      int tolen) {
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(buf);
    if (!buf || len < KVPS_MINI_HDR_LEN || (kvps_is_full_frame(frame) && len < KVPS_FULL_HDR_LEN)) {
        kvps_log(KVPS_LOG_WARNING, "midget packet received from local client(%d of %d min)\n", len,
                 KVPS_MINI_HDR_LEN);
        return sendto(s, buf, len, flags, to, tolen);
    }
    if (!is_ipv4(to, tolen)) return fail_frame();
    sockaddr_in dest;
    memcpy(&dest, to, sizeof dest);
    work_buffers& work = t_buffers;
    int n = route_send(s, frame, len, dest, work.a, work.b);
    if (n < 0) return fail_frame();
    // The proxy consumed the frame, so the host is told that all of it was sent.
    if (n == 0) return len;
    return sendto(s, reinterpret_cast<const char*>(work.b), n, flags, to, tolen);
}

int kvps_iax2_encrypt_server::route_send(SOCKET s, const unsigned char* frame, int len, const sockaddr_in& dest,
                                         unsigned char* work, unsigned char* out) {
    kvps_session_ref session = kvps_lookup_session(m_manager, s, nullptr, frame, len, m_plain, nullptr);
    if (!session.is_valid()) {
        kvps_log(KVPS_LOG_TRACE, "No internal session(%s:%05d[%05d])?\n", kvps_addr_text(dest).c_str(),
                 kvps_addr_port(dest), kvps_get16(frame) & IAX_CALLNO_MASK);
        return -1;
    }
    // Zero means not linked yet, so the first frame of a call builds the network side. A failed
    // link leaves the number at 0, and a repeated frame for the same session tries again.
    if (session->get_transit_callno() == 0 && !link_external(session, s, dest, frame, len)) return -1;
    int n = session->net_read(frame, len, work, KVPS_WORK_BUF);
    // Must be read before finish(), which releases the session and may destroy it.
    uint16_t transit = session->get_transit_callno();
    finish(session);
    if (n <= 0) return n;

    session = m_manager.get(transit);
    if (!session.is_valid()) {
        kvps_log(KVPS_LOG_ERROR, "External session not found %05d?\n", transit);
        return -1;
    }
    int m = session->net_send(work, n, out, KVPS_WORK_BUF);
    finish(session);
    return m;
}

int kvps_iax2_encrypt_server::on_recv(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
    work_buffers& work = t_buffers;
    sockaddr_in source;
    int sourcelen = sizeof source;
    memset(&source, 0, sizeof source);
    // Received into the work buffer because an encrypted frame can be longer than the host's
    // buffer and would be cut before it is decrypted.
    int r = recvfrom(s, reinterpret_cast<char*>(work.a), KVPS_WORK_BUF, 0, reinterpret_cast<sockaddr*>(&source),
                     &sourcelen);
    if (r <= 0) return r;
    if (from && fromlen && *fromlen > 0) {
        int n = *fromlen < sourcelen ? *fromlen : sourcelen;
        memcpy(from, &source, n);
        *fromlen = n;
    }
    if (source.sin_family != AF_INET) return fail_frame();
    return route_recv(s, work.a, r, source, work.b, buf, len);
}

int kvps_iax2_encrypt_server::route_recv(SOCKET s, const unsigned char* datagram, int r, const sockaddr_in& source,
                                         unsigned char* work, char* buf, int len) {
    if (r < KVPS_MINI_HDR_LEN || (kvps_is_full_frame(datagram) && r < KVPS_FULL_HDR_LEN)) {
        kvps_log(KVPS_LOG_WARNING, "Short header received from %s\n", kvps_addr_text(source).c_str());
        return fail_frame();
    }
    // Without a negotiation this is null, so an SNEW from an unknown peer finds no session and is
    // answered with INVAL.
    kvps_session_factory* answering = m_negotiation ? m_negotiation->answering() : nullptr;
    kvps_session_ref session = kvps_lookup_session(m_manager, s, &source, datagram, r, m_plain, answering);
    if (!session.is_valid()) {
        kvps_log(KVPS_LOG_TRACE, "No external session(%s:%05d[%05d])?\n", kvps_addr_text(source).c_str(),
                 kvps_addr_port(source), kvps_get16(datagram) & IAX_CALLNO_MASK);
        kvps_send_raw_hangup(s, source, datagram, r);
        return fail_frame();
    }
    int n = session->net_read(datagram, r, work, KVPS_WORK_BUF);
    // The host side is made only once net_read() has yielded a frame for it, so datagrams that
    // fail or are consumed create none. A failed link sets n to -1 rather than returning, so that
    // finish() still runs.
    if (n > 0 && session->get_transit_callno() == 0 && !link_internal(session, s)) n = -1;
    uint16_t transit = session->get_transit_callno();
    finish(session);
    // A consumed frame (0) also counts as dropped here, since the host has nothing to read;
    // route_send() passes its 0 on as success.
    if (n <= 0) return fail_frame();

    session = m_manager.get(transit);
    if (!session.is_valid()) {
        kvps_log(KVPS_LOG_WARNING, "No internal session[%05d]\n", transit);
        return fail_frame();
    }
    int m = session->net_send(work, n, reinterpret_cast<unsigned char*>(buf), buf ? len : 0);
    finish(session);
    // Tells a host buffer that is too small from other drops: when a 100-byte frame meets an
    // 80-byte buffer and net_send() returns 0, the error is WSAEMSGSIZE instead of WSAEWOULDBLOCK.
    if (m == 0 && len < n) {
        WSASetLastError(WSAEMSGSIZE);
        return SOCKET_ERROR;
    }
    return m > 0 ? m : fail_frame();
}

int kvps_server_create(kvps_config_callback cfg, kvps_log_callback log, kvps_iax2_encrypt_server** server) {
    if (!server) {
        KVPS_ASSERT(server);
        return -1;
    }
    // Without the lock two first callers could both find g_server empty and each build a server.
    KVLock lock(g_lifecycle.get());
    // A later caller shares the running server: its own callbacks are not used and no count is
    // kept, so a single destroy ends the server for all its users.
    if (kvps_iax2_encrypt_server* existing = g_server.load()) {
        *server = existing;
        return 0;
    }
    *server = nullptr;
    std::unique_ptr<kvps_iax2_encrypt_server> created(new kvps_iax2_encrypt_server);
    if (created->init(cfg, log) != 0) return -1;  // the half-built server goes with created
    *server = created.release();
    return 0;
}

int kvps_server_destroy(kvps_iax2_encrypt_server* server) {
    KVLock lock(g_lifecycle.get());
    // The handle is compared before it is used, so destroying the same server twice returns -1 as
    // long as no new one exists.
    if (!server || server != g_server.load()) return -1;
    delete server;
    return 0;
}

kvps_iax2_encrypt_server* kvps_server_checked(kvps_iax2_encrypt_server* server) {
    return server && server == g_server.load() ? server : nullptr;
}
