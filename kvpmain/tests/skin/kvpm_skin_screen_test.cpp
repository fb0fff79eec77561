// The standard skin's dialogs on the screen: each movie in a real window with the
// English texts of the program folder and a little data, as the controller sends
// them; a screenshot of each stays in screenshots/, and real clicks on the main
// dialog send their requests.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "kvmp_test_host.h"
#include "kvtest_support.h"
#include "kvwin_failshot.h"
#include "kvwin_input.h"
#include "kvwin_screen.h"

KVWIN_SCREENSHOT_FAILURES();

namespace {

// Ends in a backslash, so a movie's file name can be added straight onto it.
const std::string kSkinDir = kvtest::program_dir() + "\\skins\\standard\\";
const char kXml[] = "<?xml version=\"1.0\"?>";

// The language file's texts as the answer to the movies' request for them.
std::string texts_message() {
    // Takes just the strings element of the language file and puts it behind the same kind of
    // header that reply() builds. A file that cannot be loaded gives an empty string.
    TiXmlDocument doc;
    if (!doc.LoadFile((kvtest::program_dir() + "\\languages\\english.xml").c_str())) return std::string();
    TiXmlPrinter printer;
    // Stream printing drops line breaks and indents, so the XML goes out as one unbroken line.
    printer.SetStreamPrinting();
    doc.RootElement()->FirstChildElement("strings")->Accept(&printer);
    return std::string("2112,0,texts,languages.2177.strings,,") + kXml + printer.CStr();
}

// The body follows the XML declaration directly, so it has to be one complete element. Tag lang
// with oid settings.core.language begins the text with 2112,0,lang,settings.core.language,, and
// the XML comes after that.
std::string reply(const char* tag, const char* oid, const std::string& body) {
    return std::string("2112,0,") + tag + "," + oid + ",," + kXml + body;
}

// The window is given this size, so the tests can use one pair of numbers for a stage point, a
// screenshot pixel and a click.
struct Dialog {
    const char* movie;
    int w, h;
    std::vector<std::string> data;  // texts after the first ones and the language
};

// A call that has been talking for 65 s: its moment of answer on the call model's clock.
std::string talking_call() {
    // At a system time of 1800000000 this gives 1800000000 - 1149000000 - 65 = 650999935. It is
    // worked out once, when kDialogs is built at program start, so the call is slightly older than
    // 65 s when a movie shows it.
    const long long answered = (long long)time(nullptr) - 1149000000 - 65;
    return "<xObjEnt otype=\"array\" oid=\"calls.active\"><oitem oiid=\"65541\" otype=\"call\"><state>5</state>"
           "<type>1</type><source><fname>Ann</fname><number>5551234</number></source><sound><record><state>0</state>"
           "</record></sound><conference><state>0</state></conference><time><ubill>" +
           std::to_string(answered) + "</ubill></time></oitem></xObjEnt>";
}

// The main dialog must stay first, because the mouse test takes entry 0. The data of an entry is
// sent in the order written, so the movie learns the account's oid before the account itself
// arrives.
const std::vector<Dialog> kDialogs = {
    {"main.kvm", 240, 480,
     {reply("acc", "settings.core.account", "<xObjEnt>voip.accounts.1</xObjEnt>"),
      reply("account", "voip.accounts.1",
            "<xObjEnt oiid=\"1\" otype=\"vacc\"><login>ann</login><host>pbx.example</host>"
            "<session><state>2</state></session></xObjEnt>"),
      reply("calls", "calls.active", talking_call()), "2434,80,60", "2435,70,40", "2432,0,vm,,0,3"}},
    {"incoming.kvm", 240, 120,
     {reply("call", "calls.active.65542",
            "<xObjEnt><source><fname>Bob</fname><lname>Kay</lname><number>777</number></source></xObjEnt>")}},
    {"history.kvm", 360, 360,
     {reply("history", "calls.dialed",
            "<xObjEnt><oitem oiid=\"7\"><source><fname>Ann</fname><number>555</number></source>"
            "<time><stamp>19/12/2026, 10:00:00</stamp><talk>00:01:05</talk></time></oitem></xObjEnt>")}},
    {"addressbook.kvm", 360, 420,
     {reply("book", "address.book",
            "<xObjEnt><oitem oiid=\"3\"><fname>Ann</fname><lname>Lee</lname><company>Acme</company>"
            "<number>555</number></oitem></xObjEnt>")}},
    {"settings.kvm", 400, 420,
     {reply("acc", "settings.core.account", "<xObjEnt>voip.accounts.1</xObjEnt>"),
      reply("account", "voip.accounts.1",
            "<xObjEnt oiid=\"1\" otype=\"vacc\"><login>ann</login><pass>secret</pass><host>pbx.example</host>"
            "</xObjEnt>")}},
    {"recordings.kvm", 360, 320,
     {reply("records", "calls.records",
            "<xObjEnt><oitem oiid=\"2\"><name><value>Ann</value></name><time><stamp>19/12/2026, 10:00:00</stamp>"
            "<full>00:00:42</full></time></oitem></xObjEnt>")}},
};

// One window serves the whole suite, while OLE is opened and closed around each test and show()
// makes a new control for each movie.
class SkinScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { win = new kvmptest::WindowHost(50, 50, 400, 480); }
    static void TearDownTestSuite() {
        delete win;
        win = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr))); }
    void TearDown() override {
        // The control is detached before OLE closes, because COM objects must not be used after
        // their OLE session has ended.
        win->detach();
        OleUninitialize();
    }
    // The dialog's movie in the window at its design size, fed as a new dialog is.
    void show(const Dialog& d) {
        SetWindowPos(win->window(), nullptr, 0, 0, d.w, d.h, SWP_NOMOVE | SWP_NOZORDER);
        IKvpMoviePlayer* c = kvmptest::create_through_dll();
        ASSERT_NE(c, nullptr);
        win->attach(c);
        ASSERT_TRUE(win->host().load(kSkinDir + d.movie));
        ASSERT_EQ(win->host().var(KVPMOVIE_VAR_ERROR), "");
        // The oid calls.active.65542 is the call that the incoming.kvm entry answers for; the
        // other movies are given it too. The language answer and the texts come before the
        // dialog's own data.
        host().send(std::string("2369,dialogs.65537,ref,calls.active.65542,") + kXml + "<xObjEnt/>");
        host().send("2368,dialogs.65537,ref");
        host().send(reply("lang", "settings.core.language", "<xObjEnt>languages.2177</xObjEnt>"));
        host().send(texts_message());
        for (const std::string& text : d.data) host().send(text);
        // A real click goes to whatever window is topmost at that point, so this one has to be in
        // front before a test clicks.
        kvwin::bring_to_front(win->window());
    }
    kvmptest::Host& host() { return win->host(); }
    kvwin::Image shot() {
        // UpdateWindow paints at once only when something is invalid, so the whole client area is
        // marked first. The 150 ms of pumping then handles messages still waiting before the
        // capture.
        InvalidateRect(win->window(), nullptr, FALSE);
        UpdateWindow(win->window());
        kvwin::pump(150);
        return kvwin::capture_window(win->window());
    }

    static kvmptest::WindowHost* win;
};

