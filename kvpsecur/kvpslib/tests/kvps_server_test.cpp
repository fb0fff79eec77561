// kvpslib.dll as a host uses it: loaded by name, its five exports, the config and log
// callbacks, and both hooks over real UDP sockets on loopback.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kvhandle.h"
#include "kvps_frames.h"
#include "kvpslib.h"
#include "kvtest_support.h"

namespace {

// What the host's callbacks saw.
struct HostLog {
    std::mutex mutex;
    std::vector<std::string> lines;
    // Stays true while each format string that arrives is exactly "%s", meaning the library hands
    // over finished text and leaves nothing for the host to expand.
    bool format_always_plain = true;
    bool contains(const std::string& part) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};
// Global because the log callback has no user pointer. Lines pile up across the tests of one
// process until a test clears them.
HostLog g_log;

// Stores each message as its level, a space and the text, such as "2 midget packet ...", cut at
// 4095 characters. The formatting happens before the lock is taken, which keeps the locked part
// short.
int host_log(int level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_log.mutex);
    if (strcmp(format, "%s") != 0) g_log.format_always_plain = false;
    g_log.lines.push_back(std::to_string(level) + " " + text);
    return 0;
}

// Drops what it gets. Passed to a second create, it shows that the first callback stays in use,
// since messages sent here would be lost.
int other_log(int, const char*, ...) { return 0; }

// The config callback's answer for "plugin_path", set by each test.
struct ConfigAnswer {
    int needed = 0;         // what the first call returns
    std::string written;    // what the second call writes (no NUL added)
    int calls_with_buffer = 0;
    std::vector<std::string> keys;
};
ConfigAnswer g_cfg;

// Answers in two steps: a null buffer asks for the size, then a second call with a buffer fetches
// the text. Keys other than plugin_path get 0.
int KVPS_CALL host_config(kvps_iax2_encrypt_server*, int, const char* key, char* buf, int size, int) {
    g_cfg.keys.push_back(key);
    if (strcmp(key, "plugin_path") != 0) return 0;
    if (!buf) return g_cfg.needed;
    ++g_cfg.calls_with_buffer;
    // Copies no more than the buffer holds. A terminating NUL goes along when the test has put one
    // into written.
    memcpy(buf, g_cfg.written.data(), std::min<size_t>(size, g_cfg.written.size()));
    return g_cfg.needed;
}

// Looks the functions up by name, with pointer types taken from the header's declarations so that
// signature and calling convention match. A name that is not found leaves its pointer null, and
// complete() then gives false.
struct Exports {
    KVModule dll{LoadLibraryA("kvpslib.dll")};
    decltype(&kvps_create_iax2_encrypt_server) create = nullptr;
    decltype(&kvps_destroy_iax2_encrypt_server) destroy = nullptr;
    decltype(&kvps_enum_encryption_methods) enumerate = nullptr;
    decltype(&kvps_get_sendto_hook) sendto_hook = nullptr;
    decltype(&kvps_get_recvfrom_hook) recvfrom_hook = nullptr;
    Exports() {
        bind(create, "kvps_create_iax2_encrypt_server");
        bind(destroy, "kvps_destroy_iax2_encrypt_server");
        bind(enumerate, "kvps_enum_encryption_methods");
        bind(sendto_hook, "kvps_get_sendto_hook");
        bind(recvfrom_hook, "kvps_get_recvfrom_hook");
    }
    template <typename T>
    void bind(T& fn, const char* name) {
        fn = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(dll.get(), name)));
    }
    bool complete() const { return create && destroy && enumerate && sendto_hook && recvfrom_hook; }
};

