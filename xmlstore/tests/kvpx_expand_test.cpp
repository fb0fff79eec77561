// $(name) expansion, paths relative to a file, the environment functions and
// the value readers getPath and getRef.
#include <string>

#include "kvpx_expand.h"
#include "kvpx_store_fixture.h"

namespace {

// Fills both sources that a $(name) can come from, the environment and the object tree.
class Expand : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_EQ(0, KVPXObj::setEnv("rootDir", "C:\\app"));
        KVPXObj* env = add(root, "env");
        add(env, "skinDir")->setValue("C:\\skins");
        add(env, "empty");
        // The name "over" exists in both sources with different texts, so the result tells which
        // one was asked first.
        add(root, "over")->setValue("from the tree");
        ASSERT_EQ(0, KVPXObj::setEnv("over", "from the environment"));
        // The reference is stored as text and expands only when the value is inserted somewhere.
        ASSERT_EQ(0, KVPXObj::setEnv("nest", "$(rootDir)\\x"));
    }
};

TEST_F(Expand, Cases) {
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    };
    // Inserted text is scanned again: $(nest) becomes $(rootDir)\x and then C:\app\x. A $ that
    // does not start a complete, named reference ends the whole scan, so in "cost $5 $(rootDir)"
    // the valid reference behind it stays as written. Unknown names, by contrast, are replaced by
    // nothing and the scan goes on.
    const Case cases[] = {
        {"variable", "$(rootDir)/settings/kvph.xml", "C:\\app/settings/kvph.xml"},
        {"object value", "$(env.skinDir)", "C:\\skins"},
        {"unknown name vanishes", "a$(skinDir)b", "ab"},
        {"object with empty value vanishes", "<$(env.empty)>", "<>"},
        {"name that is no oid vanishes", "[$(bad name)]", "[]"},
        {"environment before tree", "$(over)", "from the environment"},
        {"inserted text expands again", "$(nest)", "C:\\app\\x"},
        {"two references", "$(rootDir);$(rootDir)", "C:\\app;C:\\app"},
        {"lone $ ends the expansion", "cost $5 $(rootDir)", "cost $5 $(rootDir)"},
        {"trailing $", "a$", "a$"},
        {"no closing bracket", "$(rootDir", "$(rootDir"},
        {"empty name", "$()$(rootDir)", "$()$(rootDir)"},
        {"plain text", "C:\\plain", "C:\\plain"},
        {"empty text", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, expand_text(c.text)) << c.what;
}

TEST_F(Expand, SelfReferenceStopsAfterTheLimit) {
    ASSERT_EQ(0, KVPXObj::setEnv("loop", "x$(loop)"));
    // Each replacement turns $(loop) into x$(loop), adding one x and bringing the reference back.
    // After 100 replacements the expansion stops and leaves the last reference in the text.
    EXPECT_EQ(std::string(100, 'x') + "$(loop)", expand_text("$(loop)"));
}

TEST_F(Expand, ExpandValUsesTheResultTextAndKeepsTheError) {
    // Set beforehand to show that expandVal does not reset the code, so it can be used in the
    // middle of an operation.
    KVPXObj::setError(XERR_BADOID);
    const char* first = KVPXObj::expandVal("$(rootDir)");
    EXPECT_STREQ("C:\\app", first);
    EXPECT_EQ(XERR_BADOID, KVPXObj::error());
    EXPECT_STREQ("", KVPXObj::expandVal(NULL));
    // The returned pointer leads into the store's state, so a caller who needs the text for longer
    // must copy it before the buffer is written again.
    EXPECT_EQ(kvpx_state().resultText.c_str(), first);  // one shared buffer
}

TEST_F(Expand, WithoutRootOnlyTheEnvironment) {
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // Written straight into the state because setEnv refuses to work without a root.
    kvpx_state().env["v"] = "V";
    // The variable still resolves, while the object reference has no tree to look in and vanishes,
    // leaving "V/".
    EXPECT_STREQ("V/", KVPXObj::expandVal("$(v)/$(env.skinDir)"));
    // Cleared directly for the same reason: clearEnv returns XERR_NOINIT without a root.
    kvpx_state().env.clear();
}

