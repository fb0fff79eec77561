// Saving: which files are written, their exact bytes, references, encrypted values,
// round trips, and failures that leave the old file in place.
#include "kvpx_file_fixture.h"

namespace {

// Checks what Save() leaves on disk, byte for byte where the layout matters. The tests load files,
// change the tree, save the root or a single object and read the files again. Which file is
// written depends on the dirty flag of the object that owns the file, not on the object that was
// changed below it. Encryption goes through the callbacks and name sets in the shared
// kvpx_state(). kSettings has no line breaks, so an untouched file is easy to tell from a
// rewritten one, which is indented and uses CRLF.
const char kSettings[] =
    "<?xml version=\"1.0\" ?><xObjEnt otype=\"cfg\" oid=\"settings\"><core><port>5060</port>"
    "<pass>pw</pass></core><list otype=\"array\"><oitem oiid=\"7\">item value</oitem></list>"
    "</xObjEnt><include>./more.xml</include><include>$(none)./more.xml</include>";

class Save : public FileStoreTest {
protected:
    void SetUp() override {
        FileStoreTest::SetUp();
        KVPXState& s = kvpx_state();
        // Both test ciphers are installed here; a test that needs a missing callback sets it to
        // NULL before it loads or saves.
        s.encrypt = test_encrypt;
        s.decrypt = test_decrypt;
        // This set matches by object name and not by path, so one entry covers settings.core.pass
        // and s.pass alike. encOids is the set that takes full oids.
        s.encNames.insert("pass");
    }
    // The two store files of most tests, loaded.
    void load_settings() {
        // more.xml has to exist before settings.xml is loaded, because the load follows the
        // include that names it.
        more = write("more.xml", "<xObjEnt oid=\"more\"><m>1</m></xObjEnt>");
        settings = write("settings.xml", kSettings);
        ASSERT_EQ(0, load(settings));
    }
    std::string content(const std::string& path) { return kvtest::read_file(path); }
    void set(const char* oid, const char* value) { ASSERT_EQ(0, at(oid)->setVal(value)); }
    std::string settings, more;
};

TEST_F(Save, UnchangedTreeIsNotRewritten) {
    load_settings();
    EXPECT_EQ(0, root->Save());
    // Equal bytes show that nothing was written: a rewrite would have added line breaks and
    // indentation and encrypted pass.
    EXPECT_EQ(kSettings, content(settings));
    EXPECT_EQ("<xObjEnt oid=\"more\"><m>1</m></xObjEnt>", content(more));
}

TEST_F(Save, OneChangeRewritesExactlyThatFile) {
    load_settings();
    kvpx_state().encOids.insert("settings.list.7");  // an item's own value is never encrypted
    set("settings.core.port", "5061");
    EXPECT_EQ(0, root->Save());
    // One changed port writes the whole file anew, with four blanks per level and CRLF line ends.
    // pass was read as plain pw but leaves as enc:pw with oenc set to 1. Both includes keep their
    // text as written, so $(none) is not expanded.
    EXPECT_EQ("<?xml version=\"1.0\" ?>\r\n"
              "<xObjEnt otype=\"cfg\" oid=\"settings\">\r\n"
              "    <core>\r\n"
              "        <port>5061</port>\r\n"
              "        <pass oenc=\"1\">enc:pw</pass>\r\n"
              "    </core>\r\n"
              "    <list otype=\"array\">\r\n"
              "        <oitem oiid=\"7\">item value</oitem>\r\n"
              "    </list>\r\n"
              "</xObjEnt>\r\n"
              "<include>./more.xml</include>\r\n"
              "<include>$(none)./more.xml</include>\r\n",
              content(settings));
    EXPECT_EQ("<xObjEnt oid=\"more\"><m>1</m></xObjEnt>", content(more));
    // No temporary file may stay beside the saved one.
    EXPECT_FALSE(kvtest::file_exists(settings + ".tmp~"));
    EXPECT_TRUE(at("settings")->dirty());  // stays: written again at every save
}

TEST_F(Save, SavedFileLoadsBackTheSameTree) {
    load_settings();
    set("settings.core.port", "5061");
    const std::string before = tree();
    ASSERT_EQ(0, root->Save());
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // The loop above has taken the old root away, so the root pointer of the fixture is stale and
    // has to be fetched again after Init.
    KVPXObj::Init();
    root = KVPXObj::get_root();
    // A fixed counter keeps generated item ids, if the load needs some, independent of what ran
    // before.
    kvpx_state().oiidCounter = 70000;
    ASSERT_EQ(0, load(settings));
    EXPECT_EQ(before, tree());
}

TEST_F(Save, CharactersThatNeedEscapingRoundTrip) {
    // Each value must come back from disk unchanged. The one that already looks like an entity
    // shows why the ampersand itself has to be escaped: written as it is, it would be read back as
    // a bare ampersand followed by the same words. The last one must not be taken for a variable.
    const char* const values[] = {
        "a & b", "<tag>", "x > y", "say \"hi\"", "it's", "line\nnext", "tab\there", "caf\xc3\xa9",
        "&amp; stays text", "]]>", "$(rootDir) is not expanded",
    };
    settings = write("esc.xml", "<xObjEnt oid=\"esc\" />");
    ASSERT_EQ(0, load(settings));
    KVPXObj* esc = at("esc");
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        // The type contains both kinds of quotes, so choosing the other quote character for the
        // attribute is not enough and at least one of them has to be escaped.
        KVPXObj* v = new KVPXObj("v" + std::to_string(i), "t'\"<&>");
        ASSERT_EQ(0, esc->attach(v));
        v->setValue(values[i]);
    }
    // The explicit mark makes the save write the file whatever attach and setValue do to the dirty
    // flag.
    esc->markDirty();
    ASSERT_EQ(0, root->Save());
    while (KVPXObj::get_root()) KVPXObj::Exit();
    KVPXObj::Init();
    root = KVPXObj::get_root();
    ASSERT_EQ(0, load(settings));
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        KVPXObj* v = at(("esc.v" + std::to_string(i)).c_str());
        ASSERT_TRUE(v) << i;
        EXPECT_EQ(values[i], v->value());
        EXPECT_EQ("t'\"<&>", v->type());
    }
}