// A server of the loaded library for the life of a test.
struct Server {
    // Declared before handle and destroyed after the destructor's body, so the library is still
    // loaded when destroy is called.
    Exports x;
    kvps_iax2_encrypt_server* handle = nullptr;
    explicit Server(kvps_config_callback cfg = nullptr) {
        EXPECT_TRUE(x.complete());
        EXPECT_EQ(x.create(0, cfg, host_log, &handle), 0);
    }
    // The handle is still null when create failed, and then there is nothing to destroy.
    ~Server() {
        if (handle) x.destroy(handle);
    }
    // Gathers the names in the order the library reports them; the vector's address travels
    // through the user pointer to collect.
    std::vector<std::string> methods() {
        std::vector<std::string> names;
        x.enumerate(handle, collect, &names);
        return names;
    }
    // Static, because the library takes a plain function pointer. Returning 0 asks for the next
    // name.
    static int KVPS_CALL collect(const char* name, const char*, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(name);
        return 0;
    }
};

std::string test_plugin_dir() { return kvtest::self_dir() + "encmethod"; }

// The order counts: the tests compare it with the start of the list, and plugins come behind it.
const std::vector<std::string> kBuiltins = {"aes128", "aes192", "aes256"};

TEST(KvpsExports, FivePlainNames) {
    Exports x;
    ASSERT_TRUE(x.dll.get());
    EXPECT_TRUE(x.complete());
}

TEST(KvpsExports, CreatingTwiceGivesTheSameServer) {
    Server s;
    kvps_iax2_encrypt_server* again = nullptr;
    EXPECT_EQ(s.x.create(0, nullptr, other_log, &again), 0);
    EXPECT_EQ(again, s.handle);
    // Without a place for the handle, create fails and logs an assertion. It arrives in g_log
    // because host_log is still the callback in use.
    EXPECT_EQ(s.x.create(0, nullptr, nullptr, nullptr), -1);
    EXPECT_TRUE(g_log.contains("0 assert:\n\texpression: server\n\tfile: "));
    EXPECT_TRUE(g_log.contains("\n\tline: "));
    // Cleared so that the midget line checked below must come from this test's own send.
    g_log.lines.clear();
    EXPECT_EQ(s.methods(), kBuiltins);
    // The first log callback stays: messages still reach it.
    kvps_sendto_hook send = s.x.sendto_hook(s.handle);
    // Three bytes are one fewer than the minimum of 4 named in the message. The socket is invalid,
    // so the log line is what counts here and not the result of the send.
    char tiny[3] = {1, 2, 3};
    sockaddr_in nowhere = loopback(9);
    send(INVALID_SOCKET, tiny, 3, 0, reinterpret_cast<sockaddr*>(&nowhere), sizeof nowhere);
    EXPECT_TRUE(g_log.contains("2 midget packet received from local client(3 of 4 min)\n"));
    EXPECT_TRUE(g_log.format_always_plain);
}

TEST(KvpsExports, WrongHandles) {
    // Holds its own load of the library, so it stays in memory after the inner server is gone and
    // the calls with the stale handle still reach it.
    Exports x;
    kvps_iax2_encrypt_server* stale = nullptr;
    {
        Server s;
        stale = s.handle;
        // A readable address that is not a server, so a check for null alone would let it through.
        kvps_iax2_encrypt_server* bogus = reinterpret_cast<kvps_iax2_encrypt_server*>(&s);
        EXPECT_EQ(x.destroy(bogus), -1);
        EXPECT_EQ(x.sendto_hook(bogus), nullptr);
        EXPECT_EQ(x.enumerate(s.handle, nullptr, nullptr), -1);
    }
    // For a null or stale handle, destroy gives -1 and the hook getters give null, but enumerate
    // answers 0 and not an error.
    struct {
        const char* name;
        kvps_iax2_encrypt_server* handle;
    } rows[] = {{"null", nullptr}, {"stale", stale}};
    for (const auto& row : rows) {
        EXPECT_EQ(x.destroy(row.handle), -1) << row.name;
        EXPECT_EQ(x.sendto_hook(row.handle), nullptr) << row.name;
        EXPECT_EQ(x.recvfrom_hook(row.handle), nullptr) << row.name;
        EXPECT_EQ(x.enumerate(row.handle, Server::collect, nullptr), 0) << row.name;
    }
}

