// Audio devices, levels, codecs and encryption choices.
#include "kvph_test_support.h"

#include <string>

using namespace kvphtest;

namespace {

using KvphMedia = CoreTest;

TEST_F(KvphMedia, DevicesAreListedAndChosen) {
    kvph_audio_device* devices = nullptr;
    int count = 0, input = -1, output = -1, ring = -1;
    ASSERT_EQ(0, KVPH(kvph_audio_devices_get)(&devices, &count, &input, &output, &ring));
    ASSERT_GT(count, 1);
    bool has_input = false, has_output = false;
    for (int i = 0; i < count; ++i) {
        EXPECT_NE(nullptr, devices[i].name);
        // The flags gather over the whole list, since no single device has to offer both
        // directions.
        has_input |= (devices[i].capabilities & KVPH_DEVCAPS_INPUT) != 0;
        has_output |= (devices[i].capabilities & KVPH_DEVCAPS_OUTPUT) != 0;
    }
    EXPECT_TRUE(has_input && has_output);
    // Devices are chosen by devid, not by their position in the array.
    const int last = devices[count - 1].devid;
    ASSERT_EQ(0, KVPH(kvph_audio_devices_set)(last, last, last));
    ASSERT_EQ(0, KVPH(kvph_audio_devices_get)(&devices, &count, &input, &output, &ring));
    EXPECT_EQ(last, input);
    EXPECT_EQ(last, output);
    EXPECT_EQ(last, ring);
    EXPECT_EQ(-1, KVPH(kvph_audio_devices_set)(99, 0, 0));
    EXPECT_EQ(-1, KVPH(kvph_audio_devices_get)(nullptr, &count, &input, &output, &ring));
}

struct LevelCase {
    double level;
    int result;
};

// Built on CoreTest, so each level is tried on a freshly started core.
class KvphLevels : public CoreTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(KvphLevels, Range) {
    EXPECT_EQ(GetParam().result, KVPH(kvph_input_level_set)(GetParam().level));
    EXPECT_EQ(GetParam().result, KVPH(kvph_output_level_set)(GetParam().level));
}

// Both ends of the range, 0.0 and 1.0, are accepted; values outside are refused with -1, not
// clamped.
INSTANTIATE_TEST_SUITE_P(Levels, KvphLevels, ::testing::Values(
    LevelCase{0.0, 0}, LevelCase{0.8, 0}, LevelCase{1.0, 0}, LevelCase{-0.1, -1}, LevelCase{1.5, -1}));

TEST_F(KvphMedia, Formats) {
    // The first argument is the preferred format, the second a bit mask of allowed ones. The
    // preferred bit must be in the mask unless both are 0.
    EXPECT_EQ(0, KVPH(kvph_set_formats)(KVPH_FORMAT_ULAW, KVPH_FORMAT_ULAW | KVPH_FORMAT_GSM));
    EXPECT_EQ(0, KVPH(kvph_set_formats)(0, 0));
    EXPECT_EQ(-1, KVPH(kvph_set_formats)(KVPH_FORMAT_SPEEX, KVPH_FORMAT_GSM)) << "preferred must be allowed";
}

std::string methods(int slot) {
    // The question mark exposes a call that reports success without writing anything. Passing 1023
    // leaves the last byte zero, so the result is terminated even if the core fills all it was
    // given.
    char buffer[1024] = "?";
    if (KVPH(kvph_enc_get_methods)(slot, buffer, 1023) != 0) return "<failed>";
    return buffer;
}

TEST_F(KvphMedia, EncryptionMethodsAndModesPerSlot) {
    EXPECT_EQ("aes128,aes192,aes256", methods(KVPH_ENC_ALL));
    EXPECT_EQ("", methods(KVPH_ENC_OUTGOING));
    // The length counts the terminator: 6 characters + 1 = 7 here, 13 + 1 = 14 for the pair below.
    ASSERT_EQ(0, KVPH(kvph_enc_set_methods)(KVPH_ENC_OUTGOING, "aes256", 7));
    ASSERT_EQ(0, KVPH(kvph_enc_set_methods)(KVPH_ENC_INCOMING, "aes128,aes256", 14));
    ASSERT_EQ(0, KVPH(kvph_enc_set_mode)(KVPH_ENC_OUTGOING, 2));
    EXPECT_EQ("aes256", methods(KVPH_ENC_OUTGOING));
    EXPECT_EQ("aes128,aes256", methods(KVPH_ENC_INCOMING));
    EXPECT_EQ(2, KVPH(kvph_enc_get_mode)(KVPH_ENC_OUTGOING));
    // Only the outgoing mode was set; the incoming one must still be 0, which shows that the slots
    // are kept apart.
    EXPECT_EQ(0, KVPH(kvph_enc_get_mode)(KVPH_ENC_INCOMING));
    ASSERT_EQ(0, KVPH(kvph_enc_set_methods)(KVPH_ENC_OUTGOING, "", 1)) << "no encryption";
    EXPECT_EQ("", methods(KVPH_ENC_OUTGOING));
}

TEST_F(KvphMedia, EncryptionRefusals) {
    // The length is right, 5 + 1, so the refusal can only be about the method.
    EXPECT_EQ(-1, KVPH(kvph_enc_set_methods)(KVPH_ENC_OUTGOING, "rot13", 6)) << "not offered";
    // KVPH_ENC_ALL can be read for the methods on offer but cannot be set.
    EXPECT_EQ(-1, KVPH(kvph_enc_set_methods)(KVPH_ENC_ALL, "aes128", 7));
    EXPECT_EQ(-1, KVPH(kvph_enc_set_methods)(KVPH_ENC_OUTGOING, nullptr, 1));
    EXPECT_EQ(-1, KVPH(kvph_enc_set_mode)(3, 1));
    EXPECT_EQ(-1, KVPH(kvph_enc_get_mode)(0));
    // Five bytes cannot hold even the first name, aes128. The call has to fail rather than hand
    // back a shortened list.
    char small[5];
    EXPECT_EQ(-1, KVPH(kvph_enc_get_methods)(KVPH_ENC_ALL, small, sizeof small));
    EXPECT_EQ(-1, KVPH(kvph_enc_get_methods)(KVPH_ENC_ALL, nullptr, 1023));
}

// An offer replaces the list reported for KVPH_ENC_ALL instead of adding to it: after aes128 the
// other two methods are gone.
TEST_F(KvphMedia, OfferedMethodsCanBeScripted) {
    ASSERT_EQ(0, KVPH(kvphx_enc_offer)("aes128"));
    EXPECT_EQ("aes128", methods(KVPH_ENC_ALL));
    ASSERT_EQ(0, KVPH(kvphx_enc_offer)(""));
    EXPECT_EQ("", methods(KVPH_ENC_ALL));
}

}  // namespace
