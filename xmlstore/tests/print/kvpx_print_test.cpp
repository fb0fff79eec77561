// PrintToString: golden texts at depths -1, 0 and 2, and the same bytes as TinyXML's
// own printing into a file over a small corpus.
#include "kvpx_print.h"

#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Compares the text from PrintToString with fixed strings and with what TinyXML itself prints for
// the same nodes. Depth -1 asks for the compact form; from 0 up, each level indents by four
// spaces. The golden cases spell out the expected layout, while the corpus takes TinyXML as the
// measure: its file printing for depths 0 to 3 and its stream operator for the compact form. The
// helpers turn each way of printing into a string, so that all comparisons are byte for byte.
std::string print(const TiXmlNode* node, int depth, std::string out = "") {
    PrintToString(node, &out, depth);
    return out;
}

std::string print_attribute(const TiXmlAttribute* attribute) {
    std::string out;
    PrintToString(attribute, &out, 0);
    return out;
}

// A parse error is recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The test goes on with whatever was parsed.
TiXmlDocument parse(const std::string& xml) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    EXPECT_FALSE(doc.Error()) << doc.ErrorDesc() << " in " << xml;
    return doc;
}

// What TinyXML prints into a binary file for the node at this depth.
std::string tinyxml_print(const TiXmlNode* node, int depth) {
    kvtest::TempDir dir;
    const std::string path = dir.file("print.xml");
    // Binary mode keeps each line break a single LF; in text mode Windows would write CR LF and
    // the comparison with PrintToString would fail.
    FILE* f = fopen(path.c_str(), "wb");
    // This text matches no printed node, so a file that cannot be opened shows up as a failed
    // comparison.
    if (!f) return "<no file>";
    node->Print(f, depth);
    // Closing writes out the buffered text, so it has to happen before the file is read back.
    fclose(f);
    return kvtest::read_file(path);
}

// Puts a CR before each LF, so "a\n" becomes "a\r\n". It expects text without CR LF pairs, which
// would otherwise get a second CR.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

struct GoldenCase {
    const char* what;
    const char* xml;
    bool whole_document;  // else the document's first node
    // Depth 2 means eight spaces before the node, and its children then get twelve.
    int depth;
    const char* expected;
};

// The source has no white space between its elements, so every line break and indent in the
// expected texts comes from the printer.
const char kSettings[] = "<?xml version=\"1.0\" ?><xObjEnt oid=\"settings\"><core>x</core></xObjEnt>";
const char kTextAndChild[] = "<a>t<b>u</b></a>";
// The value holds double quotes, which makes the printer put it in single quotes. The inner quotes
// are still written as &quot;.
const char kQuoteAttr[] = "<a q='say \"hi\"' r=\"1\" />";
const char kComment[] = "<!-- c -->";
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
const char kUnknown[] = "<!DOCTYPE x>";
const char kOnlyText[] = "<a>x &amp; &lt;y&gt;</a>";

