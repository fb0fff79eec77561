// kvpx_to_xml: golden texts at depths -1, 0 and 2, and the filter table.
#include "kvpx_file_fixture.h"

namespace {

// Compares the exact text toXML gives for a subtree, by depth and by filter. The tests share one
// tree built in SetUp, so a change to that file text shifts expected strings throughout. Depth -1
// prints on a single line, while 0 and 2 print indented lines that start at that level. A filter
// is a list of dotted paths, split by semicolons and read relative to the base object; a malformed
// one gives NULL and XERR_BADOID. The returned text lies in the shared buffer kvpx_state().xmlOut,
// so it has to be used or copied before the next call.
class ToXml : public FileStoreTest {
protected:
    void SetUp() override {
        FileStoreTest::SetUp();
        ASSERT_EQ(0, load(write("s.xml",
                                "<xObjEnt oid=\"settings\">"
                                "<core><account><host>h</host><pass>pw</pass></account><port>5</port></core>"
                                "<gui otype=\"ui\">t<skin>x</skin></gui>"
                                "<list otype=\"array\"><oitem oiid=\"7\"><name>a</name></oitem></list>"
                                "</xObjEnt>")));
        // pass is marked for encryption on purpose: the expected texts contain it as plain pw
        // without oenc, so toXML differs from a save here.
        kvpx_state().encNames.insert("pass");
        settings = at("settings");
    }
    // Copies the text out of the shared buffer. NULL becomes a visible marker, because a
    // std::string must not be built from a null pointer.
    std::string xml(KVPXObj* obj, const char* filter, int depth) {
        const char* text = obj->toXML(filter, depth);
        return text ? text : "(null)";
    }
    KVPXObj* settings = NULL;
};

TEST_F(ToXml, GoldenDepths) {
    KVPXObj* core = at("settings.core");
    // The base is printed as xObjEnt with its full oid, while the objects below it use their own
    // names as tags.
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt oid=\"settings.core\"><account><host>h</host>"
              "<pass>pw</pass></account><port>5</port></xObjEnt>",
              xml(core, NULL, -1));
    // The indented form ends its lines with LF, unlike saved files, which use CRLF.
    EXPECT_EQ("<?xml version=\"1.0\" ?>\n"
              "<xObjEnt oid=\"settings.core\">\n"
              "    <account>\n"
              "        <host>h</host>\n"
              "        <pass>pw</pass>\n"
              "    </account>\n"
              "    <port>5</port>\n"
              "</xObjEnt>\n",
              xml(core, NULL, 0));
    // Depth 2 puts the element at 2 x 4 = 8 blanks and its child at 12, while the XML declaration
    // stays at the left edge. The object's own text t follows its tag directly, before the line
    // break.
    EXPECT_EQ("<?xml version=\"1.0\" ?>\n"
              "        <xObjEnt otype=\"ui\" oid=\"settings.gui\">t\n"
              "            <skin>x</skin>\n"
              "        </xObjEnt>\n",
              xml(at("settings.gui"), NULL, 2));
    // An item printed as the base carries both its id and its full oid. Inside its array, as in
    // the next check, it is an oitem with the id alone.
    EXPECT_EQ("<?xml version=\"1.0\" ?>\n"
              "<xObjEnt oiid=\"7\" oid=\"settings.list.7\">\n"
              "    <name>a</name>\n"
              "</xObjEnt>\n",
              xml(at("settings.list.7"), NULL, 0));
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt otype=\"array\" oid=\"settings.list\">"
              "<oitem oiid=\"7\"><name>a</name></oitem></xObjEnt>",
              xml(at("settings.list"), NULL, -1));
    EXPECT_EQ(0, KVPXObj::error());
    // Both sides are char pointers, so this compares addresses and not texts.
    EXPECT_EQ(kvpx_state().xmlOut.c_str(), at("settings.list")->toXML(NULL, -1));  // shared buffer
}

TEST_F(ToXml, RootAndQuotes) {
    at("settings.core.port")->setValue("say \"hi\"");
    KVPXObj* quoted = new KVPXObj("q", "a\"b");
    at("settings.core")->attach(quoted);
    // A double quote is escaped in the value and in the type. The type attribute also changes to
    // single quotes, where types without a quote are printed in double ones.
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt oid=\"settings.core\"><account><host>h</host>"
              "<pass>pw</pass></account><port>say &quot;hi&quot;</port><q otype='a&quot;b' /></xObjEnt>",
              xml(at("settings.core"), NULL, -1));
    // From the root, the filter path begins with a top-level name, and the root's own oid is
    // empty.
    const std::string whole = xml(root, "settings.core.port", -1);
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt oid=\"\"><settings><core><port>say &quot;hi&quot;"
              "</port></core></settings></xObjEnt>",
              whole);
}

