// Store files and XML texts made to hurt: deep nesting, huge oids, huge names. Each is
// refused or loaded quickly through the exports of kvpxlib.dll, and nothing crashes.
#include "kvpxlib_store_fixture.h"
#include "kvtest_support.h"

#include <functional>
#include <string>

namespace {

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    // The results reach megabytes, so the room is taken once instead of growing step by step.
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// An xObjEnt for oid x holding `levels` elements in all, one inside the other.
std::string nested(size_t levels) {
    // The xObjEnt is the first level, so levels - 1 elements go inside it: nested(256) has 255 n
    // elements.
    return "<xObjEnt oid=\"x\">" + repeat("<n>", levels - 1) + "v" + repeat("</n>", levels - 1) +
           "</xObjEnt>";
}

// An oid of `names` names "a".
std::string long_oid(size_t names) { return repeat("a.", names - 1) + "a"; }

const std::string kLongName(1 << 20, 'q');

// Milliseconds the call takes.
unsigned elapsed(const std::function<void()>& call) {
    const DWORD start = GetTickCount();
    call();
    // Both values are unsigned, so the difference stays right even when the tick count wraps to 0
    // between the two reads.
    return GetTickCount() - start;
}

// Generous: the faults this guards against took tens of seconds or crashed.
const unsigned kFast = 3000;

class Hostile : public BoundStore {
protected:
    void SetUp() override {
        BoundStore::SetUp();
        ASSERT_EQ(0, kvpx_init());
    }
};

TEST_F(Hostile, FilesLoadQuicklyOrAreRefused) {
    // The limits are tested on both sides: 256 levels load and 257 give -13; an oid of 256 names
    // gets 4, and one more name gives -11. Tags inside a comment do not count as nesting. A '>'
    // inside quotes does not end a tag, so the 300 elements below x count in full and go over the
    // limit.
    const struct {
        const char* what;
        std::string text;
        int code;
        const char* present;  // an oid that the load makes, or NULL
    } cases[] = {
        {"nesting at the limit", nested(256), 0, "x.n"},
        {"nesting one above the limit", nested(257), -13, NULL},
        {"10,000 levels", nested(10000), -13, NULL},
        {"deep nesting in a comment only",
         "<!--" + repeat("<n>", 10000) + "--><xObjEnt oid=\"x\" />", 0, "x"},
        {"'>' in quoted values does not hide nesting",
         "<xObjEnt oid=\"x\">" + repeat("<n a='>'>", 300) + repeat("</n>", 300) + "</xObjEnt>", -13,
         NULL},
        {"oid of 256 names", "<xObjEnt oid=\"" + long_oid(256) + "\" />", 4, NULL},
        {"oid of 257 names", "<xObjEnt oid=\"" + long_oid(257) + "\" />", -11, NULL},
        {"oid of 370,000 names", "<xObjEnt oid=\"" + long_oid(370000) + "\" />", -11, NULL},
        {"a name of 1 MB", "<xObjEnt oid=\"x\"><" + kLongName + ">v</" + kLongName + "></xObjEnt>",
         0, "x"},
        {"an oid of one 1 MB name", "<xObjEnt oid=\"" + kLongName + "\">v</xObjEnt>", 0, NULL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TempDir dir;
        const std::string file = dir.file("hostile.xml");
        ASSERT_TRUE(kvtest::write_file(file, c.text));
        // No case expects 1, so a result that was never assigned cannot pass.
        int rc = 1;
        EXPECT_LT(elapsed([&] { rc = kvpx_load(file.c_str()); }), kFast);
        EXPECT_EQ(c.code, rc);
        if (c.present) {
            EXPECT_NE(nullptr, kvpx_get(NULL, c.present));
        }
        // After a refused load, too, the store must still answer and save in time. The results of
        // setting and saving are not compared, because x does not exist in some of the cases.
        const char* xml = NULL;
        EXPECT_LT(elapsed([&] { xml = kvpx_to_xml(NULL, NULL, 0); }), kFast);
        EXPECT_NE(nullptr, xml);
        EXPECT_LT(elapsed([&] {
                      kvpx_set_val(NULL, "x", "changed");
                      kvpx_save(NULL);
                  }),
                  kFast);
        // Exit returns 0 as long as there was a root to leave, so the loop ends once the tree is
        // gone, whatever the init count was. The next case then starts with an empty tree.
        while (kvpx_exit() == 0) {
        }
        ASSERT_EQ(0, kvpx_init());
    }
}

TEST_F(Hostile, TheDeepestObjectAtTheLimitIsThere) {
    kvtest::TempDir dir;
    const std::string file = dir.file("deep.xml");
    ASSERT_TRUE(kvtest::write_file(file, nested(256)));
    ASSERT_EQ(0, kvpx_load(file.c_str()));
    // One x and 255 times n make 256 names, so the deepest object that loads has an oid exactly at
    // the limit for names and can still be reached.
    const std::string oid = "x" + repeat(".n", 255);
    EXPECT_STREQ("v", kvpx_obj_val(NULL, oid.c_str()));
    EXPECT_STREQ(oid.c_str(), kvpx_obj_oid(NULL, oid.c_str()));
}

TEST_F(Hostile, ClientTextsNestingTooDeepAreRefused) {
    KVPXObj* x = kvpx_create("x", NULL);
    ASSERT_EQ(0, kvpx_add(NULL, NULL, x));
    const std::string deep = nested(10000);
    const std::string above = nested(257);
    const std::string at_limit = nested(256);
    const struct {
        const char* what;
        std::function<int(const char*)> call;
    } calls[] = {
        {"add_xml", [](const char* t) { return kvpx_add_xml(t); }},
        {"update_xml", [](const char* t) { return kvpx_update_xml(t); }},
        {"merge_xml", [](const char* t) { return kvpx_merge_xml(t); }},
        {"to_obj",
         [](const char* t) {
             // The other calls return a code, this one an object that the caller owns. It is
             // deleted at once and turned into 0, and a NULL into the error code, so one loop can
             // check them alike.
             KVPXObj* obj = kvpx_to_obj(t);
             if (obj) kvpx_del(obj, NULL);
             return obj ? 0 : kvpx_error();
         }},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.what);
        // Texts passed in by a client are refused with -7, where a file with the same nesting
        // gives -13. The text one level over the limit matters as much as the huge one, since it
        // shows where the limit lies.
        for (const std::string* text : {&deep, &above}) {
            int rc = 1;
            EXPECT_LT(elapsed([&] { rc = c.call(text->c_str()); }), kFast);
            EXPECT_EQ(-7, rc);
            EXPECT_EQ(-7, kvpx_error());
        }
        // At the limit the calls may return a positive number, so just a negative one counts as a
        // refusal.
        EXPECT_LE(0, c.call(at_limit.c_str()));
    }
    const std::string oid_too_long = "<xObjEnt oid=\"" + long_oid(370000) + "\" />";
    int rc = 1;
    EXPECT_LT(elapsed([&] { rc = kvpx_merge_xml(oid_too_long.c_str()); }), kFast);
    EXPECT_EQ(-11, rc);
}

// With 370,000 names, work that grows with the square of the count would take about 137 billion
// steps and miss the time limit by far. The lookup finds nothing, the XML call still returns a
// text, and setting a value fails with -5.
TEST_F(Hostile, LongOidsFromClientsCostTheirLength) {
    const std::string oid = long_oid(370000);
    EXPECT_LT(elapsed([&] { EXPECT_EQ(nullptr, kvpx_get(NULL, oid.c_str())); }), kFast);
    EXPECT_LT(elapsed([&] { EXPECT_NE(nullptr, kvpx_to_xml(NULL, oid.c_str(), -1)); }), kFast);
    EXPECT_LT(elapsed([&] { EXPECT_EQ(-5, kvpx_set_val(NULL, oid.c_str(), "v")); }), kFast);
}

}  // namespace
