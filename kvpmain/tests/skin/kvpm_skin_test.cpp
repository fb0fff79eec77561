// The standard skin as the program folder holds it: every dialog template names a
// movie of the skin's folder that the movie control plays without a fault, every
// text the movies show is in the English language file, every dialog they open is
// a template; and the main dialog's movie, driven as the controller drives it,
// sends the requests of what the user presses at its places.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvmp_test_host.h"
#include "kvtest_support.h"

namespace {

const std::string kSkinDir = kvtest::program_dir() + "\\skins\\standard\\";

// Binary mode keeps the bytes as they are in the file. A file that cannot be opened gives an empty
// string, which the language test catches before it searches the text.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Walks down one element per name: options/trans/mode goes to options, then trans, then mode. A
// missing step makes the pointer null and ends the walk, so absent elements and elements without
// text both come back as an empty string.
std::string child_text(const TiXmlElement* e, const char* path) {
    std::istringstream names(path);
    std::string name;
    while (e && std::getline(names, name, '/')) e = e->FirstChildElement(name.c_str());
    return e && e->GetText() ? e->GetText() : "";
}

// The values stay as the text of skin.xml, so the tests compare strings such as "1" and not
// numbers. An element the template lacks is an empty string.
struct Template {
    std::string uuid, name, movie, main, type, trans;
};

std::vector<Template> templates() {
    std::vector<Template> out;
    TiXmlDocument doc;
    // An unreadable skin.xml gives an empty list. The test of the main template notices that
    // through its count of six; a loop over the templates would simply run zero times.
    if (!doc.LoadFile((kSkinDir + "skin.xml").c_str())) return out;
    const TiXmlElement* dialogs = doc.RootElement() ? doc.RootElement()->FirstChildElement("dialogs") : nullptr;
    for (const TiXmlElement* d = dialogs ? dialogs->FirstChildElement("oitem") : nullptr; d;
         d = d->NextSiblingElement("oitem")) {
        // Live dialogs are clones in a tree array of no file: "./" would lead to the
        // settings' folder, so the movies are named from the skin's folder.
        std::string source = child_text(d, "source");
        const std::string folder = "$(env.skinDir)/";
        // $(env.skinDir)/main.kvm becomes main.kvm. Any other source keeps its text behind a
        // remark, so it names no file of the folder, and the failed load shows the reason in the
        // trace.
        source = source.compare(0, folder.size(), folder) == 0 ? source.substr(folder.size())
                                                               : "(not in the skin's folder) " + source;
        out.push_back({child_text(d, "uuid"), child_text(d, "name/value"), source, child_text(d, "options/main"),
                       child_text(d, "options/type"), child_text(d, "options/trans/mode")});
    }
    return out;
}

// The ids as numbers, so that they can be looked up by the digits found in a movie. A file that
// does not load, or has no strings element, gives an empty set.
std::set<int> language_ids() {
    std::set<int> ids;
    TiXmlDocument doc;
    if (!doc.LoadFile((kvtest::program_dir() + "\\languages\\english.xml").c_str())) return ids;
    const TiXmlElement* strings = doc.RootElement()->FirstChildElement("strings");
    for (const TiXmlElement* s = strings ? strings->FirstChildElement("oitem") : nullptr; s;
         s = s->NextSiblingElement("oitem"))
        ids.insert(std::atoi(s->Attribute("oiid")));
    return ids;
}

// Every match of the pattern's first group in the text.
std::vector<std::string> matches(const std::string& text, const char* pattern) {
    std::vector<std::string> out;
    // The iterator refers to both the expression and the text while it runs, so the expression is
    // a named local and not a temporary. The pattern needs at least one group, since group 1 is
    // what is kept.
    std::regex re(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), re), end; it != end; ++it) out.push_back((*it)[1]);
    return out;
}

// Holds one control at a time, without a real window on the screen: clicks and messages go through
// the host, and its sink keeps the texts the movie sends.
class SkinTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override {
        // The host goes first, so that its control is released while OLE is still open.
        host.reset();
        OleUninitialize();
    }
    // The movie in a control placed at its stage size, drawn 1:1.
    void play(const std::string& movie, int w, int h) {
        IKvpMoviePlayer* c = kvmptest::create_through_dll();
        ASSERT_NE(c, nullptr);
        // A second play() in the same test replaces the host, and with it the list of sent texts,
        // so marks taken earlier no longer apply.
        host.reset(new kvmptest::Host(c, {0, 0, w, h}));
        ASSERT_TRUE(host->load(kSkinDir + movie));
        // Without scaling, a point given to click() is the same point on the movie's stage.
        host->control()->put_ScaleMode(KVPMOVIE_SCALE_NOSCALE);
    }
    // Gives the texts sent after a mark, which is the sink's size taken just before a step. With 6
    // texts at the mark and 8 now, the last two come back; a mark past the end gives an empty
    // list.
    std::vector<std::string> sent_since(size_t from) const {
        std::vector<std::string> all = host->sink.sent();
        return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
    }
    std::unique_ptr<kvmptest::Host> host;
};

}  // namespace

