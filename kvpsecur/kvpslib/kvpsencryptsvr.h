// The encryption server, one per process: callbacks, session manager and scheduler, and
// the two socket hooks through which the host sends and receives its IAX2 datagrams.
#ifndef KVPSENCRYPTSVR_H
#define KVPSENCRYPTSVR_H

#include <winsock2.h>

#include "kvpsconfig.h"
#include "kvpslib.h"
#include "kvpsschedsvr.h"
#include "kvpssessionmgr.h"

// Work buffers of the hooks: any UDP datagram fits.
const int KVPS_WORK_BUF = 65536;

// Where the negotiating sessions come from; without it a call that asks for encryption
// is carried plain when encryption is only preferred and refused when it is required.
class kvps_negotiation {
public:
    virtual ~kvps_negotiation() {}
    virtual kvps_session_factory* calling(bool required) = 0;
    virtual kvps_session_factory* answering() = 0;
};

// The session for an arriving frame, made of the given kind when it starts a leg
// (NEW, REGREQ, REGREL, POKE, FWDOWNL; SNEW with the answering factory).
kvps_session_ref kvps_lookup_session(kvps_session_manager& manager, SOCKET s, const sockaddr_in* addr,
                                     const unsigned char* frame, int len, kvps_session_factory& factory,
                                     kvps_session_factory* answering);

// Answers a frame from an unknown peer with INVAL; nothing for a mini frame or an INVAL.
void kvps_send_raw_hangup(SOCKET s, const sockaddr_in& to, const unsigned char* frame, int len);

struct kvps_iax2_encrypt_server {
public:
    kvps_iax2_encrypt_server();
    ~kvps_iax2_encrypt_server();
    kvps_iax2_encrypt_server(const kvps_iax2_encrypt_server&) = delete;
    kvps_iax2_encrypt_server& operator=(const kvps_iax2_encrypt_server&) = delete;

    // The server of the process, or none.
    static kvps_iax2_encrypt_server* current();

    int init(kvps_config_callback cfg, kvps_log_callback log);
    // Sessions destroyed, scheduler stopped, the process pointer cleared.
    void shutdown();

    int enum_methods(kvps_enum_callback cb, void* user);
    void set_negotiation(kvps_negotiation* negotiation) { m_negotiation = negotiation; }
    kvps_session_manager& manager() { return m_manager; }
    kvps_sched_server& scheduler() { return m_scheduler; }

    int on_send(SOCKET s, const char* buf, int len, int flags, const sockaddr* to, int tolen);
    int on_recv(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen);

    // The hooks' work without their Winsock calls. A frame of the host for dest: the frame
    // for the network in out (its length), 0 when the proxy consumed it, -1 when it fails.
    int route_send(SOCKET s, const unsigned char* frame, int len, const sockaddr_in& dest, unsigned char* work,
                   unsigned char* out);
    // A datagram from source: the frame for the host in buf and the recvfrom hook's result.
    int route_recv(SOCKET s, const unsigned char* datagram, int r, const sockaddr_in& source, unsigned char* work,
                   char* buf, int len);

    kvps_sendto_hook m_sendto_hook;
    kvps_recvfrom_hook m_recvfrom_hook;

private:
    bool link_external(kvps_session_ref& internal, SOCKET s, const sockaddr_in& to, const unsigned char* frame,
                       int len);
    bool link_internal(kvps_session_ref& external, SOCKET s);
    void finish(kvps_session_ref& ref);

    kvps_log_callback m_log;
    kvps_config_callback m_cfg;
    kvps_sched_server m_scheduler;
    kvps_session_manager m_manager;
    kvps_plain_session_factory m_plain;
    kvps_negotiation* m_negotiation;
};

// What the exports do: one server per process, its creation and destruction serialised.
int kvps_server_create(kvps_config_callback cfg, kvps_log_callback log, kvps_iax2_encrypt_server** server);
int kvps_server_destroy(kvps_iax2_encrypt_server* server);
// The server when the handle names it, else none.
kvps_iax2_encrypt_server* kvps_server_checked(kvps_iax2_encrypt_server* server);

#endif
