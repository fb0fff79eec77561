// Hook clients, and the queue of incoming requests with the thread that hands them
// to the message processor.
#ifndef KVPM_PLUGIN_H
#define KVPM_PLUGIN_H

#include "kvhandle.h"
#include "kvpm_msg.h"
#include "kvpm_proc.h"
#include "kvpm_thread.h"
#include "kvpmlib.h"
#include "kvvector.h"

#include <string>

// One hook client; its address is the client handle of the exports.
struct KVPMHook {
    // Texts waiting for a polling client, oldest first from index `next` on.
    KVVector<std::string> pending;
    uint32_t next = 0;
    KVVector<kvpm_hook> callbacks;  // of a callback client, each once
    std::string last;               // the text the last kvpm_get_msg handed out
    int mode = KVPM_CLIENT_POLL;

    void queue(const std::string& text) { pending.push_back(text); }
    // Moves the oldest pending text into `last`; false when there is none.
    bool takeOldest();
};

class KVPMPlugins : public KVPMThread {
public:
    // Starts the thread that hands incoming requests to `handler`.
    explicit KVPMPlugins(KVPMMsgHandler* handler);
    void run() override;
    ~KVPMPlugins() override;

    KVPMHook* addClient(int mode);
    bool hasClient(int client);
    int addHook(int client, kvpm_hook fn);
    int releaseHook(int client, kvpm_hook fn);
    // Takes ownership of the message when it returns true.
    bool putMsg(KVPMMessage* msg);
    // Delivers one outgoing text to `client`, or to every client for 0.
    bool sendMsg(int client, int code, const std::string& text);
    int getMsg(int client, const char** text);

private:
    void processMsgs();
    void waitForWork();
    KVPMHook* find(int client);
    int callbackClient(int client, KVPMHook** hook);
    static void deliver(KVPMHook* hook, const std::string& text);

    KVVector<KVPMHook*> clients;  // owned, in creation order
    KVPMMsgList incoming;
    KVPMMsgHandler* handler;
    KVHandle wake;  // manual reset; set while requests may be waiting
    volatile DWORD wait_ms;
    // Guards the client list, every client's fields and the incoming queue.
    KVCriticalSection clients_lock;
};

#endif