// An element whose one child is text stays on one line. With any other child, the children that
// are not text go on lines of their own, one level deeper, and the end tag gets its own line too.
// A line break after the last tag comes from printing the document; a node printed alone ends
// without one.
const GoldenCase kGolden[] = {
    {"document at 0", kSettings, true, 0,
     "<?xml version=\"1.0\" ?>\n<xObjEnt oid=\"settings\">\n    <core>x</core>\n</xObjEnt>\n"},
    {"document at 2: the declaration is not indented", kSettings, true, 2,
     "<?xml version=\"1.0\" ?>\n        <xObjEnt oid=\"settings\">\n"
     "            <core>x</core>\n        </xObjEnt>\n"},
    {"document compact", kSettings, true, -1,
     "<?xml version=\"1.0\" ?><xObjEnt oid=\"settings\"><core>x</core></xObjEnt>"},
    {"document compact ends with its first element", "<a /><!-- after -->", true, -1, "<a />"},
    {"document at 0 keeps nodes after the element", "<a /><!-- after -->", true, 0,
     "<a />\n<!-- after -->\n"},

    {"only a text child at 0", kOnlyText, false, 0, "<a>x &amp; &lt;y&gt;</a>"},
    {"only a text child at 2", kOnlyText, false, 2, "        <a>x &amp; &lt;y&gt;</a>"},
    {"only a text child compact", kOnlyText, false, -1, "<a>x &amp; &lt;y&gt;</a>"},

    {"text then child at 0", kTextAndChild, false, 0, "<a>t\n    <b>u</b>\n</a>"},
    {"text then child at 2", kTextAndChild, false, 2,
     "        <a>t\n            <b>u</b>\n        </a>"},
    {"text then child compact", kTextAndChild, false, -1, "<a>t<b>u</b></a>"},

    {"double quote in a value at 0", kQuoteAttr, false, 0,
     "<a q='say &quot;hi&quot;' r=\"1\" />"},
    {"double quote in a value at 2", kQuoteAttr, false, 2,
     "        <a q='say &quot;hi&quot;' r=\"1\" />"},
    {"double quote in a value compact", kQuoteAttr, false, -1,
     "<a q='say &quot;hi&quot;' r=\"1\" />"},

    {"comment at 0", kComment, false, 0, "<!-- c -->"},
    {"comment at 2", kComment, false, 2, "        <!-- c -->"},
    {"comment compact", kComment, false, -1, "<!-- c -->"},

    {"declaration at 0", kDeclaration, false, 0,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"},
    {"declaration at 2", kDeclaration, false, 2,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"},
    {"declaration compact", kDeclaration, false, -1,
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>"},

    {"unknown markup at 0", kUnknown, false, 0, "<!DOCTYPE x>"},
    {"unknown markup at 2", kUnknown, false, 2, "        <!DOCTYPE x>"},
    {"unknown markup compact", kUnknown, false, -1, "<!DOCTYPE x>"},

    {"empty element at 2", "<e></e>", false, 2, "        <e />"},
    {"comment inside an element at 0", "<a><!--c--></a>", false, 0, "<a>\n    <!--c-->\n</a>"},
};

class PrintGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PrintGolden, Prints) {
    const GoldenCase& c = GetParam();
    TiXmlDocument doc = parse(c.xml);
    // The cases for a single node have one node at the top of their text, so the first child is
    // the node meant.
    const TiXmlNode* node = c.whole_document ? &doc : doc.FirstChild();
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(c.expected, print(node, c.depth)) << c.what;
}

// The generated test names carry just an index, which is why the failure message adds the case's
// own description.
INSTANTIATE_TEST_SUITE_P(Cases, PrintGolden, ::testing::ValuesIn(kGolden));

// The output string is added to and not cleared, so a caller can collect several nodes in one
// string and must empty it before using it afresh.
TEST(Print, AppendsToWhatIsThere) {
    TiXmlDocument doc = parse("<a />");
    EXPECT_EQ("pre<a />", print(doc.FirstChild(), 0, "pre"));
    EXPECT_EQ("pre<a />", print(doc.FirstChild(), -1, "pre"));
}

TEST(Print, NullDoesNothing) {
    std::string out = "pre";
    // The casts choose between the overloads for nodes and attributes; a bare nullptr would fit
    // both and not compile.
    PrintToString(static_cast<const TiXmlNode*>(nullptr), &out, 0);
    PrintToString(static_cast<const TiXmlAttribute*>(nullptr), &out, 0);
    EXPECT_EQ("pre", out);
    TiXmlDocument doc = parse("<a />");
    PrintToString(&doc, nullptr, 0);  // no crash
}

// At depth 3 an element would start after twelve spaces. Text gets none, because added spaces
// would become part of the content, but it is still escaped.
TEST(Print, TextNodeIsNotIndented) {
    TiXmlText text("a<b");
    EXPECT_EQ("a&lt;b", print(&text, 3));
}

// Both forms of quoting: double quotes as a rule, single ones when the value itself contains a
// double quote.
TEST(Print, AttributeAlone) {
    TiXmlAttribute plain("n", "v&");
    TiXmlAttribute quoted("n", "a\"b");
    EXPECT_EQ("n=\"v&amp;\"", print_attribute(&plain));
    EXPECT_EQ("n='a&quot;b'", print_attribute(&quoted));
}

// Small files, each showing one thing TinyXML's printer does.
const char* const kCorpus[] = {
    // a store file
    "<?xml version=\"1.0\" ?>\n"
    "<xObjEnt otype=\"settings\" oid=\"settings\">\n"
    "  <core><account otype=\"oref\">voip.accounts.1</account><user /></core>\n"
    "  <accounts><oitem oiid=\"1\" otype=\"vacc\"><host oenc=\"1\">QUJD</host>"
    "<login>me</login></oitem><oitem oiid=\"2\" /></accounts>\n"
    "</xObjEnt>\n",
    // entities and control characters in texts and attributes
    "<e a=\"&amp;&lt;&gt;&apos;\" b='&quot;'>&amp; &lt;tag&gt; &quot;q&quot; &apos;s&apos; "
    "&#x01;&#x1F; caf\xC3\xA9</e>",
    // comments and unknown markup around and inside elements
    "<!DOCTYPE store><!-- top --><r><!-- in --><x/><!--two--></r><!-- after -->",
    // character data, alone and among other children
    "<r><c><![CDATA[<raw> & text]]></c><m>t<![CDATA[x]]><k/></m></r>",
    // mixed content
    "<p>one<b>two</b>three<i/>four</p>",
    // deep nesting
    "<a><b><c><d><e><f>deep</f></e></d></c></b></a>",
    // a declaration with every field
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><r v=\"1\"/>",
    // only a comment
    "<!-- nothing else -->",
};

class PrintCorpus : public ::testing::TestWithParam<const char*> {};

// The text is loaded from a file here, so parsing takes the same way as for a real store file. The
// document is then checked against both TinyXML's Print and its SaveFile.
TEST_P(PrintCorpus, SameBytesAsTinyXmlFiles) {
    kvtest::TempDir dir;
    const std::string source = dir.file("source.xml");
    ASSERT_TRUE(kvtest::write_file(source, GetParam()));
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(source.c_str())) << doc.ErrorDesc();

    const std::string ours = print(&doc, 0);
    EXPECT_EQ(tinyxml_print(&doc, 0), ours);

    // SaveFile writes in text mode: line breaks become CR LF.
    const std::string saved = dir.file("saved.xml");
    ASSERT_TRUE(doc.SaveFile(saved.c_str()));
    EXPECT_EQ(kvtest::read_file(saved), with_crlf(ours));

    // Each top node is also printed alone at four depths, since the document as a whole is
    // compared just at depth 0.
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling())
        for (int depth = 0; depth <= 3; ++depth)
            EXPECT_EQ(tinyxml_print(node, depth), print(node, depth)) << "depth " << depth;
}

// Nodes are compared one at a time because the compact form of a whole document stops after its
// first element. A comment behind the root element would otherwise go unchecked.
TEST_P(PrintCorpus, CompactIsTinyXmlStreamOutput) {
    TiXmlDocument doc = parse(GetParam());
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling()) {
        std::string stream;
        stream << *node;
        EXPECT_EQ(stream, print(node, -1));
    }
}

// Both corpus tests run once for each text, so a new entry in kCorpus is checked in the indented
// and the compact form without further code.
INSTANTIATE_TEST_SUITE_P(Files, PrintCorpus, ::testing::ValuesIn(kCorpus));

}  // namespace