TEST_F(Save, ReferencesAreWrittenAsReferences) {
    write("acc.xml", "<xObjEnt oid=\"$(_oid_)\"><host>h</host></xObjEnt>");
    const std::string acc_text = "<xObjEnt oid=\"$(_oid_)\"><host>h</host></xObjEnt>";
    // The three references end up in different states: acc is loaded, later is never touched and
    // bad fails. All must be written back as oref with their original text, and the loaded host
    // must not be copied into s.xml.
    settings = write("s.xml", "<xObjEnt oid=\"s\"><acc otype=\"oref\">./acc.xml</acc>"
                              "<later otype=\"oref\">./later.xml</later>"
                              "<bad otype=\"oref\">./gone.xml</bad><x>1</x></xObjEnt>");
    ASSERT_EQ(0, load(settings));
    ASSERT_EQ(0, at("s.acc")->Expand());
    EXPECT_EQ(XERR_FAIL, at("s.bad")->Expand());
    set("s.x", "2");
    EXPECT_EQ(0, root->Save());
    EXPECT_EQ("<?xml version=\"1.0\" ?>\r\n"
              "<xObjEnt oid=\"s\">\r\n"
              "    <acc otype=\"oref\">./acc.xml</acc>\r\n"
              "    <later otype=\"oref\">./later.xml</later>\r\n"
              "    <bad otype=\"oref\">./gone.xml</bad>\r\n"
              "    <x>2</x>\r\n"
              "</xObjEnt>\r\n",
              content(settings));
    EXPECT_EQ(acc_text, content(dir.file("acc.xml")));  // its owner is clean

    set("s.acc.host", "h2");
    // The change now lies below s.acc, which owns acc.xml, so that file is rewritten. Its old text
    // had a variable as oid; the saved text has the actual oid, s.acc.
    EXPECT_EQ(0, root->Save());
    EXPECT_EQ("<?xml version=\"1.0\" ?>\r\n"
              "<xObjEnt oid=\"s.acc\">\r\n"
              "    <host>h2</host>\r\n"
              "</xObjEnt>\r\n",
              content(dir.file("acc.xml")));
}

TEST_F(Save, FileNestedBelowACleanFileIsSaved) {
    write("item.xml", "<xObjEnt oid=\"$(_oid_)\" oiid=\"$(_oiid_)\"><n>a</n></xObjEnt>");
    settings = write("s.xml", "<xObjEnt oid=\"s\"><list otype=\"array\">"
                              "<oitem oiid=\"7\" otype=\"oref\">./item.xml</oitem></list></xObjEnt>");
    ASSERT_EQ(0, load(settings));
    set("s.list.7.n", "b");
    // The path used to set n runs past item 7 and so loads item.xml, which makes s.list.7 the
    // owner of the change. The save has to walk on below s, although s itself is clean, to reach
    // that owner.
    EXPECT_EQ(0, root->Save());
    EXPECT_EQ("<?xml version=\"1.0\" ?>\r\n"
              "<xObjEnt oiid=\"7\" oid=\"s.list.7\">\r\n"
              "    <n>b</n>\r\n"
              "</xObjEnt>\r\n",
              content(dir.file("item.xml")));
    EXPECT_NE(std::string::npos, content(settings).find("<oitem oiid=\"7\" otype=\"oref\">"));
}

