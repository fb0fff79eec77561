#include "kvpm_plugin.h"

#include "kvlock.h"
#include "kvpm_trace.h"

#include <memory>
#include <new>
#include <utility>

KVPT_MODULE(s_trace, "KVPMPLUG");

namespace {

const DWORD IDLE_WAIT_MS = 500;
const DWORD CLOSING_WAIT_MS = 1;
// Fetched texts are dropped from the front in one go once they are this many and
// at least half of the list.
const uint32_t COMPACT_AT = 64;

int handle_of(const KVPMHook* hook) { return static_cast<int>(reinterpret_cast<intptr_t>(hook)); }

// A callback is listed at most once.
void remove_callback(KVVector<kvpm_hook>& list, kvpm_hook fn) {
    const int i = list.index_of(fn);
    if (i >= 0) list.erase(list.begin() + i);
}

void drop_front(KVVector<std::string>& list, uint32_t n) {
    const uint32_t rest = list.size() - n;
    for (uint32_t i = 0; i < rest; ++i) list.at(i).swap(list.at(n + i));
    list.resize(rest);
}

}  // namespace

bool KVPMHook::takeOldest() {
    if (next >= pending.size()) return false;
    last.swap(pending.at(next++));
    if (next == pending.size()) {
        pending.clear();
        next = 0;
    } else if (next >= COMPACT_AT && next * 2 >= pending.size()) {
        drop_front(pending, next);
        next = 0;
    }
    return true;
}

KVPMPlugins::KVPMPlugins(KVPMMsgHandler* handler)
    : handler(handler), wake(CreateEventA(NULL, TRUE, FALSE, NULL)), wait_ms(IDLE_WAIT_MS) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::KVPMPlugins", __LINE__);
    if (start()) resume();
    fe.exitln(__LINE__);
}

KVPMPlugins::~KVPMPlugins() {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::~KVPMPlugins", __LINE__);
    wait_ms = CLOSING_WAIT_MS;
    if (wake.get()) SetEvent(wake.get());
    stop();
    for (KVPMHook* hook : clients) delete hook;
    fe.exitln(__LINE__);
}

void KVPMPlugins::run() {
    while (!stopRequested()) {
        processMsgs();
        waitForWork();
    }
}

// The event is reset under the queue lock and only while the queue is empty, and
// the request that makes the queue non-empty sets it under the same lock: while a
// request waits, the event is set, so no wake-up is lost.
void KVPMPlugins::waitForWork() {
    if (!wake.get()) {
        Sleep(wait_ms);
        return;
    }
    WaitForSingleObject(wake.get(), wait_ms);
    KVLock guard(clients_lock.get());
    if (incoming.empty()) ResetEvent(wake.get());
}

void KVPMPlugins::processMsgs() {
    KVPMMsgList batch;
    {
        KVLock guard(clients_lock.get());
        batch.swap(incoming);
    }
    // Outside the lock: a handler posts messages, and those take it again.
    for (KVPMMessage* msg : batch) {
        if (handler) handler->processMsg(msg);
    }
}

KVPMHook* KVPMPlugins::find(int client) {
    for (KVPMHook* hook : clients)
        if (handle_of(hook) == client) return hook;
    return NULL;
}

KVPMHook* KVPMPlugins::addClient(int mode) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::addClient", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "mode=%d", mode);
    KVLock guard(clients_lock.get());
    try {
        std::unique_ptr<KVPMHook> hook(new KVPMHook);
        hook->mode = mode;
        clients.push_back(hook.get());
        return kvpt_ret(fe, __LINE__, hook.release());
    } catch (const std::exception&) {
        return kvpt_ret(fe, __LINE__, static_cast<KVPMHook*>(NULL));
    }
}

bool KVPMPlugins::hasClient(int client) {
    KVLock guard(clients_lock.get());
    return find(client) != NULL;
}

// The client's record when it exists and is in callback mode (0), else -3 or -5.
int KVPMPlugins::callbackClient(int client, KVPMHook** hook) {
    *hook = find(client);
    if (!*hook) return KVPM_ERR_NOCLIENT;
    if ((*hook)->mode != KVPM_CLIENT_CALLBACK) return KVPM_ERR_MODE;
    return KVPM_OK;
}

int KVPMPlugins::addHook(int client, kvpm_hook fn) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::addHook", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; fn=%p", client, reinterpret_cast<void*>(fn));
    KVLock guard(clients_lock.get());
    KVPMHook* hook;
    const int r = callbackClient(client, &hook);
    if (r != KVPM_OK) return kvpt_ret(fe, __LINE__, r);
    remove_callback(hook->callbacks, fn);
    hook->callbacks.push_back(fn);
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}

int KVPMPlugins::releaseHook(int client, kvpm_hook fn) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::releaseHook", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; fn=%p", client, reinterpret_cast<void*>(fn));
    KVLock guard(clients_lock.get());
    KVPMHook* hook;
    const int r = callbackClient(client, &hook);
    if (r != KVPM_OK) return kvpt_ret(fe, __LINE__, r);
    remove_callback(hook->callbacks, fn);
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}

bool KVPMPlugins::putMsg(KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::putMsg", __LINE__);
    KVLock guard(clients_lock.get());
    const bool first = incoming.empty();
    try {
        incoming.push(msg);
    } catch (const std::exception&) {
        return kvpt_ret(fe, __LINE__, false);
    }
    // The event stays set until the thread finds the queue empty: only the first
    // request of a batch has to set it (each SetEvent is a trip to the kernel).
    if (first && wake.get()) SetEvent(wake.get());
    return kvpt_ret(fe, __LINE__, true);
}

// Each callback is guarded: a client's fault must not stop delivery to the others.
void KVPMPlugins::deliver(KVPMHook* hook, const std::string& text) {
    if (hook->mode == KVPM_CLIENT_POLL) {
        hook->queue(text);
        return;
    }
    // A copy: a callback may add or release callbacks of its own client.
    const KVVector<kvpm_hook> callbacks = hook->callbacks;
    for (kvpm_hook cb : callbacks) {
        try {
            cb(text.c_str());
        } catch (...) {
        }
    }
}

bool KVPMPlugins::sendMsg(int client, int code, const std::string& text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::sendMsg", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; code=%d", client, code);
    KVLock guard(clients_lock.get());
    try {
        for (KVPMHook* hook : clients)
            if (client == 0 || client == handle_of(hook)) deliver(hook, text);
    } catch (const std::exception&) {
        // Out of memory for a copy: the text is lost for the clients that remain.
    }
    return kvpt_ret(fe, __LINE__, true);
}

int KVPMPlugins::getMsg(int client, const char** text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::getMsg", __LINE__);
    if (!text) return kvpt_ret(fe, __LINE__, KVPM_ERR_NULLPTR);
    KVLock guard(clients_lock.get());
    KVPMHook* hook = find(client);
    if (!hook) return kvpt_ret(fe, __LINE__, KVPM_ERR_NOCLIENT);
    if (hook->mode != KVPM_CLIENT_POLL) return kvpt_ret(fe, __LINE__, KVPM_ERR_MODE);
    if (!hook->takeOldest()) return kvpt_ret(fe, __LINE__, KVPM_NOMSG);
    *text = hook->last.c_str();
    return kvpt_ret(fe, __LINE__, KVPM_OK);
}
