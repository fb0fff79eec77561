// The hook manager: delivery to polling and callback clients as the routing says,
// order under concurrent posting, and the drain of incoming requests.
#include "kvpm_plugin.h"

#include "kvlock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The hook manager's calls name a client by an int, which is its pointer cast down.
int handle(const KVPMHook* hook) { return static_cast<int>(reinterpret_cast<intptr_t>(hook)); }

// Takes the drained requests in the order the hook manager's thread hands them over.
class RecordingHandler : public KVPMMsgHandler {
public:
    // The event resets itself: one successful wait uses up the signal, and several signals without
    // a wait between them count as one.
    RecordingHandler() : arrived(CreateEventA(NULL, FALSE, FALSE, NULL)) {}
    bool processMsg(KVPMMessage* msg) override {
        // The text is stored before the event is set, and both happen under the lock, so a woken
        // test finds the text in taken().
        KVLock guard(cs.get());
        texts.push_back(KVPMProc::formatMsg(msg));
        SetEvent(arrived.get());
        return true;
    }
    // Returns a copy made under the lock, so a test can walk through it while the hook manager's
    // thread appends more.
    std::vector<std::string> taken() {
        KVLock guard(cs.get());
        return texts;
    }
    KVHandle arrived;

private:
    KVCriticalSection cs;
    std::vector<std::string> texts;
};

// Takes the place of the dialogs in route: keeps the texts in order and ignores the two numbers.
struct RecordingDialogs {
    std::vector<std::string> got;
    void addOutMsg(unsigned, unsigned, const std::string& text) { got.push_back(text); }
};

// The callback has no context argument, so its texts go to a global, which has to be cleared
// before each use.
std::vector<std::string> g_callback_texts;
void __stdcall record_callback(const char* text) { g_callback_texts.push_back(text); }

// Fetches until the result is no longer KVPM_OK. Each text is copied into a string at once, so no
// pointer from getMsg is used after the next call.
std::vector<std::string> drain(KVPMPlugins& hooks, KVPMHook* client) {
    std::vector<std::string> texts;
    const char* text = nullptr;
    while (hooks.getMsg(handle(client), &text) == KVPM_OK) texts.push_back(text);
    return texts;
}

// Builds a request with a single parameter on the heap; the tests do not touch it again after
// putMsg.
KVPMMessage* request(uint32_t code, const std::string& param) {
    KVPMMessage* msg = new KVPMMessage;
    msg->code = code;
    msg->params.push_back(param);
    return msg;
}

class HookManager : public ::testing::Test {
protected:
    void SetUp() override {
        g_callback_texts.clear();
        a = hooks.addClient(KVPM_CLIENT_POLL);
        b = hooks.addClient(KVPM_CLIENT_POLL);
        c = hooks.addClient(KVPM_CLIENT_CALLBACK);
        ASSERT_EQ(KVPM_OK, hooks.addHook(handle(c), record_callback));
    }
    // The handler is declared before the hook manager that points to it. Members are destroyed in
    // reverse order, so the handler outlives the manager and its thread.
    RecordingHandler handler;
    KVPMPlugins hooks{&handler};
    KVPMHook *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(HookManager, TwoPollingClientsAndOneCallbackClientGetWhatTheRoutingSays) {
    struct Case {
        const char* name;
        uint32_t type;
        int sender;  // 1, 2, 3: clients a, b, c; 99 an unknown handle; 7 a dialog
        bool dialog, to_a, to_b, to_c;
    } cases[] = {
        {"broadcast", KVPM_MT_ALL, 0, true, true, true, true},
        {"type 0 with a sender", KVPM_MT_ALL, 1, false, false, false, false},
        {"dialogs only", KVPM_MT_DIALOG, 7, true, false, false, false},
        {"every hook client", KVPM_MT_HOOK, 0, false, true, true, true},
        {"client b", KVPM_MT_HOOK, 2, false, false, true, false},
        {"client c", KVPM_MT_HOOK, 3, false, false, false, true},
        {"unknown client", KVPM_MT_HOOK, 99, false, false, false, false},
    };
    // Entry 0 only fills the gap, so that senders 1 to 3 can be used as indexes directly.
    const KVPMHook* by_index[] = {nullptr, a, b, c};
    for (const auto& k : cases) {
        // The callback texts are cleared and the dialogs are new in each round, and drain empties
        // both polling queues, so nothing left from one case can satisfy the next.
        g_callback_texts.clear();
        RecordingDialogs dialogs;
        KVPMMessage msg;
        msg.type = k.type;
        // 1 to 3 become real handles, while 0, 7 and 99 go through as they are.
        msg.sender = k.sender >= 1 && k.sender <= 3 ? handle(by_index[k.sender]) : k.sender;
        msg.code = 2113;
        msg.params.push_back(k.name);
        const std::string text = KVPMProc::formatMsg(&msg);
        // The results are compared right after the call without waiting, so delivery must be
        // complete when route returns.
        KVPMProc::route(msg, text, &dialogs, &hooks);
        auto expect = [&](bool reached) { return reached ? std::vector<std::string>{text} : std::vector<std::string>(); };
        EXPECT_EQ(expect(k.dialog), dialogs.got) << k.name;
        EXPECT_EQ(expect(k.to_a), drain(hooks, a)) << k.name;
        EXPECT_EQ(expect(k.to_b), drain(hooks, b)) << k.name;
        EXPECT_EQ(expect(k.to_c), g_callback_texts) << k.name;
    }
}

// Every text is "poster,number". Only the order within one poster is checked, since the three may
// interleave in any way.
TEST_F(HookManager, TextsOfThreeConcurrentPostersKeepTheirOrder) {
    const int PER_THREAD = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < 3; ++t)
        posters.emplace_back([this, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                hooks.sendMsg(handle(a), 2113, std::to_string(t) + "," + std::to_string(i));
        });
    for (auto& p : posters) p.join();
    const auto texts = drain(hooks, a);
    ASSERT_EQ(3u * PER_THREAD, texts.size());
    int next[3] = {0, 0, 0};
    for (const auto& text : texts) {
        // For "1,250" this gives poster 1 and number 250, which must equal next[1]. A lost,
        // repeated or swapped text breaks the count.
        const int t = text[0] - '0';
        ASSERT_EQ(next[t], std::stoi(text.substr(2))) << text;
        ++next[t];
    }
    // The texts were addressed to client a alone, so nothing may turn up at b.
    EXPECT_TRUE(drain(hooks, b).empty());
}

