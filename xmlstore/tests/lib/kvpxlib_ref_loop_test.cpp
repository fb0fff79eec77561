// References that lead back into their own files, and a tree that starts afresh after
// the last kvpx_exit, through the exports of kvpxlib.dll.
#include "kvpxlib_store_fixture.h"
#include "kvtest_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<const char*, const char*> > Files;

void write_files(const kvtest::TempDir& dir, const Files& files) {
    for (const auto& f : files) ASSERT_TRUE(kvtest::write_file(dir.file(f.first), f.second));
}

// A client's walk over the tree: counting the children loads a reference.
int walk(KVPXObj* obj, int depth = 0) {
    if (depth > 64) return 1000000;  // a walk that does not end
    int seen = 1;
    const int n = kvpx_get_count(obj, NULL);
    for (int i = 0; i < n; ++i) seen += walk(kvpx_get_idx(obj, i), depth + 1);
    return seen;
}

std::string to_xml() {
    const char* text = kvpx_to_xml(NULL, NULL, -1);
    return text ? text : "(null)";
}

struct LoopCase {
    const char* what;
    Files files;          // the first is loaded
    const char* failed;   // oid of the reference that is not followed
    const char* printed;  // the tree, compact
};

const char kDecl[] = "<?xml version=\"1.0\" ?>";

class RefLoop : public BoundStore {};

TEST_F(RefLoop, ReferenceBackIntoItsOwnPathFailsAndEverythingEnds) {
    const LoopCase cases[] = {
        {"a file whose reference names the file itself",
         {{"a.xml", "<xObjEnt oid=\"s\"><name>n</name><r otype=\"oref\">./a.xml</r></xObjEnt>"}},
         "s.r",
         "<xObjEnt oid=\"\"><s><name>n</name></s></xObjEnt>"},
        {"a reference's file that names itself",
         {{"a.xml", "<xObjEnt oid=\"s\"><name>n</name><r otype=\"oref\">./b.xml</r></xObjEnt>"},
          {"b.xml", "<xObjEnt oid=\"$(_oid_)\"><v>b</v><r otype=\"oref\">./b.xml</r></xObjEnt>"}},
         "s.r.r",
         "<xObjEnt oid=\"\"><s><name>n</name><r><v>b</v></r></s></xObjEnt>"},
        {"two files whose references name each other",
         {{"a.xml", "<xObjEnt oid=\"s\"><name>n</name><r otype=\"oref\">./b.xml</r></xObjEnt>"},
          {"b.xml",
           "<xObjEnt oid=\"$(_oid_)\"><v>b</v><back otype=\"oref\">./a.xml</back></xObjEnt>"}},
         "s.r.back",
         "<xObjEnt oid=\"\"><s><name>n</name><r><v>b</v></r></s></xObjEnt>"},
        {"a chain of three back to the first",
         {{"a.xml", "<xObjEnt oid=\"s\"><name>n</name><r otype=\"oref\">./b.xml</r></xObjEnt>"},
          {"b.xml",
           "<xObjEnt oid=\"$(_oid_)\"><v>b</v><next otype=\"oref\">./c.xml</next></xObjEnt>"},
          {"c.xml",
           "<xObjEnt oid=\"$(_oid_)\"><w>c</w><back otype=\"oref\">./a.xml</back></xObjEnt>"}},
         "s.r.next.back",
         "<xObjEnt oid=\"\"><s><name>n</name><r><v>b</v><next><w>c</w></next></r></s></xObjEnt>"},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        write_files(dir, c.files);
        const std::string main = dir.file(c.files[0].first);
        const DWORD start = GetTickCount();

        ASSERT_EQ(0, kvpx_init());
        ASSERT_EQ(0, kvpx_load(main.c_str()));
        EXPECT_LT(walk(NULL), 100);
        EXPECT_EQ(std::string(kDecl) + c.printed, to_xml());
        EXPECT_EQ(-1, kvpx_expand(NULL, c.failed));
        EXPECT_EQ(nullptr, kvpx_get(NULL, (std::string(c.failed) + ".x").c_str()));
        EXPECT_EQ(-16, kvpx_error());
        EXPECT_STREQ("n", kvpx_obj_val(NULL, "s.name"));

        // Saved, the failed reference stays a reference to its file.
        ASSERT_EQ(0, kvpx_set_val(NULL, "s.name", "m"));
        EXPECT_EQ(0, kvpx_save(NULL));
        const std::string saved = kvtest::read_file(main);
        EXPECT_NE(std::string::npos, saved.find("<name>m</name>")) << saved;
        EXPECT_NE(std::string::npos, saved.find("otype=\"oref\">./")) << saved;
        ASSERT_EQ(0, kvpx_exit());

        // The saved file loads into the same tree.
        ASSERT_EQ(0, kvpx_init());
        ASSERT_EQ(0, kvpx_load(main.c_str()));
        EXPECT_LT(walk(NULL), 100);
        std::string printed = std::string(kDecl) + c.printed;
        printed.replace(printed.find("<name>n"), 7, "<name>m");
        EXPECT_EQ(printed, to_xml());
        ASSERT_EQ(0, kvpx_exit());
        EXPECT_LT(GetTickCount() - start, 1000u);
    }
}

