// Message text in both directions, the routing rule and the parameter-count check.
#include "kvpm_proc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Calls KVPMProc's functions directly, with no controller running. Parsing turns a text into a
// code and parameters, and formatting does the reverse, so the two are tested alone and as a round
// trip. Routing is tested with two recording receivers that keep what they are handed, which shows
// who was addressed and with what. Records come from make, and params_of copies their parameters
// into a vector for comparison.
std::vector<std::string> params_of(const KVPMMessage& msg) {
    return std::vector<std::string>(msg.params.begin(), msg.params.end());
}

KVPMMessage make(uint32_t type, uint32_t sender, uint32_t code, std::vector<std::string> params) {
    KVPMMessage msg;
    msg.type = type;
    msg.sender = sender;
    msg.code = code;
    for (const auto& p : params) msg.params.push_back(p);
    return msg;
}

// It has commas in an attribute and in an element's text, so splitting inside the XML would show
// at once.
const char XML[] = "<?xml version=\"1.0\"?><xObjEnt oid=\"a\" v=\"1,2\"><b>x,y</b></xObjEnt>";

// code and params are compared only where parses is true.
struct ParseCase {
    const char* name;
    std::string text;
    bool parses;
    uint32_t code;
    std::vector<std::string> params;
};

// The code is read as a leading number: "12abc,x" gives 12, while "abc" and "0,x" give no message,
// as 0 is not accepted. Once XML begins, commas no longer split, and text directly before it in
// the same parameter is lost.
TEST(MessageText, ParseTable) {
    const ParseCase cases[] = {
        {"code alone", "5", true, 5, {}},
        {"one empty parameter", "5,", true, 5, {""}},
        {"empty then a", "5,,a", true, 5, {"", "a"}},
        {"text before the XML is dropped", std::string("3,abc") + XML, true, 3, {XML}},
        {"XML with commas is one parameter", std::string("64,tag,") + XML, true, 64, {"tag", XML}},
        {"a lone < is a character", "7,a<b", true, 7, {"a<b"}},
        {"code 0", "0,x", false, 0, {}},
        {"no number", "abc", false, 0, {}},
        {"XML only", XML, false, 0, {}},
        {"digits then letters", "12abc,x", true, 12, {"x"}},
        {"leading blanks", "  12,x", true, 12, {"x"}},
        {"blank then digits and letters", " 12abc,x", true, 12, {"x"}},
        {"XML in the code drops the code", "5<?x", false, 0, {}},
        {"negative code", "-3,x", true, static_cast<uint32_t>(-3), {"x"}},
        {"empty text", "", false, 0, {}},
    };
    for (const auto& c : cases) {
        // The caller owns the parsed message; unique_ptr frees it, and null means the text was
        // refused.
        std::unique_ptr<KVPMMessage> msg(KVPMProc::parseMsg(c.text.c_str()));
        ASSERT_EQ(c.parses, msg != nullptr) << c.name;
        if (!msg) continue;
        EXPECT_EQ(c.code, msg->code) << c.name;
        EXPECT_EQ(c.params, params_of(*msg)) << c.name;
        // The text carries only code and parameters, so type and sender stay 0 after parsing.
        EXPECT_EQ(0u, msg->type) << c.name;
        EXPECT_EQ(0u, msg->sender) << c.name;
    }
    EXPECT_EQ(nullptr, KVPMProc::parseMsg(nullptr));
}

// The XML stands last in its record, which lets its commas survive the round trip, and the empty
// parameter before it must come back as well.
TEST(MessageText, FormatThenParseGivesTheSameRecord) {
    const KVPMMessage cases[] = {
        make(0, 0, 2177, {"calls.active.65541", "4"}),
        make(0, 0, 2048, {}),
        make(0, 0, 2112, {"0", "tag", "", XML}),
        make(0, 0, static_cast<uint32_t>(-3), {"x"}),
    };
    for (const auto& c : cases) {
        const std::string text = KVPMProc::formatMsg(&c);
        std::unique_ptr<KVPMMessage> back(KVPMProc::parseMsg(text.c_str()));
        ASSERT_NE(nullptr, back) << text;
        EXPECT_EQ(c.code, back->code) << text;
        EXPECT_EQ(params_of(c), params_of(*back)) << text;
    }
    const KVPMMessage state = make(0, 0, 2177, {"calls.active.65541", "4"});
    EXPECT_EQ("2177,calls.active.65541,4", KVPMProc::formatMsg(&state));
    // The code is written as a signed number: the stored 4294967293 comes out as -3.
    EXPECT_EQ("-3,x", KVPMProc::formatMsg(&cases[3]));
    EXPECT_EQ("", KVPMProc::formatMsg(nullptr));
    // A comma inside a parameter that is not the last XML one splits it.
    const KVPMMessage split = make(0, 0, 9, {"a,b", "c"});
    std::unique_ptr<KVPMMessage> back(KVPMProc::parseMsg(KVPMProc::formatMsg(&split).c_str()));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), params_of(*back));
}

