// The application and voice-mail requests, sent by a polling hook client to the
// controller over the real store and a copy of the default data set (no dialogs).
#include "kvpm_msg_codes.h"
#include "kvpm_proc_client.h"

#include <string>
#include <vector>

using kvpmproc::PH;
using kvpmproc::begins_with;

namespace {

// Replaces the first occurrence only. The check that the text was found makes a changed default
// data set fail here, and not later as a puzzling answer. A failed ASSERT leaves only this helper,
// not its caller.
void replace_in_file(const std::string& path, const std::string& from, const std::string& to) {
    std::string text = kvtest::read_file(path);
    const size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
    ASSERT_TRUE(kvtest::write_file(path, text));
}

// Accounts with voice-mail counts and mailboxes of their own.
const char* const ACCOUNTS =
    "<accounts otype=\"array\">"
    "<oitem oiid=\"1\" otype=\"vacc\"><session><vmcount>3</vmcount></session>"
    "<vmbox><method>1</method><param>file:///C:/windows/notepad.exe</param></vmbox></oitem>"
    "<oitem oiid=\"2\" otype=\"vacc\"><session><vmcount>4</vmcount></session>"
    "<vmbox><method>1</method><param>http://vm.example/box</param></vmbox></oitem>"
    "<oitem oiid=\"3\" otype=\"vacc\"></oitem>"
    "<oitem oiid=\"4\" otype=\"vacc\">"
    "<vmbox><method>1</method><param>\\\\server\\share\\run.bat</param></vmbox></oitem>"
    "</accounts>";

}  // namespace

class ProcRequests : public ProcClient {
protected:
    void SetUp() override {
        // Set before start, so that it is already in place when the controller comes up.
        skip_registration = true;
        start("7");
    }
    // Swaps the empty arrays of the copied data set for filled ones. The searched text must match
    // the files exactly, the space before "/>" included.
    void prepare_data() override {
        replace_in_file(dir.file("settings\\kvph.xml"), "<accounts otype=\"array\" />", ACCOUNTS);
        replace_in_file(dir.file("settings\\calls.xml"), "<records otype=\"array\" />",
                        records());
    }

    // Items of calls.records, each naming a file of the test folder by its oiid.
    std::string records() const {
        // Only the objects are made here. The files they name do not exist until a test writes
        // them, so a record without its file is the normal starting state.
        std::string xml = "<records otype=\"array\">";
        for (int i = 1; i <= RECORDS; ++i)
            xml += "<oitem oiid=\"" + std::to_string(i) + "\" otype=\"vrec\"><file>" +
                   record_file(i) + "</file></oitem>";
        return xml + "</records>";
    }
    std::string record_file(int i) const { return dir.file("rec" + std::to_string(i) + ".wav"); }

    // The table of the delete test uses up records 1 to 7, one for each row; the test of the
    // undeletable file takes the last one.
    static const int RECORDS = 12;
};

TEST_F(ProcRequests, LoadFileAnswersContentOrFailureWithTheNameAsGiven) {
    ASSERT_TRUE(kvtest::write_file(dir.file("empty.txt"), ""));
    // Commas, a line break and markup are in the text on purpose: the answer has to carry the
    // content as it is.
    ASSERT_TRUE(kvtest::write_file(dir.file("text.txt"), "first,second\r\n<b>third"));
    // Every kind of failure is answered in the same form: -1, the tag, the name and the
    // placeholder in place of the content.
    const std::string failed = std::string("-1,tag,%,") + PH;
    struct Case {
        const char* what;
        std::string name;
        std::string answer;  // % stands for the name
    } cases[] = {
        {"missing file", "$(rootDir)/missing.txt", failed},
        {"empty file", "$(rootDir)/empty.txt", failed},
        {"name that expands to nothing", "$(noSuchName)", failed},
        {"device name", "nul.txt", failed},
        {"device path", "\\\\.\\COM1", failed},
        {"file read back", "$(rootDir)/text.txt", "0,tag,%,first,second\r\n<b>third"},
    };
    for (const Case& c : cases) {
        const auto got = of_code(exchange("3,tag," + c.name), KVPM_MSG_FILE_RESULT);
        ASSERT_EQ(1u, got.size()) << c.what;
        std::string expected = "2048," + c.answer;
        // The name goes in just as it was sent, with $(rootDir) not expanded: the last row expects
        // "2048,0,tag,$(rootDir)/text.txt," followed by the content. Only the first % is replaced.
        expected.replace(expected.find('%'), 1, c.name);
        EXPECT_EQ(expected, got[0]) << c.what;
    }
    const auto lines = trace();
    // The trace shows both forms of the name, so a name that expanded to nothing can be told by
    // the empty text after "exp=".
    EXPECT_EQ(1u, grep(lines, "Invalid file name: src=$(noSuchName) ; exp=").size());
    EXPECT_EQ(1u, grep(lines, "Invalid file name: src=nul.txt").size());
    // Only the missing file is traced as not opened; the empty one is not traced.
    const auto not_opened = grep(lines, "Could not open: file=");
    ASSERT_EQ(1u, not_opened.size());
    EXPECT_NE(std::string::npos, not_opened[0].find("missing.txt"));
}