// What a session of the store makes of a file: the load's result, the tree, how one
// object reads, and the file saved after one change.
std::string session(const std::string& path, const char* text) {
    EXPECT_TRUE(kvtest::write_file(path, text));
    std::string seen;
    seen += "init=" + std::to_string(kvpx_init());
    seen += ";load=" + std::to_string(kvpx_load(path.c_str()));
    seen += ";walk=" + std::to_string(walk(NULL));
    seen += ";xml=" + to_xml();
    seen += ";flags=" + std::to_string(kvpx_get_flags(kvpx_get(NULL, "s"), "acc"));
    seen += ";file=" + std::string(kvpx_obj_file(NULL, "s.acc"));
    seen += ";set=" + std::to_string(kvpx_set_val(NULL, "s.name", "m"));
    seen += ";save=" + std::to_string(kvpx_save(NULL));
    seen += ";saved=" + kvtest::read_file(path);
    seen += ";exit=" + std::to_string(kvpx_exit());
    return seen;
}

// kvpxlib.dll loaded and bound for a scope: a store that has never run.
class FreshLibrary {
public:
    FreshLibrary() : lib_(LoadLibraryA("kvpxlib")) {
        EXPECT_NE(nullptr, lib_);
        EXPECT_EQ(0, kvpx_bind_module(lib_));
    }
    ~FreshLibrary() {
        kvpx_unbind_module();
        FreeLibrary(lib_);
    }
    FreshLibrary(const FreshLibrary&) = delete;
    FreshLibrary& operator=(const FreshLibrary&) = delete;

private:
    HMODULE lib_;
};

const char kEarlier[] =
    "<xObjEnt oid=\"s\"><name>n</name><acc otype=\"oref\">./acc.xml</acc></xObjEnt>";
const char kAcc[] = "<xObjEnt oid=\"$(_oid_)\"><host>h</host></xObjEnt>";
const char kLater[] = "<xObjEnt oid=\"s\"><name>n</name><acc><x>1</x></acc></xObjEnt>";

TEST(StoreRestart, LaterTreeLoadsAsIfAlone) {
    kvtest::TempDir dir;
    ASSERT_TRUE(kvtest::write_file(dir.file("acc.xml"), kAcc));
    const std::string later = dir.file("later.xml");
    std::string alone;
    {
        FreshLibrary lib;
        alone = session(later, kLater);
    }
    EXPECT_NE(std::string::npos, alone.find(";flags=24;")) << alone;  // attached, children
    EXPECT_NE(std::string::npos, alone.find("<x>1</x>")) << alone;

    FreshLibrary lib;
    const std::string earlier = session(dir.file("earlier.xml"), kEarlier);
    EXPECT_NE(std::string::npos, earlier.find("<host>h</host>")) << earlier;
    EXPECT_EQ(alone, session(later, kLater));
}

}  // namespace
