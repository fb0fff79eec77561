// The library's surface: every name its clients look up, and the event record
// as the bytes the controller reads.
#include "kvph_test_support.h"

#include <cstring>

using namespace kvphtest;

namespace {

// Names are matched against the export table as exact text, case included. A function added to the
// library needs its name here and a higher count in the test below.
const char* const kCoreFunctions[] = {
    "kvph_initialize", "kvph_enc_initialize", "kvph_start_processing_thread", "kvph_change_port",
    "kvph_set_silence_threshold", "kvph_set_filters", "kvph_set_rec_dir", "kvph_dump_all_calls",
    "kvph_shutdown", "kvph_millisleep", "kvph_register", "kvph_unregister", "kvph_audio_devices_get",
    "kvph_audio_devices_set", "kvph_input_level_set", "kvph_output_level_set", "kvph_set_formats",
    "kvph_set_callerid", "kvph_enc_get_methods", "kvph_enc_set_methods", "kvph_enc_set_mode",
    "kvph_enc_get_mode", "kvph_call", "kvph_answer_call", "kvph_reject_call_number",
    "kvph_dump_one_call", "kvph_select_call", "kvph_selected_call", "kvph_send_dtmf", "kvph_quelch",
    "kvph_add_to_conf", "kvph_remove_from_conf", "kvph_is_conf_call", "kvph_conf_exists",
    "kvph_call_rec_state", "kvph_conf_rec_state", "kvph_start_call_rec", "kvph_start_conf_rec",
    "kvph_stop_call_rec", "kvph_stop_conf_rec", "kvph_get_audio_mode", "kvph_set_audio_mode",
};

// Names that script the far side and inspect the core. Their number is not pinned, so an entry
// lost from this table would go unnoticed, unlike one lost from kCoreFunctions.
const char* const kControlFunctions[] = {
    "kvphx_reset", "kvphx_set", "kvphx_incoming", "kvphx_remote_answer", "kvphx_remote_busy",
    "kvphx_remote_reject", "kvphx_remote_hangup", "kvphx_reg_reply", "kvphx_text", "kvphx_levels",
    "kvphx_enc_state", "kvphx_enc_offer", "kvphx_raw_event", "kvphx_force", "kvphx_journal_count",
    "kvphx_journal_entry", "kvphx_journal_clear", "kvphx_command",
};

TEST(KvphExports, AllCoreFunctionsResolveByPlainName) {
    ASSERT_NE(nullptr, core_module());
    // Guards the table itself: a dropped entry would otherwise just mean one lookup less and still
    // pass.
    EXPECT_EQ(42u, sizeof kCoreFunctions / sizeof kCoreFunctions[0]);
    for (const char* name : kCoreFunctions)
        EXPECT_NE(nullptr, GetProcAddress(core_module(), name)) << name;
}

TEST(KvphExports, ControlFunctionsResolveByPlainName) {
    ASSERT_NE(nullptr, core_module());
    for (const char* name : kControlFunctions)
        EXPECT_NE(nullptr, GetProcAddress(core_module(), name)) << name;
}

// A stdcall function is normally decorated with the byte size of its arguments, such as @4 for one
// pointer or @16 for four 32-bit arguments. GetProcAddress compares exact text, so a client asking
// for the plain name depends on the undecorated spelling being the exported one.
TEST(KvphExports, NoDecoratedNames) {
    ASSERT_NE(nullptr, core_module());
    EXPECT_EQ(nullptr, GetProcAddress(core_module(), "kvph_call@4"));
    EXPECT_EQ(nullptr, GetProcAddress(core_module(), "_kvph_initialize@16"));
}

TEST(KvphExports, RecordSize) {
    // 1300 is the 8 bytes before the payload plus the largest payload checked below, the call
    // state: 12 bytes and then five 256-byte texts, 8 + 12 + 1280.
    EXPECT_EQ(1300u, sizeof(kvph_event));
    // The size includes a pointer, so 12 holds only where pointers take four bytes.
    EXPECT_EQ(12u, sizeof(kvph_audio_device));
}

// Reads the record the way the controller does: raw bytes at fixed offsets.
int int_at(const kvph_event& e, size_t at) {
    // Copying the bytes avoids an access through a wrongly typed or misaligned pointer.
    int v;
    std::memcpy(&v, reinterpret_cast<const char*>(&e) + at, sizeof v);
    return v;
}

double double_at(const kvph_event& e, size_t at) {
    double v;
    std::memcpy(&v, reinterpret_cast<const char*>(&e) + at, sizeof v);
    return v;
}

// Reads up to the first zero byte, so a text without a terminator would run on into the field
// behind it.
std::string text_at(const kvph_event& e, size_t at) {
    return reinterpret_cast<const char*>(&e) + at;
}

class KvphRecordBytes : public CoreTest {
protected:
    // Fetches the earliest event of a type, waiting because the core delivers from its own thread.
    // After a timeout the test is marked failed but goes on with a zeroed record, so the byte
    // checks have something to read.
    kvph_event first_of(int type) {
        EXPECT_TRUE(EventLog::wait_for([type](const std::vector<kvph_event>& ev) {
            return !of_type(ev, type).empty();
        }));
        // The log is read again because wait_for returns only a bool. Nothing empties the log
        // during a test, so the event that ended the wait is still there.
        auto found = of_type(EventLog::events(), type);
        return found.empty() ? kvph_event() : found.front();
    }
};

TEST_F(KvphRecordBytes, TextPayload) {
    ASSERT_EQ(0, KVPH(kvphx_text)(KVPH_TEXT_FAILURE, 3, "Timed out"));
    const kvph_event e = first_of(KVPH_EVENT_TEXT);
    // The search used the header's constant; the literal pins its number. A renumbered constant
    // would still be found by first_of but fail here.
    EXPECT_EQ(1, int_at(e, 4));
    EXPECT_EQ(7, int_at(e, 8));
    EXPECT_EQ(3, int_at(e, 12));
    EXPECT_EQ("Timed out", text_at(e, 16));
}

TEST_F(KvphRecordBytes, LevelsPayload) {
    ASSERT_EQ(0, KVPH(kvphx_levels)(-20.0, -35.25));
    const kvph_event e = first_of(KVPH_EVENT_LEVELS);
    EXPECT_EQ(2, int_at(e, 4));
    // -20.0 and -35.25 are exact in binary, so comparing for equality is sound.
    EXPECT_EQ(-20.0, double_at(e, 8));
    EXPECT_EQ(-35.25, double_at(e, 16));
}

TEST_F(KvphRecordBytes, CallStatePayload) {
    // Must come before the incoming call, whose event carries this number as its fourth text.
    KVPH(kvph_set_callerid)("Ann", "200");
    const int line = KVPH(kvphx_incoming)("555", "Bob", "10.0.0.9");
    ASSERT_GE(line, 0);
    const kvph_event e = first_of(KVPH_EVENT_STATE);
    EXPECT_EQ(3, int_at(e, 4));
    EXPECT_EQ(line, int_at(e, 8));
    EXPECT_EQ(KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING, int_at(e, 12));
    // Offsets are written as payload start plus position in the payload. The texts stand 256 bytes
    // apart: 12, 268, 524, 780, 1036.
    EXPECT_EQ("555", text_at(e, 8 + 12));
    EXPECT_EQ("Bob", text_at(e, 8 + 268));
    EXPECT_EQ("10.0.0.9", text_at(e, 8 + 524));
    EXPECT_EQ("200", text_at(e, 8 + 780));
    EXPECT_FALSE(text_at(e, 8 + 1036).empty());
}

TEST_F(KvphRecordBytes, RegistrationReplyPayload) {
    ASSERT_EQ(0, KVPH(kvphx_reg_reply)(5, KVPH_REG_ACK, 3, "192.0.2.1:4569"));
    const kvph_event e = first_of(KVPH_EVENT_REGREPLY);
    EXPECT_EQ(7, int_at(e, 4));
    EXPECT_EQ(5, int_at(e, 8));
    // The acknowledgement's number as the controller sees it, not the header's name for it.
    EXPECT_EQ(18, int_at(e, 12));
    EXPECT_EQ(3, int_at(e, 16));
    EXPECT_EQ("192.0.2.1:4569", text_at(e, 20));
}

TEST_F(KvphRecordBytes, EncryptionStatePayload) {
    ASSERT_EQ(0, KVPH(kvphx_enc_state)(2, "peer-aes", "own-aes"));
    const kvph_event e = first_of(KVPH_EVENT_ENCSTATE);
    EXPECT_EQ(11, int_at(e, 4));
    EXPECT_EQ(2, int_at(e, 8));
    EXPECT_EQ("peer-aes", text_at(e, 12));
    // The second text follows the four-byte state and the first 256-byte text: 4 + 256 = 260.
    EXPECT_EQ("own-aes", text_at(e, 8 + 260));
}

// Of 300 characters 255 survive, as the 256th byte holds the terminator. Both neighbouring texts
// are filled with x, so a missing terminator would show as a string longer than 255.
TEST_F(KvphRecordBytes, LongTextsAreCutAndTerminated) {
    const std::string longer(300, 'x');
    ASSERT_GE(KVPH(kvphx_incoming)(longer.c_str(), longer.c_str(), ""), 0);
    const kvph_event e = first_of(KVPH_EVENT_STATE);
    EXPECT_EQ(std::string(255, 'x'), text_at(e, 8 + 12));
    EXPECT_EQ(std::string(255, 'x'), text_at(e, 8 + 268));
}

}  // namespace
