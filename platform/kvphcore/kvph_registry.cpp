/*
 * Hands out registration ids and, after a delay on the host's timer, posts the reply event the
 * settings ask for; an id removed before then gets no automatic reply.
 */
#include "kvph_registry.h"

#include "kvph_event_build.h"

void KVPHRegistry::reset() {
    registrations_.clear();
    next_id_ = 1;
}

int KVPHRegistry::add(const std::string& login, const std::string& host, int use_regsvr) {
    if (host.empty()) return -1;
    const int id = next_id_++;
    registrations_[id] = Registration{login, host, use_regsvr};
    if (settings_.reg_reply != 0) reply_later(id);
    return id;
}

void KVPHRegistry::reply_later(int id) {
    host_.later(settings_.reg_ms, [this, id] {
        // Looks the id up again when the time is up and reads the code afresh, so a change made
        // meanwhile counts.
        auto it = registrations_.find(id);
        if (it == registrations_.end() || settings_.reg_reply == 0) return;
        const int code = settings_.reg_reply;
        reply(id, code, code == KVPH_REG_ACK ? settings_.msg_count : 0, it->second.host);
    });
}

int KVPHRegistry::remove(int id) {
    return registrations_.erase(id) ? 0 : -1;
}

int KVPHRegistry::reply(int id, int code, int msgcount, const std::string& address) {
    host_.post(kvph_make_regreply_event(id, code, msgcount, address));
    return 0;
}
