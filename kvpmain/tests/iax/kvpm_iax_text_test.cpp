// The phone core's texts: trace level and text by kind, the log line of errors, the
// notification and the call's end sound; and the caller id handed to the core.
#include "kvpm_iax_reg_support.h"

#include "kvphcore.h"

#include <string>

using kvpmregtest::Lines;
using kvpmregtest::played;

namespace {

class CoreTexts : public kvpmregtest::Phone {
protected:
    // One account, registered, whose replies mark the end of each case.
    void SetUp() override {
        // The account is added in one run and registered by the restart. The call is added only
        // after that, so it belongs to the run the texts are sent in. Draining last discards the
        // messages caused by the setup.
        Phone::SetUp();
        start();
        marker = add_account("mark", "mark-secret", "m.example");
        restart();
        ASSERT_TRUE(wait_value(marker + ".session.state", "1"));
        call = add_call(LINE);
        ASSERT_FALSE(call.empty());
        drain();
    }
    // A current call on that line, as the call model keeps it.
    std::string add_call(int line) {
        KVPXLock lock;
        KVPXEventsOff quiet;
        if (!kvpx_get(NULL, "calls.active")) {
            if (!kvpx_get(NULL, "calls")) kvpx_add(NULL, NULL, kvpx_create("calls", NULL));
            kvpx_add(NULL, "calls", kvpx_create("active", "array"));
        }
        KVPXObj* obj = kvpx_clone(kvpx_get(NULL, "otypes.call"), "0");
        if (!obj || kvpx_add(NULL, "calls.active", obj) != 0) return "";
        kvpx_set_val(obj, "line", std::to_string(line).c_str());
        kvpx_set_val(obj, "state", "3");
        return text_of(kvpx_obj_oid(obj, NULL));
    }
    // Returns the messages caused by one text, without the marker's own. The text goes first and
    // the reply second, so the marker's 2113 can't overtake what the text causes.
    Lines text_and_collect(int kind, int line, const std::string& text) {
        played().clear();
        EXPECT_EQ(0, kvphx_text(kind, line, text.c_str()));
        // Timeout and reject alternate, because repeating the same reply would change no state and
        // send no 2113. The id 1 is that of the only account.
        toggle = !toggle;
        EXPECT_EQ(0, kvphx_reg_reply(1, toggle ? KVPH_REG_TIMEOUT : KVPH_REG_REJECT, 0, ""));
        Lines got = messages_until("2113," + marker + ",");
        EXPECT_FALSE(got.empty());
        if (!got.empty()) got.pop_back();
        return got;
    }

