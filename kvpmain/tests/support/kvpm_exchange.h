// One request of a polling hook client and everything the controller sends back for it.
#ifndef KVPM_EXCHANGE_H
#define KVPM_EXCHANGE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Sends the request and then 388, whose answer 2434 follows every earlier request of
// this client: returns what came in between, and the 2434 text in *levels.
template <class Send, class Get>
std::vector<std::string> kvpm_exchange(Send send, Get get, int client, const std::string& request,
                                       unsigned wait_ms, std::string* levels = nullptr) {
    std::vector<std::string> got;
    EXPECT_EQ(0, send(client, request.c_str()));
    EXPECT_EQ(0, send(client, "388"));
    for (;;) {
        const char* text = NULL;
        if (get(client, wait_ms, &text) != 0 || !text) {
            ADD_FAILURE() << "no answer after " << request;
            return got;
        }
        if (std::string(text).compare(0, 5, "2434,") == 0) {
            if (levels) *levels = text;
            return got;
        }
        got.push_back(text);
    }
}

#endif