TEST_F(HookManager, RequestsOfThreeConcurrentSendersReachTheProcessorInTheirOrder) {
    const int PER_THREAD = 1000;
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([this, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                ASSERT_TRUE(hooks.putMsg(request(100 + t, std::to_string(i))));
        });
    for (auto& s : senders) s.join();
    // The requests are handed over on another thread, so the test waits, for two seconds of sleep
    // at most. If some are still missing then, the size check below reports it.
    for (int tries = 0; tries < 400 && handler.taken().size() < 3u * PER_THREAD; ++tries) Sleep(5);
    const auto texts = handler.taken();
    ASSERT_EQ(3u * PER_THREAD, texts.size());
    int next[3] = {0, 0, 0};
    for (const auto& text : texts) {
        // The sender is coded in the message number: "101,7" gives 101 - 100 = 1, as stoi stops at
        // the comma, and the text from position 4 is the running number 7.
        const int t = std::stoi(text) - 100;
        ASSERT_EQ(next[t], std::stoi(text.substr(4))) << text;
        ++next[t];
    }
}

// A lost wake-up would leave a request waiting for the idle wake-up (500 ms).
TEST_F(HookManager, EveryRequestWakesTheThreadAtOnce) {
    DWORD slowest = 0;
    for (int i = 0; i < 200; ++i) {
        const DWORD begin = GetTickCount();
        ASSERT_TRUE(hooks.putMsg(request(192, std::to_string(i))));
        // The next request is put only after this one has arrived, so each round tests a wake-up
        // of its own and no signal is left over from an earlier round.
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(handler.arrived.get(), 2000)) << i;
        // The unsigned subtraction stays right even when the tick count wraps around.
        slowest = std::max(slowest, GetTickCount() - begin);
    }
    // The limit is half of the idle period, which leaves room for a slow machine and still shows a
    // request that had to wait for the idle wake-up.
    EXPECT_LT(slowest, 250u);
    EXPECT_EQ(200u, handler.taken().size());
}

TEST_F(HookManager, PollingQueueStaysOrderedWhileItIsFetchedAndFilled) {
    const char* text = nullptr;
    int sent = 0, got = 0;
    // Each round puts in 100 texts and takes out 70, so the backlog grows by 30 a round, to 1500
    // after 50 rounds. The loop below fetches the rest, and the order must hold across the change.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 100; ++i) hooks.sendMsg(handle(a), 2113, std::to_string(sent++));
        for (int i = 0; i < 70; ++i) {
            ASSERT_EQ(KVPM_OK, hooks.getMsg(handle(a), &text));
            ASSERT_EQ(std::to_string(got++), text);
        }
    }
    while (hooks.getMsg(handle(a), &text) == KVPM_OK) ASSERT_EQ(std::to_string(got++), text);
    EXPECT_EQ(sent, got);
    // An empty queue goes on answering KVPM_NOMSG; the call that ended the loop before it changes
    // nothing.
    EXPECT_EQ(KVPM_NOMSG, hooks.getMsg(handle(a), &text));
}

}  // namespace