// Answers 7 at the second name. The odd value shows whether the callback's answer is passed on to
// the caller; enumerate returns 1 instead.
int KVPS_CALL stop_at_second(const char* name, const char*, void* user) {
    int* seen = static_cast<int*>(user);
    return ++*seen == 2 ? 7 : 0;
}

TEST(KvpsExports, EnumerationStopsAtANonZeroAnswer) {
    Server s;
    int seen = 0;
    EXPECT_EQ(s.x.enumerate(s.handle, stop_at_second, &seen), 1);  // the built-in provider answers 1
    EXPECT_EQ(seen, 2);
}

TEST(KvpsExports, PluginPathFromTheConfigCallback) {
    std::string dir = test_plugin_dir();
    // needed is the size answered to the null-buffer call, and buffer_calls tells whether a second
    // call followed. A size of 0 or 5000 ends the exchange after the first call. The NUL is
    // appended as a one-character string because the literal "\0" would append nothing.
    struct {
        const char* name;
        int needed;
        std::string written;
        bool plugins;
        int buffer_calls;
    } rows[] = {
        {"an answer of 0 keeps encmethod", 0, "", false, 0},
        {"the host's folder", int(dir.size()) + 1, dir + std::string(1, '\0'), true, 1},
        {"a host that writes no NUL", int(dir.size()), dir, true, 1},
        {"a size above 4096 is refused", 5000, dir + std::string(1, '\0'), false, 0},
    };
    for (const auto& row : rows) {
        // Reset before the server is made, so the counts belong to this row alone.
        g_cfg = ConfigAnswer();
        g_cfg.needed = row.needed;
        g_cfg.written = row.written;
        // Goes out of scope with each row. While a server lives, create hands back the same one,
        // and the next row's answers would not be asked for.
        Server s(host_config);
        std::vector<std::string> names = s.methods();
        // More names than the three built-in ones means that the folder was found and its plugins
        // loaded.
        EXPECT_EQ(names.size() > kBuiltins.size(), row.plugins) << row.name;
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3), kBuiltins) << row.name;
        EXPECT_EQ(g_cfg.calls_with_buffer, row.buffer_calls) << row.name;
    }
}

// The host's socket through the hooks and a network peer's socket, both on loopback.
struct Wire {
    // The hooks belong to this server, so it outlives the sockets: the destructor's body closes
    // them before members are destroyed.
    Server server;
    kvps_sendto_hook send;
    kvps_recvfrom_hook recv;
    SOCKET host, net;
    sockaddr_in host_addr, net_addr;
    Wire() {
        WSADATA wsa;
        // Winsock must be started before the sockets are opened; the destructor makes the matching
        // cleanup call after closing them.
        WSAStartup(MAKEWORD(2, 2), &wsa);
        send = server.x.sendto_hook(server.handle);
        recv = server.x.recvfrom_hook(server.handle);
        host = open_loopback_socket(host_addr, 300);
        net = open_loopback_socket(net_addr, 300);
    }
    ~Wire() {
        closesocket(host);
        closesocket(net);
        WSACleanup();
    }
    int host_send(const Bytes& f) {
        return send(host, reinterpret_cast<const char*>(f.data()), int(f.size()), 0,
                    reinterpret_cast<const sockaddr*>(&net_addr), sizeof net_addr);
    }
    // Uses the plain sendto, so the peer's bytes reach the host's socket as they are; the hook
    // sees them when the host reads.
    void net_send(const Bytes& f) {
        sendto(net, reinterpret_cast<const char*>(f.data()), int(f.size()), 0,
               reinterpret_cast<const sockaddr*>(&host_addr), sizeof host_addr);
    }
    static Bytes read(SOCKET s) {
        unsigned char buf[2048];
        // The leading :: is needed because the member recv hides the Winsock function. A timeout
        // or an error gives empty Bytes.
        int n = ::recv(s, reinterpret_cast<char*>(buf), sizeof buf, 0);
        return n > 0 ? Bytes(buf, buf + n) : Bytes();
    }
    Bytes net_read() { return read(net); }
    // One datagram through the recvfrom hook; its result and the error it set.
    int host_read(Bytes& out, int size = 2048) {
        // Sized by the caller so that a test can offer a buffer smaller than the datagram.
        std::vector<char> buf(size);
        sockaddr_in from;
        int fromlen = sizeof from;
        int n = recv(host, buf.data(), size, 0, reinterpret_cast<sockaddr*>(&from), &fromlen);
        out.assign(buf.begin(), buf.begin() + (n > 0 ? n : 0));
        return n;
    }
};