// body is the text expected between the tags of the base. An empty string means that the base is
// still printed, but as an empty element.
struct FilterCase {
    const char* what;
    const char* filter;
    const char* body;  // NULL: refused
};

// In *.skin the star matches core, gui and list, so all three are printed, but below them only
// skin passes; core and list therefore end up empty. core.account keeps everything below account
// and drops port. A separator is tolerated only at the end of something: core.port; and gui. work,
// whereas ;core, core;;gui, .core and core..port are refused.
const FilterCase kFilters[] = {
    {"no filter: everything", NULL,
     "<core><account><host>h</host><pass>pw</pass></account><port>5</port></core>"
     "<gui otype=\"ui\">t<skin>x</skin></gui><list otype=\"array\"><oitem oiid=\"7\"><name>a</name>"
     "</oitem></list>"},
    {"a single star: everything", "*",
     "<core><account><host>h</host><pass>pw</pass></account><port>5</port></core>"
     "<gui otype=\"ui\">t<skin>x</skin></gui><list otype=\"array\"><oitem oiid=\"7\"><name>a</name>"
     "</oitem></list>"},
    {"a path: what lies on it and below its end", "core.account",
     "<core><account><host>h</host><pass>pw</pass></account></core>"},
    {"star then a name: each child, below it only that name", "*.skin",
     "<core /><gui otype=\"ui\">t<skin>x</skin></gui><list otype=\"array\" />"},
    {"names ignore case", "CORE.Port", "<core><port>5</port></core>"},
    {"several pieces", "core.port;gui", "<core><port>5</port></core><gui otype=\"ui\">t<skin>x</skin></gui>"},
    {"a trailing semicolon changes nothing", "core.port;", "<core><port>5</port></core>"},
    {"a trailing dot is ignored", "gui.", "<gui otype=\"ui\">t<skin>x</skin></gui>"},
    {"items by their id", "list.7.name", "<list otype=\"array\"><oitem oiid=\"7\"><name>a</name></oitem></list>"},
    {"nothing matches", "none", ""},
    {"a leading semicolon", ";core", NULL},
    {"two semicolons", "core;;gui", NULL},
    {"a semicolon alone", ";", NULL},
    {"a blank", "core port", NULL},
    {"an empty name", "core..port", NULL},
    {"a leading dot", ".core", NULL},
    {"angle brackets", "core<", NULL},
};

TEST_F(ToXml, FilterTable) {
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.what);
        const char* text = settings->toXML(c.filter, -1);
        if (!c.body) {
            EXPECT_EQ(NULL, text);
            EXPECT_EQ(XERR_BADOID, KVPXObj::error());
            continue;
        }
        ASSERT_TRUE(text);
        // The base without content is printed in the short self-closing form, so the expected text
        // cannot be built by leaving the middle empty.
        const std::string expected =
            std::string("<?xml version=\"1.0\" ?>") +
            (*c.body ? std::string("<xObjEnt oid=\"settings\">") + c.body + "</xObjEnt>"
                     : std::string("<xObjEnt oid=\"settings\" />"));
        EXPECT_EQ(expected, text);
    }
}

TEST_F(ToXml, FailingReferences) {
    // Adding the reference succeeds although gone.xml does not exist; the failure shows only when
    // toXML reaches it.
    ASSERT_EQ(0, KVPXObj::addXml("<xObjEnt oid=\"settings.core.bad\" otype=\"oref\">./gone.xml</xObjEnt>"));
    // A failing child is left out; the rest prints.
    EXPECT_EQ("<?xml version=\"1.0\" ?><xObjEnt oid=\"settings.core\"><account><host>h</host>"
              "<pass>pw</pass></account><port>5</port></xObjEnt>",
              xml(at("settings.core"), NULL, -1));
    // As the base it gives no text.
    EXPECT_EQ(NULL, at("settings.core.bad")->toXML(NULL, -1));
    EXPECT_EQ(XERR_REFFAILED, KVPXObj::error());
}

}  // namespace
