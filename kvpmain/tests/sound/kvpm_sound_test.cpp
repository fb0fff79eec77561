// Sounds over the real store and a copy of the default data set, with the Windows
// sound player replaced so that the test sees what would play.
#include "kvpm_sound.h"
#include "kvpm_sound_play.h"
#include "kvpm_store_tree.h"

#include <string>
#include <vector>

using kvpmtest::ChangeCounter;
using kvpmtest::ends_with;

namespace {

// What PlaySound was asked; "" for "stop the sound now playing".
struct PlayCall {
    std::string file;
    DWORD flags;
};

// The recorder is a plain callback with no context argument, so its record lives at namespace
// scope. SetUp clears it, which keeps the calls of one test out of the counts of the next.
std::vector<PlayCall> g_calls;
BOOL g_play_result = TRUE;

// Has the signature of PlaySoundA, so it can stand in for it. Nothing is played: the request is
// noted and the chosen result returned.
BOOL WINAPI record_play(LPCSTR sound, HMODULE, DWORD flags) {
    g_calls.push_back({sound ? sound : "", flags});
    // Only a real play can be made to fail. A stop request succeeds even while g_play_result is
    // FALSE.
    return sound ? g_play_result : TRUE;
}

// Tests compare the flags for equality, so an added flag such as SND_LOOP would fail them too.
const DWORD kAsyncFile = 0x20001;  // SND_FILENAME | SND_ASYNC

class Sounds : public kvpmtest::StoreTree {
protected:
    void SetUp() override {
        StoreTree::SetUp();
        // The two globals outlive the fixture object, so what an earlier test left in them is
        // reset here.
        g_calls.clear();
        g_play_result = TRUE;
        kvpm_set_play_sound(record_play);
    }
    void TearDown() override {
        kvpm_set_play_sound(NULL);
        StoreTree::TearDown();
    }
    // The schema folder `name` in the copy, with this map.
    void add_schema_folder(const std::string& name, const std::string& items) {
        // Creates the last level only: the sounds folder must already be in the copy. The schema
        // written next has no name element, so RefreshSchemas lists it under the folder's name.
        CreateDirectoryA((root.path() + "\\sounds\\" + name).c_str(), NULL);
        write("sounds\\" + name + "\\schema.xml",
              "<?xml version=\"1.0\" ?>\n<xObjEnt oiid=\"$(_oiid_)\" otype=\"sschema\" "
              "oid=\"$(_oid_)\">\n<map otype=\"array\">" + items + "</map>\n</xObjEnt>\n");
    }
    // The file may be the oid of another action instead of a file name: an item of 1025 with
    // sound.actions.1047 plays hangup.wav.
    static std::string map_item(const char* action, const char* file) {
        return std::string("<oitem><action>") + action + "</action><file>" + file +
               "</file></oitem>";
    }
    // The oid of the listed schema with this display name.
    std::string schema_oid(const char* name) {
        // The item found points into the store, so the lock is held until its oid has been read.
        // The result is empty when no schema has that name.
        KVPXLock lock;
        KVPXObj* item = kvpx_find(kvpx_get(NULL, "sound.schemas"), "name.value", name, 0);
        return item ? text_of(kvpx_obj_oid(item, NULL)) : "";
    }
    // Stores the choice only. The map in use stays as it is until the test calls LoadSchema.
    void choose(const std::string& schema_oid) { set_quietly("settings.core.sound.schema", schema_oid); }