TEST(Skin, MainTemplateFirstWithTheLaunchersCaptionAndColourKey) {
    std::vector<Template> t = templates();
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[0].main, "1");
    EXPECT_EQ(t[0].name, "ZevuDevod 2.0");
    EXPECT_EQ(t[0].trans, "2");
    std::set<std::string> uuids;
    for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i].main, "0") << t[i].name;
    // insert() reports false for a value already in the set, which is how a repeated uuid is
    // found.
    for (const Template& d : t) EXPECT_TRUE(uuids.insert(d.uuid).second) << "uuid used twice: " << d.uuid;
    EXPECT_EQ(t[1].type, "3") << "the incoming call is a popup";
}

TEST_F(SkinTest, EveryMoviePlaysWithoutFault) {
    for (const Template& d : templates()) {
        SCOPED_TRACE(d.movie);
        // One size does for every movie here, because nothing is clicked and only the error
        // variable is read.
        play(d.movie, 400, 480);
        EXPECT_EQ(host->var(KVPMOVIE_VAR_ERROR), "");
    }
}

TEST(Skin, EveryTextOfTheMoviesIsInTheLanguageFile) {
    const std::set<int> ids = language_ids();
    ASSERT_FALSE(ids.empty());
    for (const Template& d : templates()) {
        const std::string text = read_text(kSkinDir + d.movie);
        ASSERT_FALSE(text.empty()) << d.movie;
        // From $(t.2604) this keeps 2604, the id of a text written directly into the movie.
        std::vector<std::string> used = matches(text, R"(\$\(t\.(\d+)\))");
        // Ids chosen by state: the values of the movie's id tables.
        for (const std::string& v : matches(text, R"(var name=\w+id\.\S+ value=(\d+))")) used.push_back(v);
        for (const std::string& v : matches(text, R"(var name=onoff\.\S* value=(\d+))")) used.push_back(v);
        EXPECT_FALSE(used.empty()) << d.movie;
        for (const std::string& id : used) {
            int n = std::atoi(id.c_str());
            // Both ends belong to the range, which holds 3072 - 2561 + 1 = 512 ids. The next check
            // is separate, as an id may lie in the range and still be absent from the language
            // file.
            EXPECT_TRUE(n >= 2561 && n <= 3072) << d.movie << ": " << id;
            EXPECT_TRUE(ids.count(n)) << d.movie << " shows text " << id << ", which the language file lacks";
        }
        // No text of the dialog itself is written into a label or button.
        for (const std::string& t : matches(text, R"((?:label|button) [^\n]*text="([^"$][^"]*)\")"))
            EXPECT_LE(t.size(), 1u) << d.movie << " shows a fixed text: " << t;
    }
}

TEST(Skin, DialogsThatMoviesOpenAreTemplates) {
    std::set<std::string> uuids;
    // All uuids are gathered before any movie is searched, because a movie may open a dialog whose
    // template comes later in the list.
    for (const Template& d : templates()) uuids.insert(d.uuid);
    int opened = 0;
    for (const Template& d : templates())
        for (const std::string& u : matches(read_text(kSkinDir + d.movie), R"("320,\w+,(\{[^}]+\}))")) {
            EXPECT_TRUE(uuids.count(u)) << d.movie << " opens " << u;
            ++opened;
        }
    EXPECT_EQ(opened, 5);  // the popup and the four doors of the main dialog
}