TEST(KvpsHooks, ShortDatagramsPassUnchanged) {
    Wire w;
    Bytes three = {1, 2, 3};
    Bytes eleven = control(5, 0, IAX_COMMAND_NEW);
    // Cuts the 12-byte header one byte short, the longest datagram that still cannot be a full
    // frame.
    eleven.resize(11);
    for (const Bytes& d : {three, eleven}) {
        EXPECT_EQ(w.host_send(d), int(d.size()));
        EXPECT_EQ(w.net_read(), d);
    }
}

TEST(KvpsHooks, UnknownMiniFrameFromTheHostFails) {
    Wire w;
    // No NEW has announced call 77, so there is no session to send through: the host gets -1 and
    // the peer gets nothing.
    EXPECT_EQ(w.host_send(mini_frame(77, 20)), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_TRUE(w.net_read().empty());
}

TEST(KvpsHooks, UnknownNetworkFramesGetInvalOrNothing) {
    Wire w;
    struct {
        const char* name;
        Bytes frame;
        bool inval;
    } rows[] = {
        {"voice full frame", full_frame(123, 456, 3, 4, 2, 4, 20, 0xA1B2C3D4), true},
        {"ack", control(300, 7, IAX_COMMAND_ACK), true},
        {"mini frame", mini_frame(123, 20), false},
        {"inval", control(123, 456, IAX_COMMAND_INVAL), false},
    };
    for (const auto& row : rows) {
        w.net_send(row.frame);
        Bytes got;
        // The host learns nothing of the stray frame; the hook answers as if no datagram had
        // arrived.
        EXPECT_EQ(w.host_read(got), -1) << row.name;
        // Read before net_read, whose own receive may set a different error.
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << row.name;
        Bytes answer = w.net_read();
        if (!row.inval) {
            EXPECT_TRUE(answer.empty()) << row.name;
            continue;
        }
        ASSERT_EQ(answer.size(), 12u) << row.name;
        // The answer swaps the call numbers: a frame from 123 to 456 is answered from 456 to 123,
        // with the full-frame bit set on the source. The timestamp in bytes 4 to 7 is repeated and
        // both sequence numbers are 0.
        EXPECT_EQ(kvps_get16(&answer[0]), IAX_FLAG_FULL | dcall_of(row.frame.data())) << row.name;
        EXPECT_EQ(kvps_get16(&answer[2]), scall_of(row.frame.data())) << row.name;
        EXPECT_EQ(0, memcmp(&answer[4], &row.frame[4], 4)) << row.name;
        EXPECT_EQ(answer[8], 0);
        EXPECT_EQ(answer[9], 0);
        EXPECT_EQ(answer[10], AST_FRAME_IAX);
        EXPECT_EQ(answer[11], IAX_COMMAND_INVAL);
    }
}

// A NEW whose IE 66 asks for encryption: without a negotiation a required one is refused,
// a preferred one goes out plain.
TEST(KvpsHooks, NewAskingForEncryption) {
    Wire w;
    struct {
        const char* name;
        uint16_t mode;
        bool passes;
    } rows[] = {{"required", IAX_ENC_MODE_REQUIRED, false}, {"preferred", IAX_ENC_MODE_PREFERRED, true},
                {"unknown mode", 9, true}};
    uint16_t call = 40;
    for (const auto& row : rows) {
        // A new call number for each row, starting at 41, so no row meets the session of the row
        // before.
        Bytes fnew = control(++call, 0, IAX_COMMAND_NEW);
        // Type, length 2, then the mode as 16 bits with the high byte first; the modes used here
        // fit into the low byte.
        const unsigned char ie[] = {IAX_IE_ENC_MODE, 2, 0, uint8_t(row.mode)};
        fnew.insert(fnew.end(), ie, ie + sizeof ie);
        int r = w.host_send(fnew);
        // Saved at once, because the receive in net_read may change it.
        int error = WSAGetLastError();
        Bytes out = w.net_read();
        if (!row.passes) {
            EXPECT_EQ(r, -1) << row.name;
            EXPECT_EQ(error, WSAEWOULDBLOCK) << row.name;
            EXPECT_TRUE(out.empty()) << row.name;
            continue;
        }
        EXPECT_EQ(r, int(fnew.size())) << row.name;
        ASSERT_EQ(out.size(), fnew.size()) << row.name;
        EXPECT_EQ(0, memcmp(&out[4], &fnew[4], fnew.size() - 4)) << row.name;
    }
}

TEST(KvpsHooks, PlainCallLegsRewriteCallNumbersOnly) {
    Wire w;
    Bytes fnew = control(10, 0, IAX_COMMAND_NEW);
    EXPECT_EQ(w.host_send(fnew), int(fnew.size()));
    Bytes out = w.net_read();
    ASSERT_EQ(out.size(), fnew.size());
    // The number the library chose for the network side; the peer sees it in place of the host's
    // 10.
    uint16_t ext = scall_of(out.data());
    EXPECT_NE(ext, 0);
    // The peer has not answered yet, so its call number is still unknown and goes out as 0.
    EXPECT_EQ(dcall_of(out.data()), 0);
    EXPECT_EQ(0, memcmp(&out[4], &fnew[4], fnew.size() - 4));
    EXPECT_EQ(w.host_send(fnew), int(fnew.size()));  // a retransmission takes the same leg
    EXPECT_EQ(scall_of(w.net_read().data()), ext);

    // The peer's first answer, sent from 900 to ext, is what teaches the library the number 900.
    Bytes accept = full_frame(900, ext, 0, 1, AST_FRAME_IAX, IAX_COMMAND_ACCEPT, 6);
    w.net_send(accept);
    Bytes in;
    ASSERT_EQ(w.host_read(in), int(accept.size()));
    // The number that stands for the peer on the host's side. The host addresses it, and the
    // library turns it back into 900 on the way out.
    uint16_t internal = scall_of(in.data());
    EXPECT_EQ(dcall_of(in.data()), 10);
    EXPECT_EQ(0, memcmp(&in[4], &accept[4], accept.size() - 4));

    // Mini frames carry a source number alone, so each direction has one field to rewrite: 10
    // becomes ext, and 900 becomes internal.
    Bytes voice = mini_frame(10, 160);
    EXPECT_EQ(w.host_send(voice), int(voice.size()));
    out = w.net_read();
    EXPECT_EQ(kvps_get16(out.data()), ext);
    Bytes peer_voice = mini_frame(900, 160);
    w.net_send(peer_voice);
    ASSERT_EQ(w.host_read(in), int(peer_voice.size()));
    EXPECT_EQ(kvps_get16(in.data()), internal);

    Bytes big = full_frame(900, ext, 1, 1, 2, 4, 200 - 12);  // 200 bytes into a 100-byte buffer
    w.net_send(big);
    EXPECT_EQ(w.host_read(in, 100), -1);
    EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);

    Bytes hangup = full_frame(10, internal, 1, 2, AST_FRAME_IAX, IAX_COMMAND_HANGUP);
    EXPECT_EQ(w.host_send(hangup), int(hangup.size()));
    out = w.net_read();
    EXPECT_EQ(dcall_of(out.data()), 900);
    // The hangup does not end the session at once; its destruction is put off, which this line of
    // the log shows.
    EXPECT_TRUE(g_log.contains("delay destroy session"));
}

}  // namespace
