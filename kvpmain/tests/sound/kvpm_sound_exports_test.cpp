// Language texts and sound schemas as the running controller keeps them: kvpmlib.dll
// and the real store from the program folder over a copy of the default data set, the
// store reached through the module the controller loaded, as a hook client reaches it.
#include "kvp_program_copy.h"
#include "kvpm_client_fixture.h"
#include "kvpm_store_tree.h"

#include <string>
#include <vector>

using kvpmtest::ends_with;

namespace {

class Phone : public ::testing::Test, public kvpmtest::StoreValues {
protected:
    void SetUp() override {
        ASSERT_TRUE(kvpmtest::copy_data_set(root.path()));
        CreateDirectoryA((root.path() + "\\sounds\\Classic").c_str(), NULL);
        ASSERT_TRUE(kvtest::copy_file(root.path() + "\\sounds\\standard\\schema.xml",
                                      root.path() + "\\sounds\\Classic\\schema.xml"));
    }
    void TearDown() override { stop(); }

    void load(const std::string& trace = "") {
        set_env("KVPT_TRACELEVEL", trace);
        module = LoadLibraryA("kvpmlib");
        ASSERT_NE(nullptr, module);
        ASSERT_EQ(0, kvpm_bind_api(module, &api));
    }
    // A polling client; the test shares the controller's store from then on.
    void start() {
        if (!module) load();
        ASSERT_EQ(KVPM_OK, api.kvpm_init(KVPM_CLIENT_POLL, &client));
        // No window of its own: these tests share the screen with the window tests.
        kvtest::without_engine(root.path());
        kvtest::EngineLoopEnds loop_ends;
        ASSERT_EQ(KVPM_OK, api.kvpm_start(root.path().c_str(), "$(rootDir)/settings/kvph.xml",
                                    "$(rootDir)/kvphone.log"));
        ASSERT_EQ(0, kvpx_bind_module(GetModuleHandleA("kvpxlib.dll")));
    }
    // Saves the tree and unloads everything.
    void stop() {
        if (!module) return;
        kvpx_unbind_module();
        api.kvpm_stop();
        api.kvpm_exit(client);
        FreeLibrary(module);
        module = NULL;
        set_env("KVPT_TRACELEVEL", "");
    }

    // Changed as the user interface changes the tree: with events on.
    void change(const std::string& oid, const std::string& val) {
        KVPXLock lock;
        ASSERT_EQ(0, kvpx_set_val(NULL, oid.c_str(), val.c_str())) << oid;
    }
    // The texts of message 2113 that reached the client, for this oid.
    std::vector<std::string> changes_of(const std::string& oid) {
        std::vector<std::string> found;
        const char* text = NULL;
        while (api.kvpm_get_msg(client, 200, &text) == KVPM_OK)
            if (text && std::string(text).find("2113," + oid + ",") == 0) found.push_back(text);
        return found;
    }
    std::string schema_oid(const char* name) {
        KVPXLock lock;
        KVPXObj* item = kvpx_find(kvpx_get(NULL, "sound.schemas"), "name.value", name, 0);
        return item ? text_of(kvpx_obj_oid(item, NULL)) : "";
    }
    std::string file(const std::string& relative) {
        return kvtest::read_file(root.path() + "\\" + relative);
    }

    kvtest::TempDir root;
    HMODULE module = NULL;
    KVPMApi api = {};
    int client = 0;
};

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::string::size_type at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(Phone, ANewSchemaFolderIsListedOnceOverTwoStarts) {
    start();
    EXPECT_EQ("Classic", value(schema_oid("Classic") + ".name.value"));
    stop();
    start();
    stop();
    const std::string settings = file("settings\\kvph.xml");
    EXPECT_EQ(1, occurrences(settings, ">$(env.sschemasDir)/classic/schema.xml</oitem>")) << settings;
    EXPECT_EQ(1, occurrences(settings, ">$(env.sschemasDir)/standard/schema.xml</oitem>"));
    EXPECT_EQ(1, occurrences(file("sounds\\Classic\\schema.xml"), "<value>Classic</value>"));
}

// The user's change is announced; the controller's own reload work is silent.
TEST_F(Phone, ChangingTheSchemaReloadsTheMap) {
    std::string schema = file("sounds\\Classic\\schema.xml");
    const std::string first = "<action>sound.actions.1025</action>";
    schema.replace(schema.find(first), first.size(), "<action>sound.actions.1027</action>");
    ASSERT_TRUE(kvtest::write_file(root.path() + "\\sounds\\Classic\\schema.xml", schema));
    start();
    EXPECT_TRUE(ends_with(value("env.sschemaDir"), "standard")) << value("env.sschemaDir");
    const std::string classic = schema_oid("Classic");
    ASSERT_NE("", classic);
    int items = 0;
    {
        KVPXLock lock;
        items = kvpx_get_count(NULL, (classic + ".map").c_str());
    }
    changes_of("");
    change("settings.core.sound.schema", classic);
    EXPECT_TRUE(ends_with(value("env.sschemaDir"), "classic")) << value("env.sschemaDir");
    {
        KVPXLock lock;
        EXPECT_EQ(items - 1, kvpx_get_count(NULL, (classic + ".map").c_str()));
    }
    EXPECT_EQ(1u, changes_of("settings.core.sound.schema").size());
}

TEST_F(Phone, ChangingTheLanguageReloadsTheTexts) {
    kvtest::write_file(root.path() + "\\languages\\test.xml",
                       "<?xml version=\"1.0\" ?>\n<xObjEnt oiid=\"$(_oiid_)\" otype=\"language\" "
                       "oid=\"$(_oid_)\">\n<strings otype=\"array\"><oitem oiid=\"2570\"><value>"
                       "Telefon</value></oitem></strings>\n</xObjEnt>\n");
    std::string settings = file("settings\\kvph.xml");
    const std::string english = "$(rootDir)/languages/english.xml</oitem>";
    settings.insert(settings.find(english) + english.size(),
                    "\n<oitem oiid=\"9\" otype=\"oref\">$(rootDir)/languages/test.xml</oitem>");
    ASSERT_TRUE(kvtest::write_file(root.path() + "\\settings\\kvph.xml", settings));
    const std::string trace = root.path() + "\\kvpm.trc";
    load("7>" + trace);
    start();
    changes_of("");
    change("settings.core.language", "languages.9");
    EXPECT_EQ("languages.9", value("settings.core.language"));
    // A language that is not there: the default one comes back, silently.
    change("settings.core.language", "languages.404");
    EXPECT_EQ("languages.2177", value("settings.core.language"));
    EXPECT_EQ(2u, changes_of("settings.core.language").size());
    stop();
    const std::vector<std::string> lines = kvtest::read_lines(trace);
    EXPECT_EQ(1u, kvtest::grep(lines, "strings=languages.9.strings ; texts=1").size());
    EXPECT_EQ(2u, kvtest::grep(lines, "strings=languages.2177.strings ; texts=").size());
}

// At start-up the default language stands in without a change event; it is saved.
TEST_F(Phone, AStartWithoutALanguageTakesTheDefaultOne) {
    std::string settings = file("settings\\kvph.xml");
    const std::string language = "<language>languages.2177</language>";
    settings.replace(settings.find(language), language.size(), "<language />");
    ASSERT_TRUE(kvtest::write_file(root.path() + "\\settings\\kvph.xml", settings));
    start();
    EXPECT_EQ("languages.2177", value("settings.core.language"));
    EXPECT_TRUE(changes_of("settings.core.language").empty());
    stop();
    EXPECT_EQ(1, occurrences(file("settings\\kvph.xml"), language));
}

}  // namespace