namespace {

// A printf format: the two %s take the call's state and type, and any other percent sign added
// here would have to be doubled.
const char kCalls[] =
    "2112,0,calls,calls.active,,<?xml version=\"1.0\"?><xObjEnt otype=\"array\" oid=\"calls.active\">"
    "<oitem oiid=\"65541\" otype=\"call\"><line>1</line><state>%s</state><type>%s</type>"
    "<source><fname>Ann</fname><lname /><number>555</number></source>"
    "<sound><record><state>0</state></record></sound><conference><state>0</state></conference>"
    "<time><ubill>0</ubill></time></oitem></xObjEnt>";

std::string calls(const char* state, const char* type) {
    // The format is under 400 characters and the values are single digits, so 1024 bytes leave
    // ample room. snprintf would cut a longer text, not overrun the buffer.
    char text[1024];
    std::snprintf(text, sizeof text, kCalls, state, type);
    return text;
}

// One row of the press table: the call to show, the point to press and the request expected. An
// empty state stands for an empty call list.
struct Press {
    const char* name;
    std::string state, type;  // of the one current call; "" for none
    POINT at;                 // stage position pressed
    const char* sent;         // the last text the movie sends
};

}  // namespace

TEST_F(SkinTest, MainDialogAsTheControllerDrivesIt) {
    play("main.kvm", 240, 480);
    host->send("2369,dialogs.65537,main_dialog,,<?xml version=\"1.0\"?><xObjEnt oid=\"dialogs.65537\"/>");
    host->send("2368,dialogs.65537,main_dialog");
    std::vector<std::string> first = host->sink.sent();
    // The whole list is compared, so an extra request, a missing one or a changed order at start
    // fails the test.
    const std::vector<std::string> asked = {"64,lang,settings.core.language,", "64,calls,calls.active,",
                                            "64,acc,settings.core.account,",
                                            "64,amode,settings.core.sound.amode,", "388", "384,vm,"};
    EXPECT_EQ(first, asked);
    // The mark sets the start-up requests aside, so the next check sees only what the language
    // answer causes.
    size_t mark = host->sink.sent().size();
    host->send("2112,0,lang,settings.core.language,,<?xml version=\"1.0\"?>"
               "<xObjEnt oid=\"settings.core.language\">languages.2177</xObjEnt>");
    // The movie builds this oid from the answer: languages.2177 with .strings added.
    EXPECT_EQ(sent_since(mark), std::vector<std::string>{"64,texts,languages.2177.strings,"});
    host->send("2112,0,texts,languages.2177.strings,,<?xml version=\"1.0\"?><xObjEnt otype=\"array\">"
               "<oitem oiid=\"2600\"><value>Call</value></oitem></xObjEnt>");
    EXPECT_EQ(host->var("t.2600"), "Call");

    // Some places change meaning with the call. The point 36,345 sends 130 for state 3, 132 for
    // state 5 and 133 for state 7, and 90,345 sends 129 or 256 in the same way.
    const Press presses[] = {
        {"digit during a call sends DTMF", "5", "1", {120, 141}, "134,,5"},
        {"hang up", "5", "1", {176, 246}, "131,calls.active.65541"},
        {"answer", "3", "0", {36, 345}, "130,calls.active.65541"},
        {"reject", "3", "0", {90, 345}, "129,calls.active.65541"},
        {"hold", "5", "1", {36, 345}, "132,calls.active.65541"},
        {"resume", "7", "1", {36, 345}, "133,calls.active.65541"},
        {"join the conference", "5", "1", {90, 345}, "256,calls.active.65541,1"},
        {"record", "5", "1", {144, 345}, "385,calls.active.65541,"},
        {"mute", "5", "1", {45, 371}, "135,calls.active.65541,1"},
        {"voice mail", "", "", {194, 371}, "389,"},
        {"minimise", "", "", {196, 16}, "322,dialogs.65537,5"},
        {"close", "", "", {224, 16}, "322,dialogs.65537,7"},
        {"history", "", "", {36, 463}, "320,history,{2D5C8E41-7A3B-4C9D-B0E2-5F6A7B8C9D31},0,0,dialogs.65537,1,"},
        {"contacts", "", "", {92, 463}, "320,addressbook,{4A7E1C52-9B6D-4E0F-8C13-2A4B5C6D7E41},0,0,dialogs.65537,1,"},
        {"settings", "", "", {148, 463}, "320,settings,{7C1F3A63-4E8B-4A2D-9D24-3B5C6D7E8F51},0,0,dialogs.65537,1,"},
        {"recordings", "", "", {204, 463}, "320,recordings,{8E2A4B74-5F9C-4B3E-AE35-4C6D7E8F9A61},0,0,dialogs.65537,1,"},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.name);
        // Every row sends its own call list first, so a row does not depend on the call left by
        // the row before it.
        host->send(p.state.empty() ? std::string("2112,0,calls,calls.active,,<?xml version=\"1.0\"?><xObjEnt/>")
                                   : calls(p.state.c_str(), p.type.c_str()));
        host->click(p.at.x, p.at.y);
        std::vector<std::string> sent = host->sink.sent();
        ASSERT_FALSE(sent.empty());
        // Only the last text is compared, so a row says nothing about other texts the press may
        // send before it.
        EXPECT_EQ(sent.back(), p.sent);
    }

    // Typing on the dial pad and pressing Call dials the number.
    host->send("2112,0,calls,calls.active,,<?xml version=\"1.0\"?><xObjEnt/>");
    // Clears whatever earlier presses left in the number, so the three keys must give exactly 130.
    kvmptest::set_variable(host->control(), "number", "");
    const POINT keys[] = {{44, 107}, {196, 107}, {120, 209}};  // 1, 3, 0
    for (const POINT& k : keys) host->click(k.x, k.y);
    EXPECT_EQ(host->var("number"), "130");
    mark = host->sink.sent().size();
    host->click(64, 246);
    // A typed number travels in the last field and the third stays empty. The address book does
    // the reverse: it puts the contact's oid in the third field and leaves the last one empty.
    EXPECT_EQ(sent_since(mark), std::vector<std::string>{"128,dial,,130"}) << "no DTMF without a call";

    // An incoming call brings up the popup with the call's oid.
    host->send("2176,calls.active.65542,incoming_call,<?xml version=\"1.0\"?><xObjEnt oid=\"calls.active.65542\"/>");
    // The request joins two oids: dialogs.65537, which the movie was given at its start, and the
    // new call's oid, which goes last so that the popup can be told which call it is for.
    EXPECT_EQ(host->sink.sent().back(),
              "320,incoming,{9B3E7A10-2C4D-4F58-A1B6-7D8E9F0A1B21},0,0,dialogs.65537,1,calls.active.65542");

    // Pressing the title bar asks the engine to drag the window.
    mark = host->sink.sent().size();
    // Press and release are sent as separate messages because the request must come on the press;
    // it is checked before the button goes up.
    host->message(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(80, 15));
    EXPECT_EQ(sent_since(mark), std::vector<std::string>{"334,dialogs.65537,1"});
    host->message(WM_LBUTTONUP, 0, MAKELPARAM(80, 15));
}