TEST(ResolvePath, Cases) {
    struct Case {
        const char* what;
        const char* owner;
        const char* path;
        const char* expected;
    };
    const char* skin = "C:\\app\\skin\\skin.xml";
    // Only a path that begins with a dot is joined to the owner's folder. A leading "." before a
    // separator is dropped and the path's own separator is kept, so "./icons" gives
    // C:\app\skin/icons. For "..\x.xml" and ".hidden" the whole path is appended after a
    // backslash, and ".." is not folded away. An owner without a folder part leaves the path
    // unchanged.
    const Case cases[] = {
        {"dot alone", skin, ".", "C:\\app\\skin"},
        {"dot backslash", skin, ".\\icons\\big.ico", "C:\\app\\skin\\icons\\big.ico"},
        {"dot slash", skin, "./icons/big.ico", "C:\\app\\skin/icons/big.ico"},
        {"parent folder", skin, "..\\x.xml", "C:\\app\\skin\\..\\x.xml"},
        {"parent folder, slash", skin, "../x.xml", "C:\\app\\skin\\../x.xml"},
        {"name with a dot first", skin, ".hidden", "C:\\app\\skin\\.hidden"},
        {"relative without dot", skin, "icons\\big.ico", "icons\\big.ico"},
        {"absolute", skin, "D:\\x.xml", "D:\\x.xml"},
        {"empty", skin, "", ""},
        {"no owner: dot", "", ".", "."},
        {"no owner: dot backslash", "", ".\\x.xml", ".\\x.xml"},
        {"no owner: parent", "", "..\\x.xml", "..\\x.xml"},
        {"owner without folder", "skin.xml", ".\\x.xml", ".\\x.xml"},
        {"owner with slashes", "C:/app/skin.xml", "./x.xml", "C:/app/x.xml"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, resolve_file_path(c.owner, c.path)) << c.what;
}

class Paths : public Expand {
protected:
    void SetUp() override {
        // The base fixture must run first, since it sets up the root and variables that the
        // objects here build on.
        Expand::SetUp();
        skin = add(root, "skin");
        // Only skin carries a file name. The icon below it has none of its own, so its path must
        // be resolved against the file of an object above it.
        skin->setFile("C:\\app\\skin\\skin.xml");
        icon = add(skin, "icon");
        icon->setValue(".\\icons\\big.ico");
    }
    KVPXObj* skin = NULL;
    KVPXObj* icon = NULL;
};

TEST_F(Paths, GetPathResolvesAgainstTheOwnerFile) {
    EXPECT_STREQ("C:\\app\\skin\\icons\\big.ico", root->getPath("skin.icon"));
    // NULL and "" both mean the object itself, not a child.
    EXPECT_STREQ("C:\\app\\skin\\icons\\big.ico", icon->getPath(NULL));
    EXPECT_STREQ("C:\\app\\skin\\icons\\big.ico", icon->getPath(""));
    // The object that carries the file counts as its own owner, so "." gives the folder of
    // skin.xml.
    skin->setValue(".");
    EXPECT_STREQ("C:\\app\\skin", skin->getPath(NULL));
    EXPECT_EQ(0, KVPXObj::error());
}

TEST_F(Paths, GetPathWithoutOwnerFileExpandsOnly) {
    KVPXObj* log = add(root, "log");
    log->setValue("$(rootDir)\\kvphone.log");
    EXPECT_STREQ("C:\\app\\kvphone.log", root->getPath("log"));
    // With no file on the way up there is no folder to join, so the relative path comes back as it
    // is.
    log->setValue(".\\x");
    EXPECT_STREQ(".\\x", root->getPath("log"));
}

TEST_F(Paths, GetPathFailures) {
    // A missing object gives "" and no error, while a refused oid gives NULL and XERR_BADOID, so
    // callers must be ready for both.
    EXPECT_STREQ("", root->getPath("skin.missing"));
    EXPECT_EQ(0, KVPXObj::error());
    EXPECT_EQ(NULL, root->getPath("skin icon"));
    EXPECT_EQ(XERR_BADOID, KVPXObj::error());

    KVPXObj* ref = add(skin, "sub", "oref");
    ref->setValue(".\\sub.xml");
    // Plays a load that fails, with state -1 and a false result. The path must then be empty,
    // although the object's value is .\sub.xml.
    kvpx_state().refLoader = [](KVPXObj* obj) {
        obj->setRefState(-1);
        return false;
    };
    EXPECT_STREQ("", root->getPath("skin.sub"));
}

class Refs : public Expand {
protected:
    void SetUp() override {
        Expand::SetUp();
        KVPXObj* accounts = add(add(root, "voip"), "accounts", "array");
        account = add(accounts, "0");
        core = add(add(root, "settings"), "core");
        // A reference is just the target's oid kept as a value. It is taken from oid() because an
        // array item's oid does not use the name it was added with.
        add(core, "account")->setValue(account->oid());
    }
    KVPXObj* account = NULL;
    KVPXObj* core = NULL;
};

TEST_F(Refs, GetRefFollowsTheValue) {
    // The item was added as "0", yet its oid ends in 70001.
    EXPECT_EQ("voip.accounts.70001", account->oid());
    EXPECT_EQ(account, root->getRef("settings.core.account"));
    EXPECT_EQ(account, core->findChild("account")->getRef(NULL));
    ASSERT_EQ(0, KVPXObj::setEnv("acc", "accounts"));
    // The value is expanded before it is looked up, so this becomes voip.accounts.70001.
    core->findChild("account")->setValue("voip.$(acc).70001");
    EXPECT_EQ(account, core->getRef("account"));
    EXPECT_EQ(0, KVPXObj::error());
}

TEST_F(Refs, GetRefFailures) {
    struct Case {
        const char* what;
        const char* oid;
        const char* value;  // of settings.core.account
        int error;
    };
    // The error code tells the failures apart, since each returns NULL. A missing object or an
    // empty value gives XERR_NOOBJ and a refused argument XERR_BADOID, but a value that leads
    // nowhere leaves XERR_OK.
    const Case cases[] = {
        {"missing target", "settings.core.user", "voip", XERR_NOOBJ},
        {"empty value", "settings.core.account", "", XERR_NOOBJ},
        {"refused oid", "settings core", "voip", XERR_BADOID},
        {"value is no oid", "settings.core.account", "voip accounts", XERR_OK},
        {"value names nothing", "settings.core.account", "voip.accounts.1", XERR_OK},
    };
    for (const Case& c : cases) {
        core->findChild("account")->setValue(c.value);
        EXPECT_EQ(NULL, root->getRef(c.oid)) << c.what;
        EXPECT_EQ(c.error, KVPXObj::error()) << c.what;
    }
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // An object outside the tree can still be asked, but without a root there is nothing to
    // search.
    KVPXObj detached("x", "");
    EXPECT_EQ(NULL, detached.getRef(NULL));
    EXPECT_EQ(XERR_NOINIT, KVPXObj::error());
}

TEST_F(Expand, Environment) {
    EXPECT_STREQ("C:\\app", KVPXObj::getEnv("rootDir"));
    EXPECT_EQ(0, KVPXObj::setEnv("rootDir", "D:\\other"));
    EXPECT_STREQ("D:\\other", KVPXObj::getEnv("rootDir"));
    // Setting "" or NULL succeeds, and the name then reads as "" with XERR_FAIL recorded.
    EXPECT_EQ(0, KVPXObj::setEnv("rootDir", ""));
    EXPECT_STREQ("", KVPXObj::getEnv("rootDir"));
    EXPECT_EQ(XERR_FAIL, KVPXObj::error());
    EXPECT_EQ(0, KVPXObj::setEnv("over", NULL));
    EXPECT_STREQ("", KVPXObj::getEnv("over"));

    // A variable needs a name, so an empty or NULL one is refused.
    EXPECT_EQ(XERR_FAIL, KVPXObj::setEnv("", "x"));
    EXPECT_EQ(XERR_FAIL, KVPXObj::setEnv(NULL, "x"));
    EXPECT_STREQ("", KVPXObj::getEnv(NULL));
    EXPECT_EQ(XERR_FAIL, KVPXObj::error());

    EXPECT_EQ(0, KVPXObj::clearEnv());
    EXPECT_TRUE(kvpx_state().env.empty());
    while (KVPXObj::get_root()) KVPXObj::Exit();
    // Without a root the two functions answer differently: clearEnv with XERR_NOINIT, setEnv with
    // XERR_FAIL.
    EXPECT_EQ(XERR_NOINIT, KVPXObj::clearEnv());
    EXPECT_EQ(XERR_NOINIT, KVPXObj::error());
    EXPECT_EQ(XERR_FAIL, KVPXObj::setEnv("rootDir", "C:\\app"));
}

}  // namespace