kvmptest::WindowHost* SkinScreen::win = nullptr;

}  // namespace

TEST_F(SkinScreen, EveryDialogWithItsTexts) {
    for (const Dialog& d : kDialogs) {
        SCOPED_TRACE(d.movie);
        show(d);
        kvwin::Image img = shot();
        ASSERT_EQ(img.width, d.w);
        // Cuts at the first dot: main.kvm gives main, and so the file skin_main.png.
        const std::string name = std::string(d.movie).substr(0, std::string(d.movie).find('.'));
        EXPECT_TRUE(kvwin::save_png(img, kvwin::screenshot_dir() + "\\skin_" + name + ".png"));
        EXPECT_EQ(img.pixel(d.w / 2, 15), RGB(0x2F, 0x4F, 0x6F)) << "the title bar";
    }
}

TEST_F(SkinScreen, MainDialogOnTheScreenAndUnderTheMouse) {
    show(kDialogs[0]);
    kvwin::Image img = shot();
    EXPECT_EQ(img.pixel(1, 1), RGB(0xFF, 0x00, 0xFF)) << "the corner is the see-through key";
    EXPECT_EQ(img.pixel(20, 240), RGB(0x2E, 0x8B, 0x57)) << "Call";
    EXPECT_EQ(img.pixel(220, 240), RGB(0xB2, 0x22, 0x22)) << "Hang up";
    EXPECT_EQ(img.pixel(14, 345), RGB(0x2F, 0x4F, 0x6F)) << "Hold, for the talking call";
    EXPECT_EQ(img.pixel(17, 45), RGB(0x3C, 0xB3, 0x71)) << "registered";
    EXPECT_EQ(host().var("t.2604"), "Hold");

    // The oid in the first and last request comes from talking_call(). No new call state is sent
    // between the clicks, so all three act on the same talking call, and key 2 goes out as 134
    // with the digit.
    struct {
        POINT at;
        const char* sent;
    } clicks[] = {{{36, 345}, "132,calls.active.65541"},
                  {{120, 107}, "134,,2"},
                  {{176, 246}, "131,calls.active.65541"}};
    for (const auto& c : clicks) {
        ASSERT_TRUE(kvwin::click_client(win->window(), c.at.x, c.at.y));
        // Real input arrives through the message queue, so messages are pumped for up to 2 s until
        // the request shows up. Looking at the last text is enough, because neighbouring entries
        // expect different texts and an old one cannot pass for a new one.
        EXPECT_TRUE(kvwin::pump(2000, [&] {
            std::vector<std::string> sent = host().sink.sent();
            return !sent.empty() && sent.back() == c.sent;
        })) << c.sent;
    }
    EXPECT_TRUE(kvwin::save_png(shot(), kvwin::screenshot_dir() + "\\skin_main_after_clicks.png"));
}