TEST_F(SkinTest, IncomingPopupAnswersAndClosesItself) {
    play("incoming.kvm", 240, 120);
    host->send("2369,dialogs.65540,incoming,calls.active.65542,"
               "<?xml version=\"1.0\"?><xObjEnt oid=\"dialogs.65540\"/>");
    host->send("2368,dialogs.65540,incoming");
    // The call's oid came in the fourth field of the 2369 message, and the popup asks for exactly
    // that call.
    EXPECT_EQ(host->sink.sent().back(), "64,call,calls.active.65542,");
    host->send("2112,0,call,calls.active.65542,,<?xml version=\"1.0\"?><xObjEnt oid=\"calls.active.65542\">"
               "<source><fname>Bob</fname><lname>Kay</lname><number>777</number></source></xObjEnt>");
    EXPECT_EQ(host->var("caller.name"), "Bob Kay");
    EXPECT_EQ(host->var("caller.number"), "777");
    size_t mark = host->sink.sent().size();
    host->click(63, 97);
    // One click sends two texts, and their order counts: the answer first, then the request for
    // the popup's own dialog.
    EXPECT_EQ(sent_since(mark), (std::vector<std::string>{"130,calls.active.65542", "322,dialogs.65540,7"}));
    mark = host->sink.sent().size();
    // Neither of these may close the popup: the first is its own call with value 3, the second has
    // value 5 but belongs to another call. Only its own oid together with 5 does, as the last step
    // shows. The movie still plays after the earlier 322, since nothing in the test acts on that
    // request.
    host->send("2177,calls.active.65542,3");
    host->send("2177,calls.active.99999,5");
    EXPECT_TRUE(sent_since(mark).empty());
    host->send("2177,calls.active.65542,5");
    EXPECT_EQ(sent_since(mark), std::vector<std::string>{"322,dialogs.65540,7"});
}

