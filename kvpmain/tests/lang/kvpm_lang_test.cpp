// The language texts over the real store and a copy of the default data set.
#include "kvpm_lang.h"
#include "kvpm_store_tree.h"

#include <string>

using kvpmtest::ChangeCounter;

namespace {

// Checks how KVPMLang fills its text table from the language that settings.core.language names,
// and how it maps the phone core's English texts to text ids. Store tests add language files with
// add_language, point the setting at one with events off, call LoadLanguage and read the result
// through GetText. The core text mapping needs neither a store nor a loaded language, so one test
// uses a bare KVPMLang.
const char* const kEnglishBusy = "The line is busy.";

class Lang : public kvpmtest::StoreTree {
protected:
    // Language `oiid` from a file of its own with this content.
    void add_language(const char* oiid, const std::string& body) {
        // The oiid also names the file: "9" gives languages\lang9.xml, reachable in the store as
        // languages.9.
        const std::string file = std::string("languages\\lang") + oiid + ".xml";
        write(file, "<?xml version=\"1.0\" ?>\n<xObjEnt oiid=\"$(_oiid_)\" otype=\"language\" "
                    "oid=\"$(_oid_)\">\n" + body + "\n</xObjEnt>\n");
        put("languages", oiid, "$(rootDir)/" + file, "oref");
    }
    static std::string strings(const std::string& items) {
        return "<strings otype=\"array\">" + items + "</strings>";
    }
    // The text goes into the XML unescaped, so it must not contain markup characters.
    static std::string item(const char* id, const char* text) {
        return std::string("<oitem oiid=\"") + id + "\"><value>" + text + "</value></oitem>";
    }

    KVPMLang lang{nullptr};
};

TEST_F(Lang, LoadsOnlyTheIdsOfItsRange) {
    // The ids sit on both sides of each limit: 2561 and 3072 load, 2560 and 3073 do not. Item 2600
    // exists but has no value, which must read as "" and not as "Undefined".
    add_language("9", strings(item("2560", "below") + item("2561", "first") +
                              item("3072", "last") + item("3073", "above") +
                              "<oitem oiid=\"2600\" />"));
    set_quietly("settings.core.language", "languages.9");
    ASSERT_TRUE(lang.LoadLanguage());
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {2560, "Undefined"}, {2561, "first"}, {3072, "last"}, {3073, "Undefined"},
        {2600, ""},  // an item without value
        {0, "Undefined"},    {-1, "Undefined"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, lang.GetText(c.id)) << c.id;
    // A setting that names a usable language is left as it was.
    EXPECT_EQ("languages.9", value("settings.core.language"));
}

// The default language stands in, and the setting is pointed at it silently.
TEST_F(Lang, FallsBackToTheDefaultLanguageWithEventsOff) {
    // Language 8 has a name but no strings, so it exists and still cannot be used. The other
    // settings tried are empty, missing, malformed, or point inside a language.
    add_language("8", "<name><value>No texts</value></name>");
    for (const char* setting : {"", "languages.404", "not an oid", "languages.8", "languages.8.name"}) {
        // Needed on each pass, because the previous fallback has left languages.2177 in the
        // setting.
        set_quietly("settings.core.language", setting);
        // Cleared after the setting is written, so that only changes made by LoadLanguage count.
        ChangeCounter::changes = 0;
        ASSERT_TRUE(lang.LoadLanguage()) << setting;
        EXPECT_EQ("languages.2177", value("settings.core.language")) << setting;
        EXPECT_EQ(kEnglishBusy, lang.GetText(2563)) << setting;
        EXPECT_EQ(0, ChangeCounter::changes) << setting;
    }
}

// A first successful load fills the table. The failed one must then empty it, so the English text
// for 2563 may not survive.
TEST_F(Lang, WithoutTheDefaultLanguageEveryTextIsUndefined) {
    ASSERT_TRUE(lang.LoadLanguage());
    ASSERT_EQ(kEnglishBusy, lang.GetText(2563));
    {
        KVPXLock lock;
        KVPXEventsOff quiet;
        ASSERT_EQ(0, kvpx_del(NULL, "languages.2177"));
    }
    set_quietly("settings.core.language", "");
    EXPECT_FALSE(lang.LoadLanguage());
    for (int id : {2561, 2563, 2570, 3072}) EXPECT_EQ("Undefined", lang.GetText(id)) << id;
}

// A reload replaces the whole table: texts the new language lacks are gone.
TEST_F(Lang, AReloadReplacesTheTable) {
    ASSERT_TRUE(lang.LoadLanguage());
    EXPECT_EQ(kEnglishBusy, lang.GetText(2563));
    add_language("9", strings(item("2570", "Telefon")));
    set_quietly("settings.core.language", "languages.9");
    ASSERT_TRUE(lang.LoadLanguage());
    EXPECT_EQ("Telefon", lang.GetText(2570));
    EXPECT_EQ("Undefined", lang.GetText(2563));
}

TEST_F(Lang, EveryTextOfTheEnglishFileLoads) {
    ASSERT_TRUE(lang.LoadLanguage());
    // The list has gaps, such as 2571, 2572 and 2577. An empty text would pass, as only
    // "Undefined" is refused.
    for (int id : {2561, 2562, 2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 2573, 2574, 2575,
                   2576, 2578, 2579, 2580, 2581, 2582})
        EXPECT_NE("Undefined", lang.GetText(id)) << id;
}

// Apart from case the whole text must match, so one trailing blank turns 2563 into 2569, the id
// that unknown, empty and null texts share.
TEST(LangCoreTexts, MapToTheirIdsIgnoringCase) {
    KVPMLang lang(nullptr);
    const struct {
        const char* text;
        int id;
    } cases[] = {
        {"Disconnected by remote", 2561},
        {"rejected by remote", 2562},
        {"line is busy", 2563},
        {"LINE IS BUSY", 2563},
        {"Line is unavailable", 2564},
        {"Timed out", 2565},
        {"Can't make a new call. Too many open calls.", 2566},
        {"Can't make a new call. Connection failed.", 2567},
        {"Can't start audio", 2575},
        {"Failed to initialize network.", 2582},
        {"Line is busy ", 2569},  // not the same text
        {"Something else went wrong", 2569},
        {"", 2569},
        {nullptr, 2569},
    };
    for (const auto& c : cases) EXPECT_EQ(c.id, lang.GetCoreTextId(c.text)) << (c.text ? c.text : "NULL");
}

// The first match gives 2568 and later ones 0. That memory belongs to the object: LoadLanguage
// does not reset it, a second KVPMLang starts afresh, and other texts are unaffected.
TEST_F(Lang, TheAudioDeviceTextIsShownOnceForTheLifeOfTheTexts) {
    EXPECT_EQ(2568, lang.GetCoreTextId("Can't open audio device."));
    EXPECT_EQ(0, lang.GetCoreTextId("can't open audio device."));
    ASSERT_TRUE(lang.LoadLanguage());
    EXPECT_EQ(0, lang.GetCoreTextId("Can't open audio device."));
    EXPECT_EQ(2563, lang.GetCoreTextId("Line is busy"));
    KVPMLang next(nullptr);
    EXPECT_EQ(2568, next.GetCoreTextId("Can't open audio device."));
}

}  // namespace