    // The line of the call created in the setup. Rows using it find that call; 77 matches none,
    // and -1 stands for a text without a call.
    static const int LINE = 4;
    std::string marker, call;
    bool toggle = false;
};

TEST_F(CoreTexts, EachKindIsTracedLoggedAndNotifiedAsItsKindAsks) {
    const int NO_CALL = 77;
    struct Case {
        const char* what;
        int kind, line;
        std::string text;
        int level;  // 0: not traced
        const char* prefix;
        const char* log;     // "" when not logged
        int target;          // 0: no notification
        const char* notice;  // language text of the notification
        const char* sound;   // end of the sound file, "" for none
    } cases[] = {
        {"status", 1, -1, "status one", 4, "IAX_STATUS : ", "", 0, "", ""},
        {"notice", 2, -1, "notice two", 4, "IAX_NOTICE : ", "", 0, "", ""},
        {"error", 3, -1, "Timed out", 2, "", "CallNo = -1 ; Msg = Timed out ", 0, "", ""},
        {"error with line breaks", 3, 2, "first\r\nsecond", 2, "", "CallNo = 2 ; Msg = first  second ", 0, "", ""},
        {"call error on a call", 4, LINE, "Line is busy", 2, "", "CallNo = 4 ; Msg = Line is busy ", 1,
         "The line is busy.", "busy.wav"},
        {"failure on a call", 7, LINE, "Timed out", 2, "", "CallNo = 4 ; Msg = Timed out ", 1,
         "The call timed out.", "timeout.wav"},
        {"failure on a call gone", 7, NO_CALL, "Timed out", 2, "", "CallNo = 77 ; Msg = Timed out ", 0, "", ""},
        {"unlisted text without a call", 4, -1, "odd failure", 2, "", "CallNo = -1 ; Msg = odd failure ", 3,
         "The phone reported an error.", ""},
        {"audio device, first", 7, -1, "Can't open audio device.", 2, "",
         "CallNo = -1 ; Msg = Can't open audio device. ", 3, "Can&apos;t open the audio device.", ""},
        {"audio device, again", 4, -1, "Can't open audio device.", 2, "",
         "CallNo = -1 ; Msg = Can't open audio device. ", 0, "", ""},
        {"peer text", 5, 2, "peer five", 4, "IAX_TXT : ", "", 0, "", ""},
        {"warning", 6, 2, "warn six", 3, "", "", 0, "", ""},
        {"call warning", 8, 2, "warn eight", 3, "", "", 0, "", ""},
        {"debug", 9, 2, "debug nine", 8, "", "", 0, "", ""},
        {"unknown kind", 10, 2, "other ten", 0, "", "", 0, "", ""},
    };
    for (const Case& c : cases) {
        const Lines got = text_and_collect(c.kind, c.line, c.text);
        const Lines notices = of_code(got, 2496);
        if (c.target == 0) {
            EXPECT_TRUE(notices.empty()) << c.what;
        } else {
            ASSERT_EQ(1u, notices.size()) << c.what;
            // Without a call the id field stays empty, so the beginning is "2496,2,3,,"; on a call
            // it is "2496,2,1," followed by the call's id.
            const std::string oid = c.target == 1 ? call : "";
            EXPECT_TRUE(kvpmregtest::begins_with(notices[0], "2496,2," + std::to_string(c.target) + "," + oid + ","))
                << c.what << ": " << notices[0];
            EXPECT_NE(std::string::npos, notices[0].find(c.notice)) << c.what << ": " << notices[0];
            EXPECT_NE(std::string::npos, notices[0].find("ZevuDevod")) << c.what;
        }
        if (*c.sound) {
            ASSERT_EQ(1u, played().size()) << c.what;
            EXPECT_TRUE(kvpmtest::ends_with(played()[0], c.sound)) << played()[0];
        } else {
            EXPECT_TRUE(played().empty()) << c.what;
        }
    }
    // Ends the run before trace and log are read, so that both hold the lines of every case.
    finish();
    const Lines trace = kvtest::read_lines(kvpmregtest::trace_file());
    const Lines log = kvtest::read_lines(root.path() + "\\kvphone.log");
    for (const Case& c : cases) {
        // The trace is searched line by line, so a text with a break is cut at its first \r:
        // "first\r\nsecond" is looked up as "CallNo = 2 ; Msg = first". A text without \r is used
        // whole, as find then returns npos.
        const std::string line = std::string(c.prefix) + "CallNo = " + std::to_string(c.line) +
                                 " ; Msg = " + c.text.substr(0, c.text.find('\r')) ;
        const Lines traced = kvtest::grep(trace, line);
        if (c.level == 0) {
            EXPECT_TRUE(traced.empty()) << c.what;
        } else {
            ASSERT_FALSE(traced.empty()) << c.what;
            // The last match is taken. The two audio device rows produce the same trace text, so
            // both check the later line, which has the same level.
            EXPECT_NE(std::string::npos, traced.back().find("[lv:" + std::to_string(c.level) + "]"))
                << c.what << ": " << traced.back();
        }
        if (*c.log) {
            EXPECT_FALSE(kvtest::grep(log, c.log).empty()) << c.what;
        }
    }
    // Texts that are not logged leave no line; a logged line holds no line break.
    EXPECT_TRUE(kvtest::grep(log, "status one").empty());
    EXPECT_TRUE(kvtest::grep(log, "warn six").empty());
    // In the log each break character becomes one space, so \r\n gives the two spaces in "first
    // second ". A single match shows that the second half has no line of its own.
    EXPECT_TRUE(kvtest::grep(log, "second ").size() == 1u);
}

// Needs no account or call, so the shared phone fixture is used as it is.
class CallerId : public kvpmregtest::Phone {};

// The name is joined with a space only when both parts are present: "Ann" and "Lee" give "Ann
// Lee", while one part alone carries no stray space. Without a current user, both arguments are
// empty.
TEST_F(CallerId, TheCurrentUsersNameAndNumberGoToTheCore) {
    struct Case {
        const char* what;
        bool user;
        const char *fname, *lname, *number;
        const char* entry;
    } cases[] = {
        {"first and last name", true, "Ann", "Lee", "555", "kvph_set_callerid(\"Ann Lee\",\"555\")"},
        {"first name only", true, "Ann", "", "555", "kvph_set_callerid(\"Ann\",\"555\")"},
        {"last name only", true, "", "Lee", "", "kvph_set_callerid(\"Lee\",\"\")"},
        {"no names", true, "", "", "123", "kvph_set_callerid(\"\",\"123\")"},
        {"no current user", false, "", "", "", "kvph_set_callerid(\"\",\"\")"},
    };
    start();
    std::string user;
    {
        // The block releases the lock as soon as the user is in the tree, before the loop sets
        // values and restarts the phone.
        KVPXLock lock;
        KVPXObj* obj = kvpx_clone(kvpx_get(NULL, "otypes.vuser"), "0");
        ASSERT_NE(nullptr, obj);
        ASSERT_EQ(0, kvpx_add(NULL, "voip.users", obj));
        user = text_of(kvpx_obj_oid(obj, NULL));
    }
    for (const Case& c : cases) {
        set_quietly("settings.core.user", c.user ? user : "");
        set_quietly(user + ".fname", c.fname);
        set_quietly(user + ".lname", c.lname);
        set_quietly(user + ".number", c.number);
        // The caller id is handed over at start, so the values are set first and the journal is
        // cleared just before the restart. Comparing with a list of one entry also proves that the
        // call is made exactly once.
        kvphx_journal_clear();
        restart();
        EXPECT_EQ(Lines{c.entry}, journal_of("kvph_set_callerid")) << c.what;
    }
}

}  // namespace