TEST_F(SkinTest, SettingsSaveTheAccountThroughTheTree) {
    play("settings.kvm", 400, 420);
    host->send("2368,dialogs.65538,settings");
    host->send("2112,0,acc,settings.core.account,,<?xml version=\"1.0\"?><xObjEnt>voip.accounts.1</xObjEnt>");
    // The answer's text is itself an oid, and the movie follows it to ask for the account.
    EXPECT_EQ(host->sink.sent().back(), "64,account,voip.accounts.1,");
    host->send("2112,0,account,voip.accounts.1,,<?xml version=\"1.0\"?><xObjEnt oiid=\"1\" otype=\"vacc\" "
               "oid=\"voip.accounts.1\"><login>ann</login><pass>old</pass><host>a.example</host></xObjEnt>");
    EXPECT_EQ(host->var("s.host"), "a.example");
    kvmptest::set_variable(host->control(), "s.host", "b.example");
    // The password holds two characters that XML reserves, so the saved text must carry
    // n&lt;&amp;w. Unescaped, they would break the message.
    kvmptest::set_variable(host->control(), "s.pass", "n<&w");
    size_t mark = host->sink.sent().size();
    host->click(170, 186);
    // The account is written before the setting that names it. The login was not edited and
    // returns as it was loaded, beside the new password and host.
    EXPECT_EQ(sent_since(mark),
              (std::vector<std::string>{
                  "65,voip.accounts.1,<?xml version='1.0'?><xObjEnt oid='voip.accounts.1' oiid='1' otype='vacc'>"
                  "<login>ann</login><pass>n&lt;&amp;w</pass><host>b.example</host></xObjEnt>",
                  "65,settings.core.account,<?xml version='1.0'?><xObjEnt oid='settings.core.account'>"
                  "voip.accounts.1</xObjEnt>"}));

    // Without an account the first one is made.
    host->send("2112,-1,acc,settings.core.account,,<?xml version[] = \"1.0\"?>");
    mark = host->sink.sent().size();
    // The same button now sends 67 to the list voip.accounts, with oiid 0, in place of 65 to an
    // existing account.
    host->click(170, 186);
    std::vector<std::string> sent = sent_since(mark);
    ASSERT_EQ(sent.size(), 2u);
    const std::string made = "67,voip.accounts,<?xml version='1.0'?><xObjEnt oid='voip.accounts.0' oiid='0' "
                             "otype='vacc'><name /><login>ann</login>";
    EXPECT_EQ(sent[0].compare(0, made.size(), made), 0) << sent[0];
    EXPECT_NE(sent[0].find("<session><id>0</id>"), std::string::npos) << sent[0];
}

TEST_F(SkinTest, AddressBookAddsEditsAndCalls) {
    play("addressbook.kvm", 360, 420);
    host->send("2368,dialogs.65539,addressbook");
    EXPECT_EQ(host->sink.sent().back(), "64,book,address.book,");
    kvmptest::set_variable(host->control(), "ed.fname", "Cy");
    kvmptest::set_variable(host->control(), "ed.number", "123");
    // No contact has been chosen yet, so Save must add one: 67 to address.book with oiid 0.
    size_t mark = host->sink.sent().size();
    host->click(136, 393);  // Save
    EXPECT_EQ(sent_since(mark), std::vector<std::string>{
                                    "67,address.book,<?xml version='1.0'?><xObjEnt oid='address.book.0' oiid='0' "
                                    "otype='addr'><fname>Cy</fname><lname></lname><company></company>"
                                    "<number>123</number></xObjEnt>"});
    // The fields are emptied after the save, so the values checked further on can only come from
    // choosing the contact in the list.
    EXPECT_EQ(host->var("ed.fname"), "");
    host->send("2112,0,book,address.book,,<?xml version=\"1.0\"?><xObjEnt><oitem oiid=\"65544\"><fname>Cy</fname>"
               "<lname /><company /><number>123</number></oitem></xObjEnt>");
    host->click(100, 47);  // the contact in the list
    EXPECT_EQ(host->var("ed.number"), "123");
    kvmptest::set_variable(host->control(), "ed.number", "124");
    // One mark covers both presses, so their order is checked as well. With a contact chosen, Save
    // sends 65 to its own oid and not 67, and Call names the contact by oid, without its number.
    mark = host->sink.sent().size();
    host->click(136, 393);
    host->click(309, 393);  // Call
    EXPECT_EQ(sent_since(mark),
              (std::vector<std::string>{"65,address.book.65544,<?xml version='1.0'?><xObjEnt oid='address.book.65544' "
                                        "oiid='65544' otype='addr'><fname>Cy</fname><lname></lname><company></company>"
                                        "<number>124</number></xObjEnt>",
                                        "128,addressbook,address.book.65544,"}));
}
