// Messages through the exports: store changes become 2113 and arm the auto-save,
// callbacks may send from inside, requests of unknown clients are never processed.
#include "kvpm_client_fixture.h"

namespace {

// Waits up to two seconds for a trace line that holds `text`.
bool trace_shows(const std::string& file, const std::string& text) {
    // The file is read afresh on every try, so a line that another thread writes between two tries
    // is still found.
    for (int i = 0; i < 400; ++i) {
        if (!grep(read_lines(file), text).empty()) return true;
        Sleep(5);
    }
    return false;
}

TEST_F(Controller, StoreChangesReachPollingClientAndArmTheAutoSaveOutsideDialogsAndCalls) {
    reload_with_trace("7");
    init_and_start(KVPM_CLIENT_POLL);
    struct Change {
        int xev;
        const char* oid;
        const char* expected;
        const char* arm_result;  // NULL: the auto-save is not asked
    } changes[] = {
        {7, "calls.active.65541.state", "2113,calls.active.65541.state,2", nullptr},
        {4, "dialogs.2", "2113,dialogs.2,1", nullptr},
        {7, "address.book.3", "2113,address.book.3,2", "Ret=1"},
        {5, "address.book.4", "2113,address.book.4,3", "Ret=0"},  // armed already
    };
    // All four events are raised before the first fetch, so the client's queue has to keep four
    // texts in order. Event 4 is expected as kind 1, event 7 as kind 2 and event 5 as kind 3.
    for (const auto& c : changes) raise(c.xev, c.oid);
    for (const auto& c : changes) {
        const char* text = nullptr;
        ASSERT_EQ(KVPM_OK, api.kvpm_get_msg(client, 0, &text)) << c.expected;
        EXPECT_STREQ(c.expected, text);
    }
    std::vector<std::string> armed;
    // Entry and Exit lines are dropped. "armAutoSave : " has 14 characters, so the text kept
    // begins right behind it, for example "ms=15000".
    for (const auto& line : grep(read_lines(trace_file()), "KVPMCore::armAutoSave : "))
        if (line.find(": Entry") == std::string::npos && line.find(": Exit") == std::string::npos)
            armed.push_back(line.substr(line.find("armAutoSave : ") + 14));
    // Only the two address.book changes leave a pair of lines; the second pair ends in Ret=0
    // because the first change has already armed the save.
    EXPECT_EQ((std::vector<std::string>{"ms=15000", "Ret=1", "ms=15000", "Ret=0"}), armed);
}

std::atomic<int> g_inner_result(100);
kvpm_send_msg_fn g_send = nullptr;
int g_client = 0;
// The callback receives nothing but the text, so the send function and the client handle reach it
// through globals, which must be set before the hook is added. It answers only change messages.
void __stdcall sending_hook(const char* text) {
    if (std::string(text).compare(0, 5, "2113,") == 0) g_inner_result = g_send(g_client, "195,inner");
}

TEST_F(Controller, CallbackMaySendARequestFromInsideTheCallback) {
    reload_with_trace("9");
    ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_CALLBACK, &client));
    g_send = api.kvpm_send_msg;
    g_client = client;
    g_inner_result = 100;
    ASSERT_EQ(KVPM_OK, api.kvpm_add_hook(client, sending_hook, nullptr));
    ASSERT_EQ(KVPM_OK, api.kvpm_start(dir.path().c_str(), "a.xml", nullptr));
    raise(7, "address.book.9");
    // Read straight after raise, so the callback must have run and sent its request by the time
    // raise returns. The processing may come later, hence the waiting search below.
    EXPECT_EQ(KVPM_OK, g_inner_result.load());
    EXPECT_TRUE(trace_shows(trace_file(), "KVPMProc::processMsg : msg=195 ; from_type=2"));
}

TEST_F(Controller, RequestOfAnUnknownClientIsRefusedAndNeverProcessed) {
    reload_with_trace("9");
    init_and_start(KVPM_CLIENT_POLL);
    EXPECT_EQ(KVPM_ERR_NOCLIENT, api.kvpm_send_msg(client + 4, "193,x"));
    EXPECT_EQ(KVPM_OK, api.kvpm_send_msg(client, "194,y"));
    // The valid request is sent second and awaited, so that the check for 193 does not merely look
    // too early.
    ASSERT_TRUE(trace_shows(trace_file(), "KVPMProc::processMsg : msg=194"));
    EXPECT_TRUE(grep(read_lines(trace_file()), "msg=193 ;").empty());
}

}  // namespace
