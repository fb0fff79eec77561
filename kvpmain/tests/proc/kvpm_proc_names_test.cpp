// File names of the file requests and the addresses that may go to the shell,
// compiled in.
#include "kvpm_proc_fname.h"
#include "kvpm_shell.h"
#include "kvtest_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A device name counts in the last part of the path only, whatever its case, and with an extension
// or a trailing space too: "C:/data/Aux.log" is refused, "C:\\nul\\file.txt" is not. Digits count
// only from 1 and only alone, so COM0 and COM10 pass. A share passes, while the device prefixes
// "\\\\.\\" and "//./" do not.
TEST(FileNames, DevicesAndEmptyNamesAreRefused) {
    struct Case {
        const char* name;
        bool refused;
    } cases[] = {
        {"", true},
        {"NUL", true},
        {"nul.txt", true},
        {"C:\\data\\con", true},
        {"C:/data/Aux.log", true},
        {"prn ", true},
        {"COM1", true},
        {"lpt9.wav", true},
        {"CONOUT$", true},
        {"\\\\.\\PhysicalDrive0", true},
        {"//./pipe/x", true},
        {"COM0", false},
        {"COM10", false},
        {"console.txt", false},
        {"C:\\nul\\file.txt", false},
        {"C:", false},
        {"C:\\data\\notes.txt", false},
        {"\\\\server\\share\\file.txt", false},
        {"./voice.wav", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.refused, kvpm_refused_file_name(c.name)) << "\"" << c.name << "\"";
}

// With several dots the number still goes before the first one: "voice.take.wav" with 2 gives
// "voice2.take.wav". Without a dot it goes to the end, and before a leading dot it becomes the
// whole stem.
TEST(FileNames, NumberGoesBeforeTheFirstDot) {
    struct Case {
        const char* title;
        int n;
        const char* name;
    } cases[] = {
        {"voice.wav", 1, "voice1.wav"},
        {"voice.wav", 12, "voice12.wav"},
        {"voice.take.wav", 2, "voice2.take.wav"},
        {"voice", 3, "voice3"},
        {".wav", 1, "1.wav"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.name, kvpm_numbered_name(c.title, c.n)) << c.title;
}

TEST(FileNames, FreeNameSkipsNamesThatExist) {
    kvtest::TempDir dir;
    // The backslash at the end lets folder + name form a complete path.
    const std::string folder = dir.path() + "\\";
    EXPECT_EQ("voice.wav", kvpm_free_name(folder, "voice.wav"));
    for (const char* taken : {"voice.wav", "voice1.wav", "voice2.wav"}) {
        ASSERT_TRUE(kvtest::write_file(folder + taken, "x"));
    }
    // The plain name is tried first, then 1, 2 and so on; with voice.wav, voice1.wav and
    // voice2.wav taken, 3 is the first free number. Another title is not affected.
    EXPECT_EQ("voice3.wav", kvpm_free_name(folder, "voice.wav"));
    EXPECT_EQ("other.wav", kvpm_free_name(folder, "other.wav"));
}

namespace {

std::vector<std::string> s_opened;

// Records the address first and then reports success only for a non-null ctx, so the tests choose
// the outcome through ctx.
bool record_opener(void* ctx, const std::string& url) {
    s_opened.push_back(url);
    return ctx != nullptr;
}

}  // namespace

// Each case checks the result and what the opener received: an allowed address arrives unchanged,
// a refused one does not arrive at all. The scheme may be in capitals, but a leading space or a
// bare "http:" is refused.
TEST(ShellAddresses, OnlyWebPagesAndMailReachTheOpener) {
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"http://vm.example/box", true},
        {"HTTPS://vm.example/box?user=1", true},
        {"mailto:box@vm.example", true},
        {"", false},
        {"80", false},
        {"file:///C:/windows/notepad.exe", false},
        {"C:\\windows\\notepad.exe", false},
        {"\\\\server\\share\\run.bat", false},
        {"javascript:alert(1)", false},
        {"ms-settings:", false},
        {"http:", false},
        {" http://vm.example/", false},
    };
    // Only its address matters: it makes record_opener report success.
    int ctx = 0;
    for (const Case& c : cases) {
        s_opened.clear();
        EXPECT_EQ(c.opened, KVPMShell::open(c.url, record_opener, &ctx)) << c.url;
        EXPECT_EQ(c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{},
                  s_opened)
            << c.url;
    }
}

TEST(ShellAddresses, AnAllowedAddressFailsWithoutOpenerOrWhenTheOpenerFails) {
    EXPECT_FALSE(KVPMShell::open("http://vm.example/", nullptr, nullptr));
    // Here the opener is called but returns false because ctx is null, and open must pass that on.
    EXPECT_FALSE(KVPMShell::open("http://vm.example/", record_opener, nullptr));
}
