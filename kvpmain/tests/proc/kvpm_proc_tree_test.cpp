// Object-tree requests and notifications, sent by a polling hook client to the
// controller over the real store and a copy of the default data set (no dialogs).
#include "kvpm_msg_codes.h"
#include "kvpm_proc_client.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using kvpmproc::PH;
using kvpmproc::begins_with;

namespace {

const std::string DECL = "<?xml version=\"1.0\"?>";

// Puts the attributes and the content in unescaped, so callers must pass well-formed XML. The
// attributes may be empty.
std::string entry(const std::string& attrs, const std::string& content) {
    return DECL + "<xObjEnt " + attrs + ">" + content + "</xObjEnt>";
}

// The id appears in the oid and again as oiid: 901 gives "address.book.901" and "901". The two
// have to agree.
std::string address(int oiid, const std::string& fname) {
    const std::string id = std::to_string(oiid);
    return entry("oid=\"address.book." + id + "\" oiid=\"" + id + "\" otype=\"addr\"",
                 "<fname>" + fname + "</fname>");
}

// A plain text search, not an XML lookup, so the part must match the store's own spelling of the
// tags.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The changes announced for one oid (the store announces the values set while it
// builds an object too, and the account model its own follow-ups).
std::vector<std::string> for_oid(const std::vector<std::string>& changes, const std::string& oid) {
    // The comma after the oid ends the match: "address.book" does not pick up
    // "2113,address.book.901,1".
    std::vector<std::string> found;
    for (const std::string& text : changes)
        if (begins_with(text, "2113," + oid + ",")) found.push_back(text);
    return found;
}

}  // namespace

class TreeRequests : public ProcClient {
protected:
    void SetUp() override { start("7"); }

    // The only 2112 answer to a request 64.
    std::string get(const std::string& request) {
        const auto got = of_code(exchange(request), KVPM_MSG_OBJ_RESULT);
        EXPECT_EQ(1u, got.size()) << request;
        // A missing answer gives an empty string, so the caller's own checks fail on it instead of
        // reading past the end of an empty list.
        return got.empty() ? std::string() : got[0];
    }
    std::vector<std::string> changes(const std::string& request) {
        return of_code(exchange(request), KVPM_MSG_OBJ_CHANGED);
    }
};

// An answer repeats every parameter of the request, even one too many, before the XML. So
// "64,t,settings.gui,zoom,extra" is answered with a head ending in "zoom,extra,", and the surplus
// parameter does not disturb the filter.
TEST_F(TreeRequests, GetObjAnswersEveryParameterAndTheXmlOrThePlaceholder) {
    struct Case {
        const char* what;
        std::string request;
        std::string head;  // the answer up to its XML
        std::vector<std::string> shown, hidden;
    } cases[] = {
        {"missing oid", "64,t,no.such.obj,zoom", "2112,-1,t,no.such.obj,zoom,", {PH}, {"<"}},
        {"filter", "64,t,settings.gui,zoom", "2112,0,t,settings.gui,zoom,",
         {"<zoom>100</zoom>"}, {"traybar", "skins"}},
        {"empty filter: the subtree", "64,t,settings.gui,", "2112,0,t,settings.gui,,",
         {"<zoom>100</zoom>", "<traybar>1</traybar>", "skins"}, {}},
        {"one parameter too many", "64,t,settings.gui,zoom,extra",
         "2112,0,t,settings.gui,zoom,extra,", {"<zoom>100</zoom>"}, {"traybar"}},
        {"missing oid, one too many", "64,t,no.such.obj,,extra",
         "2112,-1,t,no.such.obj,,extra,", {PH}, {"<"}},
    };
    for (const Case& c : cases) {
        const std::string got = get(c.request);
        // This has to stop the test on failure, since the XML is cut out below by the length of
        // the head.
        ASSERT_TRUE(begins_with(got, c.head)) << c.what << ": " << got;
        const std::string xml = got.substr(c.head.size());
        for (const std::string& part : c.shown) EXPECT_TRUE(has(xml, part)) << c.what << ": " << part;
        // The placeholder is the whole XML of a failed request.
        if (c.head.find(",-1,") != std::string::npos) {
            EXPECT_EQ(PH, xml) << c.what;
        } else {
            for (const std::string& part : c.hidden)
                EXPECT_FALSE(has(xml, part)) << c.what << ": " << part;
        }
    }
    const auto lines = trace();
    // Two of the rows ask for the missing oid, and each leaves one line.
    EXPECT_EQ(2u, grep(lines, "Invalid obj request: oid=no.such.obj ; mask=").size());
}