// Only the first two commas of the request separate parameters: "4,name,a,b,,c" has to write
// "a,b,,c", empty piece included.
TEST_F(ProcRequests, SaveFileWritesTheWholeContentCommasIncluded) {
    const char* contents[] = {
        "a,b,,c",
        "trailing comma,",
        "line one\r\nline two, with a comma",
        "<?xml version=\"1.0\"?><a b=\"1,2\">x,y</a>",
        "no comma",
    };
    int n = 0;
    for (const std::string content : contents) {
        const std::string name = "$(rootDir)/saved" + std::to_string(++n) + ".txt";
        // Saving sends no file result, so success is read from the disk first and then through
        // request 3, which must return the same text.
        EXPECT_TRUE(of_code(exchange("4," + name + "," + content), KVPM_MSG_FILE_RESULT).empty());
        EXPECT_EQ(content, kvtest::read_file(dir.file("saved" + std::to_string(n) + ".txt")));
        const auto got = of_code(exchange("3,back," + name), KVPM_MSG_FILE_RESULT);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ("2048,0,back," + name + "," + content, got[0]);
    }
}

// The file goes in every row; the flag decides only about the object. Of the values here "1",
// "TRUE" and "true" delete it, and the others leave it. A file that is already gone does not keep
// the object from being deleted.
TEST_F(ProcRequests, DelFileDeletesTheFileAndTheObjectWhenAsked) {
    struct Case {
        const char* what;
        bool file_exists;
        const char* flag;
        bool object_deleted;
    } cases[] = {
        {"file already gone", false, "1", true},
        {"flag TRUE", true, "TRUE", true},
        {"flag true", true, "true", true},
        {"flag 1", true, "1", true},
        {"flag 0", true, "0", false},
        {"flag yes", true, "yes", false},
        {"empty flag", true, "", false},
    };
    int oiid = 0;
    for (const Case& c : cases) {
        // Each row works on a record of its own, calls.records.1 for the first, so no row depends
        // on what an earlier one deleted.
        const std::string oid = "calls.records." + std::to_string(++oiid);
        if (c.file_exists) {
            ASSERT_TRUE(kvtest::write_file(record_file(oiid), "RIFF"));
        }
        const auto got = of_code(exchange("9," + oid + "," + c.flag), KVPM_MSG_OBJ_CHANGED);
        EXPECT_FALSE(kvtest::file_exists(record_file(oiid))) << c.what;
        if (c.object_deleted) {
            EXPECT_EQ(std::vector<std::string>{"2113," + oid + ",3"}, got) << c.what;
        } else {
            EXPECT_TRUE(got.empty()) << c.what;
            // Still there: asked again, it goes now.
            EXPECT_EQ(1u, of_code(exchange("9," + oid + ",1"), KVPM_MSG_OBJ_CHANGED).size())
                << c.what;
        }
    }
}

TEST_F(ProcRequests, DelFileKeepsTheObjectOfAFileThatCannotBeDeleted) {
    const std::string path = record_file(RECORDS);
    const std::string oid = "calls.records." + std::to_string(RECORDS);
    ASSERT_TRUE(kvtest::write_file(path, "RIFF"));
    // Windows does not delete a read-only file, so this makes the deletion fail without any lock
    // or second process.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(of_code(exchange("9," + oid + ",1"), KVPM_MSG_OBJ_CHANGED).empty());
    EXPECT_TRUE(kvtest::file_exists(path));
    // With the attribute cleared the same request succeeds, which proves that the object was still
    // there after the failure.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(std::vector<std::string>{"2113," + oid + ",3"},
              of_code(exchange("9," + oid + ",1"), KVPM_MSG_OBJ_CHANGED));
    EXPECT_TRUE(of_code(exchange("9,settings.core,1"), KVPM_MSG_OBJ_CHANGED).empty());
    const auto lines = trace();
    // Exactly one line: the first attempt failed, and the second one must not be traced as a
    // failure.
    EXPECT_EQ(1u, grep(lines, "Could not delete file: oid = " + oid + " ; name=" + path).size());
    EXPECT_EQ(1u, grep(lines, "Object does not contain <file> : settings.core").size());
}

