// Recordings: the WAV files in the recordings folder and the name rules.
#include "kvph_test_support.h"

#include "kvtest_support.h"

#include <cstdint>
#include <cstring>

using namespace kvphtest;

namespace {

// Assembles a little-endian number from its highest byte down: bytes 24 08 00 00 (hex) give
// 0x0824, or 2084. The caller must make sure that at + 3 lies inside the data.
uint32_t u32_at(const std::string& data, size_t at) {
    uint32_t v = 0;
    // Without the cast, a byte of 0x80 or more would be sign-extended where char is signed and
    // overwrite the higher bits.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[at + i]);
    return v;
}

// A PCM WAV whose chunk sizes agree with the file's length.
void expect_valid_wav(const std::string& path) {
    const std::string data = kvtest::read_file(path);
    // The checks below read up to byte 43, so a shorter file ends the helper here. Only the helper
    // returns; the calling test continues.
    ASSERT_GE(data.size(), 44u) << path;
    EXPECT_EQ("RIFF", data.substr(0, 4));
    // The RIFF size leaves out its own 8-byte head, the data size the whole 44-byte header. A file
    // without samples therefore holds 36 and 0.
    EXPECT_EQ(data.size() - 8, u32_at(data, 4));
    EXPECT_EQ("WAVEfmt ", data.substr(8, 8));
    EXPECT_EQ(16u, u32_at(data, 16));
    EXPECT_EQ("data", data.substr(36, 4));
    EXPECT_EQ(data.size() - 44, u32_at(data, 40));
}

class KvphRecording : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The folder is set after the base has started the core, because a restart drops it, as
        // NoFolderNoRecording shows.
        ASSERT_EQ(0, KVPH(kvph_set_rec_dir)(dir_.path().c_str()));
    }
    // The buffer works both ways: it carries the proposed name in and the name actually used out.
    // The name is copied back even when the start fails.
    int start(int line, const char* proposed, std::string* name) {
        char buffer[260] = "";
        // The array starts zeroed and the last byte is never written, so a long proposal stays
        // terminated.
        std::strncpy(buffer, proposed, sizeof buffer - 1);
        const int r = KVPH(kvph_start_call_rec)(line, buffer, sizeof buffer);
        *name = buffer;
        return r;
    }
    // Being a member, it is destroyed only after TearDown has shut the core down.
    kvtest::TempDir dir_;
};

TEST_F(KvphRecording, StartStopWritesValidWav) {
    const int line = answered_call();
    std::string name;
    ASSERT_EQ(0, start(line, "To A B [123] (05.03.2007)", &name));
    EXPECT_EQ("To A B [123] (05.03.2007).wav", name);
    EXPECT_EQ(KVPH_REC_RUNNING, KVPH(kvph_call_rec_state)(line));
    // Checked while the recording still runs: the header's sizes must agree with the file from the
    // start, not just after the stop.
    expect_valid_wav(dir_.file(name));
    // Gives the recording time to cover some samples; a file of exactly 44 bytes would be a bare
    // header.
    Sleep(30);
    ASSERT_EQ(0, KVPH(kvph_stop_call_rec)(line));
    EXPECT_EQ(KVPH_REC_STOPPED, KVPH(kvph_call_rec_state)(line));
    expect_valid_wav(dir_.file(name));
    EXPECT_GT(kvtest::read_file(dir_.file(name)).size(), 44u) << "the stretch left samples";
}

TEST_F(KvphRecording, EmptyNameContinuesTheExistingRecording) {
    const int line = answered_call();
    std::string name;
    ASSERT_EQ(0, start(line, "first", &name));
    KVPH(kvph_stop_call_rec)(line);
    std::string again;
    // An empty proposal resumes the line's earlier recording and returns its name, instead of
    // making up a new file.
    ASSERT_EQ(0, start(line, "", &again));
    EXPECT_EQ(name, again);
    EXPECT_EQ(KVPH_REC_RUNNING, KVPH(kvph_call_rec_state)(line));
}

TEST_F(KvphRecording, EmptyNameWithoutRecordingFails) {
    const int line = answered_call();
    std::string name;
    EXPECT_EQ(-1, start(line, "", &name));
    EXPECT_EQ(KVPH_REC_NONE, KVPH(kvph_call_rec_state)(line));
}

TEST_F(KvphRecording, NameStaysInsideTheFolder) {
    const int line = answered_call();
    std::string name;
    ASSERT_EQ(0, start(line, "..\\up/a:b?.wav", &name));
    EXPECT_EQ(".._up_a_b_.wav", name);
    EXPECT_TRUE(kvtest::file_exists(dir_.file(name)));
}

TEST_F(KvphRecording, SameNameTwiceGetsTwoFiles) {
    std::string first, second;
    const int a = answered_call();
    ASSERT_EQ(0, start(a, "same", &first));
    const int b = answered_call();
    // The first recording is still running, so reusing its file would mix two calls. The caller
    // learns the changed name only from the buffer.
    ASSERT_EQ(0, start(b, "same", &second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(kvtest::file_exists(dir_.file(second)));
}

TEST_F(KvphRecording, SmallBufferFails) {
    const int line = answered_call();
    // Filled exactly by five letters and the terminator; with the extension, ten bytes would be
    // needed.
    char buffer[6] = "abcde";
    EXPECT_EQ(-1, KVPH(kvph_start_call_rec)(line, buffer, sizeof buffer)) << "abcde.wav does not fit";
    EXPECT_EQ(-1, KVPH(kvph_start_call_rec)(line, nullptr, 260));
}

TEST_F(KvphRecording, EndOfCallFinishesTheRecording) {
    const int line = answered_call();
    std::string name;
    ASSERT_EQ(0, start(line, "ending", &name));
    KVPH(kvph_dump_one_call)(line);
    // The ended line answers -1, whereas a live line without a recording answers KVPH_REC_NONE.
    // The file must be complete without an explicit stop.
    EXPECT_EQ(-1, KVPH(kvph_call_rec_state)(line));
    expect_valid_wav(dir_.file(name));
}

TEST_F(KvphRecording, ConferenceRecordingLivesWithTheConference) {
    char buffer[260] = "Conf (05.03.2007)";
    EXPECT_EQ(-1, KVPH(kvph_start_conf_rec)(buffer, sizeof buffer)) << "no conference";
    const int line = answered_call();
    ASSERT_EQ(0, KVPH(kvph_add_to_conf)(line));
    ASSERT_EQ(0, KVPH(kvph_start_conf_rec)(buffer, sizeof buffer));
    EXPECT_STREQ("Conf (05.03.2007).wav", buffer);
    EXPECT_EQ(KVPH_REC_RUNNING, KVPH(kvph_conf_rec_state)());
    // Removing the only member ends the conference, and that alone must finish its recording.
    ASSERT_EQ(0, KVPH(kvph_remove_from_conf)(line));
    EXPECT_EQ(KVPH_REC_NONE, KVPH(kvph_conf_rec_state)());
    expect_valid_wav(dir_.file(buffer));
}

TEST_F(KvphRecording, NoFolderNoRecording) {
    // A restart is the way to get a core without a folder, since the fixture has already set one.
    // The processing thread has to be started again too, as answered_call waits for events.
    KVPH(kvph_shutdown)();
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    ASSERT_EQ(0, KVPH(kvph_start_processing_thread)());
    const int line = answered_call();
    std::string name;
    EXPECT_EQ(-1, start(line, "x", &name));
}

}  // namespace
