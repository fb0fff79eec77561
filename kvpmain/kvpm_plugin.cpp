/*
 * Carries texts between the hook clients and the controller. putMsg queues an incoming request and
 * sets the wake event, and the worker thread in run() hands it to the core's processor. Outgoing
 * texts bypass that thread: sendMsg, in its caller's thread, calls the callbacks or fills the
 * queue that getMsg empties. clients_lock guards the client list, the client records and the
 * request queue.
 */
#include "kvpm_plugin.h"

#include "kvlock.h"
#include "kvpm_core.h"
#include "kvpm_trace.h"

#include <algorithm>

KVPT_MODULE(s_trace, "KVPMPLUG");

namespace {

const DWORD IDLE_WAIT_MS = 500;

int handle_of(const KVPMHook* hook) { return static_cast<int>(reinterpret_cast<intptr_t>(hook)); }

}  // namespace

KVPMPlugins::KVPMPlugins(KVPMCore* core)
    : core(core), wake(CreateEventA(NULL, TRUE, FALSE, NULL)), wait_ms(IDLE_WAIT_MS) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::KVPMPlugins", __LINE__);
    // Started in the body because by now the members that run() uses are built and the virtual
    // call reaches this class's run().
    if (start()) resume();
    fe.exitln(__LINE__);
}

KVPMPlugins::~KVPMPlugins() {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::~KVPMPlugins", __LINE__);
    // The event is set before stop() raises the request, so the thread may wake, reset it and wait
    // once more; 1 ms keeps that extra wait short.
    wait_ms = 1;
    if (wake.get()) SetEvent(wake.get());
    // The thread must end here, as run() uses members that are gone when the base destructor runs.
    stop();
    fe.exitln(__LINE__);
}

void KVPMPlugins::run() {
    while (!stopRequested()) {
        processMsgs();
        if (wake.get()) {
            WaitForSingleObject(wake.get(), wait_ms);
            // A request put between the wait and this reset loses its signal but is already
            // queued, and the next pass drains the queue before it waits.
            ResetEvent(wake.get());
        } else {
            Sleep(wait_ms);
        }
    }
}

void KVPMPlugins::processMsgs() {
    std::vector<std::unique_ptr<KVPMMessage>> batch;
    {
        KVLock guard(clients_lock.get());
        // Only the swap needs the lock, so putMsg is not held up while messages are processed. The
        // batch frees them on return.
        batch.swap(incoming);
    }
    for (auto& msg : batch) {
        if (core->proc) core->proc->processMsg(msg.get());
    }
}

KVPMHook* KVPMPlugins::find(int client) {
    for (auto& hook : clients)
        if (handle_of(hook.get()) == client) return hook.get();
    return NULL;
}

KVPMHook* KVPMPlugins::addClient(int mode) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::addClient", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "mode=%d", mode);
    KVLock guard(clients_lock.get());
    try {
        std::unique_ptr<KVPMHook> hook(new KVPMHook);
        hook->mode = mode;
        clients.push_back(std::move(hook));
    } catch (const std::bad_alloc&) {
        return kvpm_ret(fe, __LINE__, static_cast<KVPMHook*>(NULL));
    }
    // The vector holds pointers, so its growth moves no record and handles given out earlier stay
    // valid.
    return kvpm_ret(fe, __LINE__, clients.back().get());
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
    int r = callbackClient(client, &hook);
    if (r != KVPM_OK) return kvpm_ret(fe, __LINE__, r);
    auto& cbs = hook->callbacks;
    // Removing first keeps a callback single and moves a repeated one to the end: with a, b
    // stored, adding a gives b, a.
    cbs.erase(std::remove(cbs.begin(), cbs.end(), fn), cbs.end());
    cbs.push_back(fn);
    return kvpm_ret(fe, __LINE__, KVPM_OK);
}

int KVPMPlugins::releaseHook(int client, kvpm_hook fn) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::releaseHook", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; fn=%p", client, reinterpret_cast<void*>(fn));
    KVLock guard(clients_lock.get());
    KVPMHook* hook;
    int r = callbackClient(client, &hook);
    if (r != KVPM_OK) return kvpm_ret(fe, __LINE__, r);
    auto& cbs = hook->callbacks;
    cbs.erase(std::remove(cbs.begin(), cbs.end(), fn), cbs.end());
    return kvpm_ret(fe, __LINE__, KVPM_OK);
}

bool KVPMPlugins::putMsg(KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::putMsg", __LINE__);
    {
        KVLock guard(clients_lock.get());
        try {
            // The queue owns the message only once its slot exists; if growth fails, the caller
            // still owns it.
            incoming.emplace_back(msg);
        } catch (const std::bad_alloc&) {
            return kvpm_ret(fe, __LINE__, false);
        }
    }
    if (wake.get()) SetEvent(wake.get());
    return kvpm_ret(fe, __LINE__, true);
}

bool KVPMPlugins::sendMsg(int client, int code, const std::string& text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::sendMsg", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "client=%d ; code=%d", client, code);
    KVLock guard(clients_lock.get());
    for (auto& hook : clients) {
        // A handle that matches no client is no error: the loop skips every record and the result
        // is still true.
        if (client != 0 && client != handle_of(hook.get())) continue;
        if (hook->mode == KVPM_CLIENT_POLL) {
            hook->pending.push_back(text);
            continue;
        }
        // A copy: a callback may add or release callbacks of its own client.
        const std::vector<kvpm_hook> callbacks = hook->callbacks;
        for (kvpm_hook cb : callbacks) {
            try {
                cb(text.c_str());
            } catch (...) {
                // A client's fault must not stop delivery to the others.
            }
        }
    }
    return kvpm_ret(fe, __LINE__, true);
}

int KVPMPlugins::getMsg(int client, const char** text) {
    KVTraceFuncEntry fe(&s_trace, "KVPMPlugins::getMsg", __LINE__);
    if (!text) return kvpm_ret(fe, __LINE__, KVPM_ERR_NULLPTR);
    KVLock guard(clients_lock.get());
    KVPMHook* hook = find(client);
    if (!hook) return kvpm_ret(fe, __LINE__, KVPM_ERR_NOCLIENT);
    if (hook->mode != KVPM_CLIENT_POLL) return kvpm_ret(fe, __LINE__, KVPM_ERR_MODE);
    if (hook->pending.empty()) return kvpm_ret(fe, __LINE__, KVPM_NOMSG);
    // The copy keeps the returned pointer valid after the pop, until this client's next successful
    // getMsg overwrites it.
    hook->last = hook->pending.front();
    hook->pending.pop_front();
    *text = hook->last.c_str();
    return kvpm_ret(fe, __LINE__, KVPM_OK);
}
