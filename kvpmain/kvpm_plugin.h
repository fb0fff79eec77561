// Hook clients and the queue of incoming requests with its thread.
#ifndef KVPM_PLUGIN_H
#define KVPM_PLUGIN_H

#include "kvhandle.h"
#include "kvpm_proc.h"
#include "kvpm_thread.h"
#include "kvpmlib.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

// One hook client; its address is the client handle of the exports.
struct KVPMHook {
    std::deque<std::string> pending;    // texts waiting for a polling client
    std::vector<kvpm_hook> callbacks;   // of a callback client, each once
    std::string last;                   // the text the last kvpm_get_msg handed out
    int mode = KVPM_CLIENT_POLL;
};

class KVPMPlugins : public KVPMThread {
public:
    // Starts the thread that hands incoming requests to the message processor.
    explicit KVPMPlugins(KVPMCore* core);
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
    KVPMHook* find(int client);
    int callbackClient(int client, KVPMHook** hook);

    std::vector<std::unique_ptr<KVPMHook>> clients;
    std::vector<std::unique_ptr<KVPMMessage>> incoming;
    KVPMCore* core;
    KVHandle wake;
    volatile DWORD wait_ms;
    KVCriticalSection clients_lock;
};

#endif
