// Test fixture: the controller over the real store and a copy of the default data set,
// driven by a polling hook client that sends requests and collects what comes back.
#ifndef KVPM_PROC_CLIENT_H
#define KVPM_PROC_CLIENT_H

#include "kvp_program_copy.h"
#include "kvpm_client_fixture.h"
#include "kvpm_exchange.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kvpmproc {

const char* const PH = "<?xml version[] = \"1.0\"?>";
const unsigned WAIT_MS = 5000;

using kvtest::begins_with;

}  // namespace kvpmproc

class ProcClient : public Controller {
protected:
    // Starts the controller with this trace level over the copied data set.
    void start(const std::string& trace_level) {
        ASSERT_TRUE(kvtest::copy_data_set(dir.path()));
        prepare_data();
        load(trace_level + ">" + trace_file());
        start_over_data();
    }
    // Changes to the copied data set before the controller starts.
    virtual void prepare_data() {}
    void TearDown() override {
        finish();
        Controller::TearDown();
    }

    // Everything the client receives after the request, up to the answer to 388,
    // which follows every earlier request of this client.
    std::vector<std::string> exchange(const std::string& request) {
        std::vector<std::string> got =
            kvpm_exchange(api.kvpm_send_msg, api.kvpm_get_msg, client, request, kvpmproc::WAIT_MS, &levels);
        if (skip_registration)
            got.erase(std::remove_if(got.begin(), got.end(), from_registration), got.end());
        return got;
    }
    // The phone core's registration pass at start-up announces the accounts on the
    // worker thread, at any moment: those messages are not answers to a request.
    static bool from_registration(const std::string& text) {
        return kvpmproc::begins_with(text, "2113,voip.accounts.") ||
               kvpmproc::begins_with(text, "2113,settings.core.account,");
    }
    // The messages of one code among them.
    static std::vector<std::string> of_code(const std::vector<std::string>& got, int code) {
        std::vector<std::string> found;
        for (const std::string& text : got)
            if (kvpmproc::begins_with(text, std::to_string(code) + ",")) found.push_back(text);
        return found;
    }
    std::vector<std::string> trace() {
        finish();
        return read_lines(trace_file());
    }
    std::vector<std::string> log() {
        finish();
        return read_lines(dir.file("kvphone.log"));
    }

    bool skip_registration = false;  // leave the registration pass's changes out
    std::string levels;              // the last answer to 388
};

#endif