    // Made anew for each test and without dialogs, so a test that needs the map of a schema has to
    // call LoadSchema first.
    KVPMSounds sounds{nullptr};
};

TEST(SoundActions, RepeatCountsByRange) {
    // The cases sit on the edges of the ranges: 1024 gives 0, 1025 and 1026 give 5, 1027 to 1032
    // give 100, and from 1033 it is 1, until 1281 gives 0 again.
    const struct {
        int action, count;
    } cases[] = {{1025, 5}, {1026, 5},  {1027, 100}, {1032, 100}, {1033, 1}, {1048, 1},
                 {1280, 1}, {1281, 0},  {1024, 0},   {0, 0},      {-1025, 0}};
    for (const auto& c : cases) EXPECT_EQ(c.count, KVPMSounds::repeatCount(c.action)) << c.action;
}

TEST(SoundActions, CallStatesGiveTheirActions) {
    // Another call moves the action up by one, as 1025 to 1026 in state 1. In state 3 the
    // direction counts as well: outgoing gives 1031 or 1032, incoming 1029 or 1030. States outside
    // 1 to 4 have no sound, which is 0.
    const struct {
        int state;
        bool outgoing, other_call;
        int action;
    } cases[] = {
        {1, true, false, 1025},  {1, true, true, 1026},   {2, true, false, 1027},
        {3, true, false, 1031},  {3, true, true, 1032},   {3, false, false, 1029},
        {3, false, true, 1030},  {4, false, false, 1035}, {4, true, true, 1036},
        {5, true, true, 0},      {0, false, true, 0},     {-1, false, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.action, KVPMSounds::callSoundAction(c.state, c.outgoing, c.other_call))
            << c.state << " " << c.outgoing << " " << c.other_call;
}

TEST(SoundActions, EndReasonsGiveTheirActions) {
    // Each reason has an odd action, and the even one after it is for when there is another call:
    // 2565 gives 1045 or 1046. The ids just outside the range, 2560 and 2566, give 0.
    const struct {
        int text_id;
        bool other_call;
        int action;
    } cases[] = {
        {2561, false, 1047}, {2562, false, 1041}, {2563, false, 1039}, {2564, false, 1043},
        {2565, false, 1045}, {2565, true, 1046},  {2561, true, 1048},  {2566, false, 0},
        {2560, true, 0},     {0, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.action, KVPMSounds::endSoundAction(c.text_id, c.other_call)) << c.text_id;
}

TEST(SoundFileExt, IsTheTextAfterTheLastDotOfTheName) {
    // Spaces around the extension are dropped but its case is kept. A dot in a folder name does
    // not count, whichever slash follows it.
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"c:\\sounds\\ring.wav", "wav"}, {"c:/sounds/ring.Wav ", "Wav"}, {"ring. mp3 ", "mp3"},
        {"c:\\sounds.d\\ring", ""},      {"c:\\sounds.d/ring", ""},      {"ring.", ""},
        {"a.b.ogg", "ogg"},              {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.ext, sound_file_ext(c.path)) << c.path;
}

TEST_F(Sounds, PlaysASchemaActionThroughPlaySound) {
    ASSERT_TRUE(sounds.LoadSchema());
    EXPECT_TRUE(ends_with(value("env.sschemaDir"), "sounds\\standard") ||
                ends_with(value("env.sschemaDir"), "sounds/standard"))
        << value("env.sschemaDir");
    ASSERT_TRUE(sounds.play("sound.actions.1025", 5, 0));
    // Five repeats still make a single call, and with nothing playing before it no stop request
    // comes first.
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_TRUE(ends_with(g_calls[0].file, "dialing.wav")) << g_calls[0].file;
    EXPECT_TRUE(kvtest::file_exists(g_calls[0].file)) << g_calls[0].file;
    EXPECT_EQ(kAsyncFile, g_calls[0].flags);
}

// One WAV sound at a time; stopping it is PlaySound with no sound.
TEST_F(Sounds, ANewWavReplacesThePlayingOneAndStopEndsIt) {
    ASSERT_TRUE(sounds.LoadSchema());
    ASSERT_TRUE(sounds.play("sound.actions.1025", 5, 0));
    ASSERT_TRUE(sounds.play("sound.actions.1047", 1, 0));
    // The second play has already displaced this sound, so the stop finds nothing under its name
    // and makes no call to the player.
    EXPECT_FALSE(sounds.stop("sound.actions.1025"));  // not playing; no main dialog to tell
    // The oid is matched without regard to case.
    EXPECT_TRUE(sounds.stop("SOUND.actions.1047"));
    EXPECT_FALSE(sounds.stop("sound.actions.1047"));  // stopped already
    // Two plays and two stops: dialing.wav, the stop that makes room for the next sound,
    // hangup.wav, and the stop asked for. The two refused stops left no trace.
    ASSERT_EQ(4u, g_calls.size());
    EXPECT_TRUE(ends_with(g_calls[0].file, "dialing.wav"));
    EXPECT_EQ("", g_calls[1].file);
    EXPECT_TRUE(ends_with(g_calls[2].file, "hangup.wav"));
    EXPECT_EQ("", g_calls[3].file);
    EXPECT_EQ(0u, g_calls[3].flags);
}

TEST_F(Sounds, AFailedPlaySoundLeavesNothingPlaying) {
    ASSERT_TRUE(sounds.LoadSchema());
    g_play_result = FALSE;
    EXPECT_FALSE(sounds.play("sound.actions.1035", 1, 0));
    // The failed sound was not kept as the playing one, so this stop has nothing to end and the
    // count below remains 1.
    EXPECT_FALSE(sounds.stop("sound.actions.1035"));
    EXPECT_EQ(1u, g_calls.size());
}

// Without dialogs nothing goes to a main dialog: MP3 files and stop-all do nothing.
TEST_F(Sounds, AnObjectWithAFilePlaysByItsExtension) {
    // No schema is loaded here: the object's own file property decides what plays.
    put(NULL, "snd", "");
    const struct {
        const char* file;
        bool played;
    } cases[] = {
        {"$(rootDir)/sounds/standard/ring.wav", true},
        {"$(rootDir)/sounds/standard/ring.Wav ", true},
        {"$(rootDir)/sounds/standard/ring.ogg", false},
        {"$(rootDir)/sounds/standard.d/ring", false},
        {"$(rootDir)/sounds/standard/ring.mp3", false},
        {"", false},
    };
    for (const auto& c : cases) {
        put("snd", "file", c.file);
        g_calls.clear();
        EXPECT_EQ(c.played, sounds.play("snd", 1, 0)) << c.file;
        // A refused file may leave the record empty, but its last entry must not name a file.
        EXPECT_EQ(c.played, !g_calls.empty() && !g_calls.back().file.empty()) << c.file;
        // Ends the sound of this case, so that the next one starts with nothing playing.
        sounds.stop("snd");
        KVPXLock lock;
        kvpx_del(NULL, "snd.file");
    }
    EXPECT_FALSE(sounds.play("snd", 1, 0));  // no file any more
    EXPECT_FALSE(sounds.play("no such object", 1, 0));
    g_calls.clear();
    EXPECT_FALSE(sounds.stopAll());
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Sounds, TheLastMapItemOfAnActionWinsAndTheEarlierLeavesTheTree) {
    // The first two items are both for 1025. Loading drops the first, which leaves two of the
    // three in the tree, and 1025 then plays the file of 1047.
    add_schema_folder("dup", map_item("sound.actions.1025", "sound.actions.1039") +
                                 map_item("sound.actions.1025", "sound.actions.1047") +
                                 map_item("sound.actions.1035", "sound.actions.1035"));
    ASSERT_TRUE(sounds.RefreshSchemas());
    const std::string dup = schema_oid("dup");
    ASSERT_NE("", dup);
    choose(dup);
    // Reset after the schema is chosen, so that only changes announced by LoadSchema are counted.
    // Its removal of the duplicate must raise none.
    ChangeCounter::changes = 0;
    ASSERT_TRUE(sounds.LoadSchema());
    EXPECT_EQ(0, ChangeCounter::changes);
    EXPECT_EQ(2, count(dup + ".map"));
    ASSERT_TRUE(sounds.play("sound.actions.1025", 5, 0));
    ASSERT_EQ(1u, g_calls.size());
    // The name comes from action 1047 but the folder from the chosen schema. The dup folder holds
    // no such file, which does not matter to the recorder.
    EXPECT_TRUE(ends_with(g_calls[0].file, "dup/hangup.wav") ||
                ends_with(g_calls[0].file, "dup\\hangup.wav"))
        << g_calls[0].file;
    // An action the chosen schema lacks is not looked up in the standard one.
    EXPECT_FALSE(sounds.play("sound.actions.1027", 100, 0));  // not in this schema
}

TEST_F(Sounds, AChosenSchemaThatIsMissingKeepsThePreviousMap) {
    ASSERT_TRUE(sounds.LoadSchema());
    choose("sound.schemas.99");
    EXPECT_FALSE(sounds.LoadSchema());
    EXPECT_EQ("", value("env.sschemaDir"));
    // The failed load cleared the schema folder variable but not the map, so the action still
    // plays.
    EXPECT_TRUE(sounds.play("sound.actions.1035", 1, 0));
}

TEST_F(Sounds, ASchemaWithoutMapEmptiesTheTable) {
    ASSERT_TRUE(sounds.LoadSchema());
    CreateDirectoryA((root.path() + "\\sounds\\bare").c_str(), NULL);
    write("sounds\\bare\\schema.xml", "<?xml version=\"1.0\" ?>\n<xObjEnt oiid=\"$(_oiid_)\" "
                                      "otype=\"sschema\" oid=\"$(_oid_)\" />\n");
    ASSERT_TRUE(sounds.RefreshSchemas());
    choose(schema_oid("bare"));
    // Also a failed load, but unlike a missing schema this one is found, so the old map is dropped
    // and 1035 no longer plays.
    EXPECT_FALSE(sounds.LoadSchema());
    EXPECT_FALSE(sounds.play("sound.actions.1035", 1, 0));
}

// The schema file has no display name: it gets the folder's, and so counts as listed.
TEST_F(Sounds, ANewSchemaFolderIsListedOnceUnderItsName) {
    add_schema_folder("Classic", map_item("sound.actions.1035", "sound.actions.1035"));
    CreateDirectoryA((root.path() + "\\sounds\\empty").c_str(), NULL);  // no schema.xml
    // A folder whose name starts with a dot is passed over even though it has a schema.xml.
    CreateDirectoryA((root.path() + "\\sounds\\.hidden").c_str(), NULL);
    write("sounds\\.hidden\\schema.xml", "<?xml version=\"1.0\" ?>\n<xObjEnt />\n");
    ASSERT_EQ(1, count("sound.schemas"));
    ASSERT_TRUE(sounds.RefreshSchemas());
    // The standard schema and Classic: neither the folder without a schema file nor the hidden one
    // was added.
    ASSERT_EQ(2, count("sound.schemas"));
    const std::string classic = schema_oid("Classic");
    ASSERT_NE("", classic);
    EXPECT_EQ("Classic", value(classic + ".name.value"));
    // The second pass must recognise Classic as listed already and leave the count at 2.
    ASSERT_TRUE(sounds.RefreshSchemas());
    EXPECT_EQ(2, count("sound.schemas"));
}

TEST_F(Sounds, RefreshSchemasNeedsTheSchemaFolder) {
    // Two ways to have no folder: first the variable names one that does not exist, then the
    // variable itself is gone. Both fail and leave the list with its one schema.
    set_quietly("env.sschemasDir", "$(rootDir)/no such folder");
    EXPECT_FALSE(sounds.RefreshSchemas());
    {
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_del(NULL, "env.sschemasDir"));
    }
    EXPECT_FALSE(sounds.RefreshSchemas());
    EXPECT_EQ(1, count("sound.schemas"));
}

}  // namespace