// The count of the account appears twice in the answer, as in "2432,0,asker,voip.accounts.1,3,3".
// An account without a count and an unknown account both give 0 and no error. An empty account
// gives the sum of all of them, 3 + 4 = 7, and the field stays empty in the answer.
TEST_F(ProcRequests, GetVMCountAnswersEverybodyWithTheAccountUnchanged) {
    struct Case {
        const char* account;
        const char* counts;
    } cases[] = {
        {"voip.accounts.1", "3,3"},
        {"voip.accounts.2", "4,4"},
        {"voip.accounts.3", "0,0"},
        {"voip.accounts.99", "0,0"},
        {"", "7,7"},
    };
    for (const Case& c : cases) {
        const std::string account = c.account;
        EXPECT_EQ(std::vector<std::string>{"2432,0,asker," + account + "," + c.counts},
                  of_code(exchange("384,asker," + account), KVPM_MSG_VM_COUNT))
            << account;
    }
}

TEST_F(ProcRequests, SetVLevelsThenGetVLevelsAnswersTheSetLevels) {
    exchange("387,80,60");
    EXPECT_EQ("2434,80,60", levels);
    // A changed setting is not in the file at once, so the file is read only after finish. The
    // first number of the request is saved as output, the second as input.
    finish();
    const std::string settings = kvtest::read_file(dir.file("settings\\kvph.xml"));
    EXPECT_NE(std::string::npos, settings.find("<output>80</output>"));
    EXPECT_NE(std::string::npos, settings.find("<input>60</input>"));
}

// The first four accounts end in the same notification for different reasons; which of them had
// their address refused shows only in the trace. The account without a mailbox of its own raises
// none.
TEST_F(ProcRequests, GoToVMBoxNotifiesTheLogWhenTheMailboxCannotBeReached) {
    struct Case {
        const char* account;
        bool notified;
        bool refused;
    } cases[] = {
        {"", true, false},                 // no current account
        {"voip.accounts.1", true, true},   // a program, not a web page
        {"voip.accounts.4", true, true},   // a share
        {"voip.accounts.2", true, false},  // a web page, but no dialogs to open it
        {"voip.accounts.3", false, false}, // the default mailbox: a call to 80
    };
    for (const Case& c : cases) {
        const auto got = of_code(exchange(std::string("389,") + c.account), KVPM_MSG_OUT_NOTIFY);
        ASSERT_EQ(c.notified ? 1u : 0u, got.size()) << c.account;
        if (!c.notified) continue;
        // The 2 and 3 at the head of the message are the type and code that its XML repeats.
        EXPECT_TRUE(begins_with(got[0], "2496,2,3,,")) << got[0];
        for (const char* part : {"<type>2</type>", "<code>3</code>", "<details>Invalid parameter.</details>"})
            EXPECT_NE(std::string::npos, got[0].find(part)) << part;
    }
    const auto lines = trace();
    EXPECT_FALSE(grep(lines, "Address refused: file:///C:/windows/notepad.exe").empty());
    EXPECT_FALSE(grep(lines, "Address refused: \\\\server\\share\\run.bat").empty());
    // The web address of account 2 fails only for want of dialogs, so it must not be traced as
    // refused.
    EXPECT_TRUE(grep(lines, "Address refused: http").empty());
}

// Each request is one parameter short. An empty parameter still counts: "389," elsewhere raises a
// notification, while "389" is rejected here.
TEST_F(ProcRequests, RequestWithTooFewParametersHasNoAnswerAndNoEffect) {
    // The file is there so that the request 9 without its flag has something it could wrongly
    // delete.
    ASSERT_TRUE(kvtest::write_file(record_file(1), "RIFF"));
    const char* requests[] = {
        "3,tag", "4,$(rootDir)/few.txt", "9,calls.records.1", "384,tag", "387,80", "389",
    };
    for (const char* request : requests)
        EXPECT_TRUE(exchange(request).empty()) << request;
    EXPECT_EQ("2434,100,100", levels);
    EXPECT_FALSE(kvtest::file_exists(dir.file("few.txt")));
    EXPECT_TRUE(kvtest::file_exists(record_file(1)));
    const auto lines = trace();
    // One line for each of the six requests, so none of them was dropped without a trace.
    EXPECT_EQ(6u, grep(lines, "Invalid params count: msg=").size());
}
