// A store file that holds several top-level objects is saved with all of them, each
// where it was, in the order of the file, through the exports of kvpxlib.dll.
#include "kvpxlib_store_fixture.h"
#include "kvtest_support.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// The "oid" of each xObjEnt line of a saved file, in order ("-" for none).
std::vector<std::string> saved_objects(const std::string& file) {
    std::vector<std::string> oids;
    // Counts on the saved file having each xObjEnt on its own line; two on one line would be seen
    // as one.
    for (const std::string& line : kvtest::grep(kvtest::read_lines(file), "<xObjEnt")) {
        const size_t at = line.find(" oid=\"");
        // The searched text is six characters long, so at + 6 is the first character of the oid
        // and the next quote ends it. The leading blank keeps an attribute whose name merely ends
        // in oid from matching.
        oids.push_back(
            at == std::string::npos ? "-" : line.substr(at + 6, line.find('"', at + 6) - at - 6));
    }
    return oids;
}

struct PartsCase {
    const char* what;
    const char* text;
    const char* changed;                                       // the value set before saving
    std::vector<std::string> saved;                            // the xObjEnt oids of the saved file
    std::vector<std::pair<const char*, const char*> > values;  // after a fresh load
};

class FileParts : public BoundStore {};

// Each case runs twice through the store. The first run loads, changes one value, saves and
// compares the order of the objects. The second starts from a new tree, so the values it finds can
// come from the file alone and not from memory.
TEST_F(FileParts, EveryObjectOfTheFileIsSavedAndReadBack) {
    // An object that lies inside another of the same file is not written separately: a.x is saved
    // within a, so three objects become {"a", "b"}, and a.x.y still reads 5 after the load. In the
    // same way a file that holds the root is saved as one object without an oid, with b inside it.
    const PartsCase cases[] = {
        {"two objects, the first changed",
         "<xObjEnt oid=\"a\"><v>1</v></xObjEnt><xObjEnt oid=\"b\"><w>2</w></xObjEnt>",
         "a.v",
         {"a", "b"},
         {{"a.v", "changed"}, {"b.w", "2"}}},
        {"two objects, the second changed",
         "<xObjEnt oid=\"a\"><v>1</v></xObjEnt><xObjEnt oid=\"b\"><w>2</w></xObjEnt>",
         "b.w",
         {"a", "b"},
         {{"a.v", "1"}, {"b.w", "changed"}}},
        {"the file's order kept",
         "<xObjEnt oid=\"b\"><w>2</w></xObjEnt><xObjEnt oid=\"a\"><v>1</v></xObjEnt>"
         "<xObjEnt oid=\"c\" otype=\"t\">3</xObjEnt>",
         "a.v",
         {"b", "a", "c"},
         {{"a.v", "changed"}, {"b.w", "2"}, {"c", "3"}}},
        {"an object inside another goes with it",
         "<xObjEnt oid=\"a\"><v>1</v></xObjEnt><xObjEnt oid=\"a.x\"><y>5</y></xObjEnt>"
         "<xObjEnt oid=\"b\"><w>2</w></xObjEnt>",
         "b.w",
         {"a", "b"},
         {{"a.v", "1"}, {"a.x.y", "5"}, {"b.w", "changed"}}},
        {"the root and an object",
         "<xObjEnt><r>0</r></xObjEnt><xObjEnt oid=\"b\"><w>2</w></xObjEnt>",
         "r",
         {"-"},
         {{"r", "changed"}, {"b.w", "2"}}},
        {"one object as before",
         "<xObjEnt oid=\"a\"><v>1</v></xObjEnt>",
         "a.v",
         {"a"},
         {{"a.v", "changed"}}},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::string file = dir.file("parts.xml");
        ASSERT_TRUE(kvtest::write_file(file, c.text));
        ASSERT_EQ(0, kvpx_init());
        ASSERT_EQ(0, kvpx_load(file.c_str()));
        ASSERT_EQ(0, kvpx_set_val(NULL, c.changed, "changed"));
        ASSERT_EQ(0, kvpx_save(NULL));
        EXPECT_EQ(c.saved, saved_objects(file)) << kvtest::read_file(file);
        ASSERT_EQ(0, kvpx_exit());

        ASSERT_EQ(0, kvpx_init());
        ASSERT_EQ(0, kvpx_load(file.c_str()));
        for (const auto& v : c.values)
            EXPECT_STREQ(v.second, kvpx_obj_val(NULL, v.first)) << v.first;
        // Saved again, the file stays the same.
        const std::string once = kvtest::read_file(file);
        // The value is already "changed", but setting it again still marks the file dirty, so the
        // save has something to write. The result must match the first save byte for byte.
        ASSERT_EQ(0, kvpx_set_val(NULL, c.changed, "changed"));
        ASSERT_EQ(0, kvpx_save(NULL));
        EXPECT_EQ(once, kvtest::read_file(file));
        ASSERT_EQ(0, kvpx_exit());
    }
}

// more.xml puts a.m below a, which belongs to main.xml. Saving main must therefore write a without
// that child and keep the include line that brings it back. If the child were written too, its
// value would stand in both files.
TEST_F(FileParts, ObjectsOfOtherFilesStayInTheirOwn) {
    kvtest::TempDir dir;
    const std::string main = dir.file("main.xml");
    const std::string more = dir.file("more.xml");
    ASSERT_TRUE(kvtest::write_file(main,
                                   "<xObjEnt oid=\"a\"><v>1</v></xObjEnt><xObjEnt oid=\"b\" />"
                                   "<include>./more.xml</include>"));
    ASSERT_TRUE(kvtest::write_file(more, "<xObjEnt oid=\"a.m\"><n>7</n></xObjEnt>"));
    ASSERT_EQ(0, kvpx_init());
    ASSERT_EQ(0, kvpx_load(main.c_str()));
    ASSERT_EQ(0, kvpx_set_val(NULL, "a.v", "2"));
    ASSERT_EQ(0, kvpx_save(NULL));
    const std::string saved = kvtest::read_file(main);
    // b has neither value nor children, and it must still be written.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), saved_objects(main)) << saved;
    EXPECT_EQ(std::string::npos, saved.find("<n>")) << saved;
    EXPECT_NE(std::string::npos, saved.find("<include>./more.xml</include>")) << saved;
    EXPECT_EQ("<xObjEnt oid=\"a.m\"><n>7</n></xObjEnt>", kvtest::read_file(more));  // not dirty
}

}  // namespace