TEST_F(TreeRequests, UpdObjNeedsAnExistingOidAndIsSavedFifteenSecondsLater) {
    const std::string settings = dir.file("settings\\kvph.xml");
    const std::string xml = entry("oid=\"settings.gui.zoom\"", "150");
    // An update does not create what is missing: no change is announced, and the zoom keeps its
    // old value although the XML names that object.
    EXPECT_TRUE(changes("65,no.such.obj," + xml).empty());
    EXPECT_TRUE(has(get("64,t,settings.gui,zoom"), "<zoom>100</zoom>"));

    // The time is taken before the request, so the measured wait can come out a little long but
    // never shorter than the real delay.
    const auto updated = std::chrono::steady_clock::now();
    const auto got = exchange("65,settings.gui.zoom," + xml);
    EXPECT_TRUE(of_code(got, KVPM_MSG_OBJ_RESULT).empty());
    const auto zoom = for_oid(of_code(got, KVPM_MSG_OBJ_CHANGED), "settings.gui.zoom");
    ASSERT_FALSE(zoom.empty());
    // The change may be announced more than once, but each time with kind 2.
    for (const std::string& change : zoom) EXPECT_EQ("2113,settings.gui.zoom,2", change);
    EXPECT_TRUE(has(get("64,t,settings.gui,zoom"), "<zoom>150</zoom>"));
    // The new value is already in the store but must not be on the disk yet; otherwise the wait
    // below would measure nothing.
    EXPECT_FALSE(has(kvtest::read_file(settings), "<zoom>150</zoom>"));
    // Looks every 200 ms and gives up after 30 seconds, so a save that never comes fails the test
    // instead of hanging it.
    while (!has(kvtest::read_file(settings), "<zoom>150</zoom>") &&
           std::chrono::steady_clock::now() - updated < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto waited = std::chrono::steady_clock::now() - updated;
    EXPECT_TRUE(has(kvtest::read_file(settings), "<zoom>150</zoom>"));
    // One second less than the delay itself, so that small differences between clocks do not fail
    // the test.
    EXPECT_GE(waited, std::chrono::seconds(14));
    const auto lines = trace();
    // The one failure is the request for the missing oid; the real update adds none.
    EXPECT_EQ(1u, grep(lines, "Could not update object: xerr=").size());
}

// The rows build on each other and must stay in this order: 901 is added, deleted, and then
// missing for the second delete, while 902 has to survive until the array is cleared. An empty oid
// means the root, whose deletion is refused.
TEST_F(TreeRequests, AddClearAndDeleteAreAnsweredByTheirChangeKinds) {
    struct Case {
        const char* what;
        std::string request;
        std::string oid;
        std::vector<std::string> changes;  // of that oid
    } cases[] = {
        {"add", "67,address.book," + address(901, "Ann"), "address.book.901",
         {"2113,address.book.901,1"}},
        {"add another", "67,address.book," + address(902, "Bob"), "address.book.902",
         {"2113,address.book.902,1"}},
        {"add under a missing oid", "67,no.such.obj," + address(903, "Cy"), "", {}},
        {"delete", "68,address.book.901", "address.book.901", {"2113,address.book.901,3"}},
        {"delete a missing object", "68,address.book.901", "", {}},
        {"delete the root", "68,", "", {}},
        {"clear", "66,address.book", "address.book", {"2113,address.book,4"}},
        {"clear a missing object", "66,no.such.obj", "", {}},
    };
    for (const Case& c : cases) {
        // Both counts are equal only if every message received is a change message.
        const auto got = exchange(c.request);
        // No answer but the change messages; a refused request changes nothing.
        EXPECT_EQ(of_code(got, KVPM_MSG_OBJ_CHANGED).size(), got.size()) << c.what;
        if (c.changes.empty()) {
            EXPECT_TRUE(got.empty()) << c.what;
        } else {
            // Only changes of the row's own oid are compared, as adding an object can announce
            // others along with it.
            EXPECT_EQ(c.changes, for_oid(got, c.oid)) << c.what;
        }
    }
    // Cleared, the array itself stays; the root and the rest of the tree too.
    EXPECT_TRUE(begins_with(get("64,t,address.book,"), "2112,0,"));
    // 902 went with the clearing, although no delete was announced for it to the test, and 903 was
    // never added.
    EXPECT_TRUE(begins_with(get("64,t,address.book.902,"), "2112,-1,"));
    EXPECT_TRUE(begins_with(get("64,t,address.book.903,"), "2112,-1,"));
    // An object far from the address book still answers, so the refused delete of the root took
    // nothing with it.
    EXPECT_TRUE(begins_with(get("64,t,settings.gui,zoom"), "2112,0,"));
    const auto lines = trace();
    EXPECT_EQ(1u, grep(lines, "Could not add object: oid=no.such.obj ; xerr=").size());
    // One line only: the first delete of 901 worked, the second found nothing.
    EXPECT_EQ(1u, grep(lines, "Could not delete object: oid=address.book.901 ; xerr=-1").size());
    EXPECT_EQ(1u, grep(lines, "Could not delete object: oid= ; xerr=-1").size());
    EXPECT_EQ(1u, grep(lines, "Could not clear object: oid=no.such.obj ; xerr=-1").size());
}

TEST_F(TreeRequests, GenOIIDAnswersIncreasingIdsAbove65536) {
    // Starting from the limit itself makes the first id obey the same check as the later ones:
    // each must be greater than the one before.
    long last = 65536;
    for (const char* tag : {"a", "b", "c"}) {
        const auto got = of_code(exchange(std::string("69,") + tag), KVPM_MSG_OIID_RESULT);
        ASSERT_EQ(1u, got.size());
        const std::string head = std::string("2114,0,") + tag + ",";
        ASSERT_TRUE(begins_with(got[0], head)) << got[0];
        // The id is whatever follows the repeated tag, so the head is checked first.
        const long id = std::stol(got[0].substr(head.size()));
        EXPECT_GT(id, last);
        last = id;
    }
}

// Target 3 writes to the log: severities 1 and 2 get E, 3 gets W, 4 and 5 get N, and the rest get
// U, even one that is no number. The other targets only trace, and only up to the trace level: 7
// still appears, 9 does not.
TEST_F(TreeRequests, NotifyWritesTheLogWithTheTagOfItsSeverityOrTracesIt) {
    struct Case {
        const char* severity;
        const char* target;
        const char* log_tag;  // NULL: not logged
        bool traced;          // "Trace: ..." at the severity, with tracing at level 7
    } cases[] = {
        {"1", "3", "E", false}, {"2", "3", "E", false}, {"3", "3", "W", false},
        {"4", "3", "N", false}, {"5", "3", "N", false}, {"7", "3", "U", false},
        {"x", "3", "U", false}, {"2", "4", NULL, true},  {"7", "1", NULL, true},
        {"9", "4", NULL, false},
    };
    // Both loops count n from zero over the same table, so the row that sent note-3 is also the
    // row that checks it.
    int n = 0;
    for (const Case& c : cases) {
        const std::string body = std::string("<type>") + c.severity + "</type><target><code>" +
                                 c.target + "</code><oid /></target><message>note-" +
                                 std::to_string(++n) + "</message>";
        EXPECT_TRUE(exchange("2," + entry("", body)).empty());
    }
    // Text that is no notification has no answer either. It is traced once and must not reach the
    // log.
    EXPECT_TRUE(exchange("2,not a notify").empty());
    const auto logged = log();
    const auto traced = read_lines(trace_file());
    n = 0;
    for (const Case& c : cases) {
        const std::string text = "note-" + std::to_string(++n);
        // Searched without the tag, so an entry under the wrong tag is found and then fails on its
        // tag. The search is by part of a line: "note-1" would also match "note-10", which is why
        // the tenth row must be one that is neither logged nor traced.
        const auto in_log = grep(logged, "] " + text);
        if (c.log_tag) {
            ASSERT_EQ(1u, in_log.size()) << text;
            EXPECT_TRUE(has(in_log[0], std::string("[") + c.log_tag + "] " + text)) << in_log[0];
            // A logged text appears in the trace as well, under another word than a text that is
            // only traced.
            EXPECT_EQ(1u, grep(traced, "Log: " + text).size()) << text;
        } else {
            EXPECT_TRUE(in_log.empty()) << text;
        }
        const auto lines = grep(traced, "Trace: " + text);
        EXPECT_EQ(c.traced ? 1u : 0u, lines.size()) << text;
        if (c.traced) {
            // The line carries the severity of the notification as its level, such as [lv:2].
            EXPECT_TRUE(has(lines[0], std::string("[lv:") + c.severity + "]")) << lines[0];
        }
    }
    EXPECT_EQ(1u, grep(traced, "Unknown notify format: not a notify").size());
    EXPECT_TRUE(grep(logged, "not a notify").empty());
}

TEST_F(TreeRequests, NotifyTextCannotForgeLogLines) {
    // The message holds a line break followed by a complete fake entry, and then a lone carriage
    // return; each could start a new line in the log.
    const std::string body =
        "<type>4</type><target><code>3</code><oid /></target>"
        "<message>forged-start\r\n2000-01-01 00:00:00 [E] forged-end\rcr-end</message>";
    exchange("2," + entry("", body));
    const auto logged = log();
    const auto lines = grep(logged, "forged-");
    // Both halves contain "forged-", so a message split into two lines would be found twice.
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(has(lines[0], "[N] forged-start"));
    // The lone carriage return has become a space, and the entry keeps its real tag N, not the E
    // in its text.
    EXPECT_TRUE(has(lines[0], "forged-end cr-end"));
}

// Level 9 traces every message and XML dump: the account's password stays out of them
// while the answer to the client keeps it.
class TreeRequestsTraced : public TreeRequests {
protected:
    // Replaces the start at level 7 of the base class, so the controller is started only once.
    void SetUp() override { start("9"); }
};

TEST_F(TreeRequestsTraced, NoPasswordInTheTraceOfAnAccountRequest) {
    const std::string pass = "Pw-s3cret-77";
    const std::string account =
        entry("oid=\"voip.accounts.77\" oiid=\"77\" otype=\"vacc\"",
              "<login>bob</login><pass>" + pass + "</pass>");
    // Added first; the account model may follow with a state change of its own.
    const auto added = for_oid(changes("67,voip.accounts," + account), "voip.accounts.77");
    ASSERT_FALSE(added.empty());
    // Only the first announcement has a fixed kind.
    EXPECT_EQ("2113,voip.accounts.77,1", added[0]);
    const std::string got = get("64,t,voip.accounts.77,");
    EXPECT_TRUE(begins_with(got, "2112,0,t,voip.accounts.77,,")) << got;
    // The client has to get the real password; hiding it belongs to the trace alone.
    EXPECT_TRUE(has(got, "<pass>" + pass + "</pass>")) << got;
    // Dumped on failure and on every update at this level.
    changes("67,no.such.obj," + account);
    // The new password contains the old one, so a single search at the end covers both.
    changes("65,voip.accounts.77," +
            entry("oid=\"voip.accounts.77\"", "<pass>" + pass + "-new</pass>"));
    const auto lines = trace();
    // These two checks show that dumps were written and the account was traced, so the empty
    // result below means something.
    EXPECT_FALSE(grep(lines, "XML Dump: ").empty());
    EXPECT_FALSE(grep(lines, "voip.accounts.77").empty());
    // Compared as lists, so a failure prints the lines that contain the password.
    EXPECT_EQ(std::vector<std::string>{}, grep(lines, pass));
}

namespace {

// A second language beside English; a change of the current language by request 65
// reloads the texts at once, and the next notification speaks the new one.
class LanguageRequests : public TreeRequests {
protected:
    // Two things make the language known: its file, and a reference in the settings placed right
    // behind the English one, which gives it the id 2178. The file holds a single text, the one
    // the mailbox notification uses.
    void prepare_data() override {
        const std::string other =
            "<?xml version=\"1.0\" ?>\n"
            "<xObjEnt oiid=\"$(_oiid_)\" otype=\"language\" oid=\"$(_oid_)\">\n"
            "    <strings otype=\"array\">\n"
            "        <oitem oiid=\"2576\">\n"
            "            <value>Postfach nicht erreichbar.</value>\n"
            "        </oitem>\n"
            "    </strings>\n"
            "</xObjEnt>\n";
        ASSERT_TRUE(kvtest::write_file(dir.file("languages\\other.xml"), other));
        const std::string settings = dir.file("settings\\kvph.xml");
        std::string text = kvtest::read_file(settings);
        const std::string english = "$(rootDir)/languages/english.xml</oitem>";
        const size_t at = text.find(english);
        // Without the English entry there is no place for the new one, so the test stops here
        // instead of running with one language.
        ASSERT_NE(std::string::npos, at);
        text.insert(at + english.size(),
                    "\r\n        <oitem oiid=\"2178\" otype=\"oref\">$(rootDir)/languages/other.xml</oitem>");
        ASSERT_TRUE(kvtest::write_file(settings, text));
    }
    // The message of the notification that a mailbox request without an account raises.
    std::string mailbox_notice() {
        const auto got = of_code(exchange("389,"), KVPM_MSG_OUT_NOTIFY);
        EXPECT_EQ(1u, got.size());
        if (got.empty()) return std::string();
        const size_t from = got[0].find("<message>"), to = got[0].find("</message>");
        if (from == std::string::npos || to == std::string::npos) return std::string();
        // "<message>" has 9 characters, so the cut begins right behind the tag and ends before the
        // closing one.
        return got[0].substr(from + 9, to - from - 9);
    }
};

TEST_F(LanguageRequests, ALanguageChangeByRequestChangesTheNextNotification) {
    const std::string english = mailbox_notice();
    ASSERT_FALSE(english.empty());
    // The two texts must differ from the start, or the comparison at the end would prove nothing.
    EXPECT_NE("Postfach nicht erreichbar.", english);
    // The value is the oid of the language object, made of "languages." and the id from the
    // settings.
    const auto got = changes("65,settings.core.language," +
                             entry("oid=\"settings.core.language\"", "languages.2178"));
    EXPECT_FALSE(for_oid(got, "settings.core.language").empty());
    // Asked for without any pause, so the new texts must be loaded before the next request is
    // handled.
    EXPECT_EQ("Postfach nicht erreichbar.", mailbox_notice());
}

}  // namespace
