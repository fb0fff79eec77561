// Registrations with servers; ids count from 1 for each run of the core.
// The far side acknowledges after a while unless told otherwise.
// Every method runs under the core's lock.
#ifndef KVPH_REGISTRY_H
#define KVPH_REGISTRY_H

#include "kvph_host.h"
#include "kvph_settings.h"

#include <map>
#include <string>

class KVPHRegistry {
public:
    KVPHRegistry(KVPHHost& host, const KVPHSettings& settings) : host_(host), settings_(settings) {}

    void reset();
    // The password is not kept: the stand-in authenticates nothing.
    int add(const std::string& login, const std::string& host, int use_regsvr);
    int remove(int id);
    int reply(int id, int code, int msgcount, const std::string& address);

private:
    struct Registration {
        std::string login;
        std::string host;
        int use_regsvr = 0;
    };

    void reply_later(int id);

    KVPHHost& host_;
    const KVPHSettings& settings_;
    std::map<int, Registration> registrations_;
    int next_id_ = 1;
};

#endif