// The equality operator lets whole delivery lists be compared in one expectation.
struct Delivery {
    unsigned to;
    unsigned code;
    std::string text;
    bool operator==(const Delivery& o) const { return to == o.to && code == o.code && text == o.text; }
};

struct RecordingDialogs {
    std::vector<Delivery> got;
    void addOutMsg(unsigned sender, unsigned code, const std::string& text) {
        got.push_back({sender, code, text});
    }
};

struct RecordingHooks {
    std::vector<Delivery> got;
    bool sendMsg(int client, int code, const std::string& text) {
        got.push_back({static_cast<unsigned>(client), static_cast<unsigned>(code), text});
        return true;
    }
};

// The type chooses between dialogs, hooks or both, and the sender then serves as the address: 0
// for all of that kind, otherwise a single receiver. Type KVPM_MT_ALL combined with a sender
// matches no target.
TEST(MessageRouting, TypeAndSenderSelectTheTargets) {
    const unsigned DLG = 7, CLIENT = 0x123450;
    struct Case {
        const char* name;
        uint32_t type, sender;
        bool dialogs, hooks;
    } cases[] = {
        {"everybody", KVPM_MT_ALL, 0, true, true},
        {"type 0 with a sender reaches nobody", KVPM_MT_ALL, DLG, false, false},
        {"all dialogs", KVPM_MT_DIALOG, 0, true, false},
        {"one dialog", KVPM_MT_DIALOG, DLG, true, false},
        {"all hook clients", KVPM_MT_HOOK, 0, false, true},
        {"one hook client", KVPM_MT_HOOK, CLIENT, false, true},
    };
    for (const auto& c : cases) {
        RecordingDialogs dialogs;
        RecordingHooks hooks;
        const KVPMMessage msg = make(c.type, c.sender, 2113, {"a.b", "2"});
        KVPMProc::route(msg, "2113,a.b,2", &dialogs, &hooks);
        // Where a receiver is chosen it gets exactly one delivery, with sender, code and text
        // unchanged.
        const std::vector<Delivery> one = {{c.sender, 2113, "2113,a.b,2"}};
        EXPECT_EQ(c.dialogs ? one : std::vector<Delivery>(), dialogs.got) << c.name;
        EXPECT_EQ(c.hooks ? one : std::vector<Delivery>(), hooks.got) << c.name;
        // A missing part is passed over.
        KVPMProc::route(msg, "x", static_cast<RecordingDialogs*>(nullptr), &hooks);
        KVPMProc::route(msg, "x", &dialogs, static_cast<RecordingHooks*>(nullptr));
    }
}

// The message has three parameters, and the empty one counts. Expecting 4 therefore fails, while
// expecting 2 or 0 passes.
TEST(ParameterCount, FewerDropEqualAndMorePass) {
    const KVPMMessage msg = make(KVPM_MT_HOOK, 1, KVPM_MSG_MAKE_CALL, {"reason", "", "555"});
    struct Case {
        int expected;
        bool passes;
    } cases[] = {{4, false}, {KVPM_PC_MAKE_CALL, true}, {2, true}, {0, true}};
    for (const auto& c : cases) EXPECT_EQ(c.passes, KVPMProc::check_pcount(&msg, c.expected)) << c.expected;
    // A null message fails even when no parameters are expected.
    EXPECT_FALSE(KVPMProc::check_pcount(nullptr, 0));
}

}  // namespace