TEST_F(Save, RootChildWithoutFileGivesNoFileAfterTheOthers) {
    load_settings();
    add(root, "calls");
    set("settings.core.port", "1");
    // calls has no file and no owner above it, so there is nowhere to save it. The error is
    // returned, but it must not keep settings.xml from being written, whose new port is checked
    // next.
    EXPECT_EQ(XERR_NOFILE, root->Save());
    EXPECT_NE(std::string::npos, content(settings).find("<port>1</port>"));
    EXPECT_EQ(XERR_NOFILE, at("calls")->Save());
}

TEST_F(Save, MarkedValueThatCannotBeEncryptedIsNeverWritten) {
    load_settings();
    set("settings.core.pass", "fail");  // the test cipher refuses it
    set("more.m", "2");
    // settings.xml must keep its old bytes as a whole, port included, since a file without the
    // password or with it in plain text would be worse. more.xml is saved in the same call and is
    // not held back.
    EXPECT_EQ(XERR_FAIL, root->Save());
    EXPECT_EQ(kSettings, content(settings));
    EXPECT_NE(std::string::npos, content(more).find("<m>2</m>"));
    kvpx_state().encrypt = NULL;  // no callback at all: the same
    set("settings.core.pass", "pw2");
    EXPECT_EQ(XERR_FAIL, root->Save());
    EXPECT_EQ(kSettings, content(settings));
}

TEST_F(Save, UndecryptableValueIsWrittenBackAsItWasRead) {
    // Without the callback the cipher text itself becomes the value, and keptCipher() records
    // that. The save must then write it as it is: encrypting it once more would give enc:enc:pw. x
    // shows that the mark comes from oenc in the file, as its name is not in encNames.
    kvpx_state().decrypt = NULL;
    settings = write("s.xml", "<xObjEnt oid=\"s\"><pass oenc=\"1\">enc:pw</pass>"
                              "<x oenc=\"1\">zzz</x><y>1</y></xObjEnt>");
    ASSERT_EQ(0, load(settings));
    EXPECT_EQ("enc:pw", at("s.pass")->value());
    EXPECT_TRUE(at("s.pass")->keptCipher());
    set("s.y", "2");
    EXPECT_EQ(0, root->Save());
    EXPECT_NE(std::string::npos, content(settings).find("<pass oenc=\"1\">enc:pw</pass>"));
    EXPECT_NE(std::string::npos, content(settings).find("<x oenc=\"1\">zzz</x>"));
    // A new value is encrypted as usual.
    set("s.pass", "new");
    // Setting a value has to clear the mark, because new is plain text. With the mark left on, it
    // would be written unencrypted under oenc 1.
    EXPECT_FALSE(at("s.pass")->keptCipher());
    EXPECT_EQ(0, root->Save());
    EXPECT_NE(std::string::npos, content(settings).find("<pass oenc=\"1\">enc:new</pass>"));
}

TEST_F(Save, CloneOfAnUndecryptableValueKeepsItsCipherText) {
    kvpx_state().decrypt = NULL;
    settings = write("s.xml", "<xObjEnt oid=\"s\"><acc><pass oenc=\"1\">enc:pw</pass></acc></xObjEnt>");
    ASSERT_EQ(0, load(settings));
    // The clone has to take over the mark together with the value, otherwise the save would
    // encrypt enc:pw a second time.
    KVPXObj* copy = at("s.acc")->Clone("acc2");
    // Adding the copy also marks s, the file owner, as dirty, which is what makes the save below
    // write s.xml.
    ASSERT_EQ(0, at("s")->addChild(copy));
    EXPECT_EQ(0, root->Save());
    EXPECT_NE(std::string::npos,
              content(settings).find("<acc2>\r\n        <pass oenc=\"1\">enc:pw</pass>"));
}

TEST_F(Save, FileThatCannotBeWrittenIsReportedAndKept) {
    load_settings();
    set("settings.core.port", "1");
    set("more.m", "2");
    {
        // Another program holds the file open without sharing it.
        HANDLE h = CreateFileA(settings.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        // One file that fails does not stop the walk: the root reports XERR_FAIL, yet more.xml
        // gets its new value.
        EXPECT_EQ(XERR_FAIL, root->Save());
        // The handle has to be closed before content() reads the file, because a share mode of 0
        // shuts out readers as well.
        CloseHandle(h);
    }
    EXPECT_EQ(kSettings, content(settings));
    EXPECT_FALSE(kvtest::file_exists(settings + ".tmp~"));
    EXPECT_NE(std::string::npos, content(more).find("<m>2</m>"));

    // A folder that does not exist.
    at("more")->setFile(dir.file("no\\such\\more.xml"));
    // Save does not create missing folders; it fails.
    EXPECT_EQ(XERR_FAIL, at("more")->Save());
}

}  // namespace
