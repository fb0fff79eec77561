// The real kvphone.exe run as a child process beside a stand-in kvpmlib that records
// the calls: binding, the init results, the program folder, the second instance.
#include "kvtest_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using kvtest::TempDir;

namespace {

// Must equal the semaphore name in the launcher: a test that holds it passes for a running phone.
const char* const SEMAPHORE = "28A0C3A4-1A72-40fc-BF8F-2A9D1F0C26AD";
// Copied beside the executable by the tests that cut PATH down to the Windows folders, so that the
// child still finds them.
const char* const RUNTIMES[] = {"libgcc_s_dw2-1.dll", "libstdc++-6.dll", "libwinpthread-1.dll"};

std::string program_file(const char* name) { return kvtest::program_dir() + "\\" + name; }

// Sets an environment variable for the children, and puts it back afterwards.
class EnvVar {
public:
    // An empty value removes the variable instead of setting it to an empty text. The destructor
    // removes it in either case.
    EnvVar(const char* name, const std::string& value) : name_(name) {
        SetEnvironmentVariableA(name, value.empty() ? NULL : value.c_str());
    }
    ~EnvVar() { SetEnvironmentVariableA(name_, NULL); }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
};

// Starts `app` with exactly this command line (so argv[0] is ours to choose).
int launch(const std::string& app, const std::string& command_line, const std::string& cwd) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a writable command line, hence the copy with its own NUL.
    std::vector<char> cmd(command_line.begin(), command_line.end());
    cmd.push_back('\0');
    // The file to run comes from app alone, so the command line may name a program that does not
    // exist. The NULL environment lets the child inherit what EnvVar has set.
    if (!CreateProcessA(app.c_str(), cmd.data(), NULL, NULL, FALSE, 0, NULL, cwd.c_str(), &si, &pi))
        return -1000;
    // -1000 stands for a child that did not start and -2000 for one that did not end within 30
    // seconds; neither can be mistaken for the launcher's exit code 0.
    int code = -2000;
    if (WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0) {
        DWORD exit_code = 0;
        GetExitCodeProcess(pi.hProcess, &exit_code);
        code = static_cast<int>(exit_code);
    } else {
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
}

// A folder with kvphone.exe and a stand-in kvpmlib beside it.
class Launcher : public ::testing::Test {
protected:
    // The program lies in bin while the current directory is normally work, so a recorded root
    // tells which of the two the launcher took.
    void SetUp() override {
        bin = dir.file("bin");
        work = dir.file("work");
        CreateDirectoryA(bin.c_str(), NULL);
        CreateDirectoryA(work.c_str(), NULL);
        exe = bin + "\\kvphone.exe";
        ASSERT_TRUE(kvtest::copy_file(program_file("kvphone.exe"), exe));
    }
    void use_standin(const char* variant) {
        ASSERT_TRUE(kvtest::copy_file(
            kvtest::self_dir() + "standin_" + variant + "\\kvpmlib.dll", bin + "\\kvpmlib.dll"));
    }
    int run(const std::string& init_result = "") {
        return run_as(kvtest::quote(exe), work, init_result);
    }
    int run_as(const std::string& command_line, const std::string& cwd,
               const std::string& init_result = "") {
        EnvVar log("KVPM_STANDIN_LOG", calls_file());
        EnvVar init("KVPM_STANDIN_INIT", init_result);
        return launch(exe, command_line, cwd);
    }
    std::string calls_file() const { return dir.file("calls.log"); }
    std::vector<std::string> calls() const { return kvtest::read_lines(calls_file()); }
    std::string started_root() const {
        for (const auto& line : calls()) {
            // "start root=" is 11 characters long, and the folder ends before " config=": "start
            // root=Q: config=..." gives "Q:".
            if (line.compare(0, 11, "start root=") != 0) continue;
            return line.substr(11, line.find(" config=") - 11);
        }
        return "<not started>";
    }

    TempDir dir;
    std::string bin, work, exe;
};

TEST_F(Launcher, RunsTheControllerFromInitToExit) {
    use_standin("full");
    EXPECT_EQ(0, run());
    const std::vector<std::string> expected = {
        "load",
        "init mode=1",
        "start root=" + bin + " config=$(rootDir)/settings/kvph.xml log=$(rootDir)/kvphone.log",
        "stop",
        "exit client=77",
        "unload"};
    EXPECT_EQ(expected, calls());
}

TEST_F(Launcher, InitThatDoesNotSucceedStartsNothing) {
    use_standin("full");
    // One value on each side of 0: the launcher goes on only after exactly 0, and after a failed
    // init it calls neither stop nor exit.
    for (const char* result : {"1", "-1"}) {
        DeleteFileA(calls_file().c_str());
        EXPECT_EQ(0, run(result)) << result;
        EXPECT_EQ((std::vector<std::string>{"load", "init mode=1", "unload"}), calls()) << result;
    }
}

TEST_F(Launcher, AControllerWithoutGetMsgIsNotStartedAndIsUnloaded) {
    // This variant lacks one of the names the launcher binds. Binding fails, no export is called,
    // and only the load and unload of the library are recorded.
    use_standin("nogetmsg");
    EXPECT_EQ(0, run());
    EXPECT_EQ((std::vector<std::string>{"load", "unload"}), calls());
}

struct FolderCase {
    const char* name;
    std::string argv0;       // what the command line starts with
    bool from_bin;           // run with the exe's own folder as current directory
    std::string expected;
};

TEST_F(Launcher, ProgramFolderFollowsTheProgramPath) {
    use_standin("full");
    const std::string bin_fwd = [&] {
        std::string s = bin;
        for (char& c : s) if (c == '\\') c = '/';
        return s;
    }();
    const FolderCase cases[] = {
        {"full path", kvtest::quote(exe), false, bin},
        {"full path with slashes", kvtest::quote(bin_fwd + "/kvphone.exe"), false, bin_fwd},
        {"relative to the current folder", ".\\kvphone.exe", true, bin},
        {"relative to the parent folder", "..\\bin\\kvphone.exe", false, work},
        {"bare name", "kvphone.exe", false, work},
        {"root of a drive", "Q:\\kvphone.exe", false, "Q:"},
        {"drive and name", "Q:kvphone.exe", false, "Q:"},
    };
    for (const auto& c : cases) {
        DeleteFileA(calls_file().c_str());
        EXPECT_EQ(0, run_as(c.argv0, c.from_bin ? bin : work)) << c.name;
        EXPECT_EQ(c.expected, started_root()) << c.name;
    }
}

// A main dialog of a running phone, on a thread that serves its messages.
class MainDialog {
public:
    MainDialog() : ready(CreateEventA(NULL, TRUE, FALSE, NULL)) {
        // The window belongs to the thread that creates it, and only that thread can serve its
        // messages. It fills in thread_id and hwnd before it sets the event, so both can be read
        // once the constructor has returned.
        thread = std::thread([this] {
            thread_id = GetCurrentThreadId();
            hwnd = CreateWindowExA(0, "#32770", "ZevuDevod 2.0", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   10, 10, 200, 100, NULL, NULL, NULL, NULL);
            // Starting out minimized gives the test a state that the launcher's restore visibly
            // changes.
            if (hwnd) ShowWindow(hwnd, SW_MINIMIZE);
            SetEvent(ready);
            MSG msg;
            while (GetMessageA(&msg, NULL, 0, 0) > 0) DispatchMessageA(&msg);
            // A window can be destroyed only by the thread that created it, so this follows the
            // message loop and is not in the destructor.
            if (hwnd) DestroyWindow(hwnd);
        });
        // The first window of a new prefix can take long on a busy machine; the thread
        // must be serving messages before anyone asks it to quit.
        WaitForSingleObject(ready, INFINITE);
    }
    ~MainDialog() {
        // WM_QUIT makes GetMessageA return 0, which ends the loop. The join then waits until the
        // window is gone.
        PostThreadMessageA(thread_id, WM_QUIT, 0, 0);
        thread.join();
        CloseHandle(ready);
    }
    // Stays NULL when the window could not be created; the event is set in that case too, so the
    // constructor does not hang.
    HWND hwnd = NULL;

private:
    HANDLE ready;
    DWORD thread_id = 0;
    std::thread thread;
};

TEST_F(Launcher, ASecondInstanceRestoresTheFirstOnesDialogAndExits) {
    use_standin("full");
    // An open semaphore of this name is enough: the launcher's own CreateSemaphoreA then reports
    // that it already exists, and no first process is needed.
    HANDLE first = CreateSemaphoreA(NULL, 1, 1, SEMAPHORE);
    ASSERT_NE(nullptr, first);
    {
        // The inner block destroys the dialog before the second run, while the semaphore stays
        // open.
        MainDialog dialog;
        ASSERT_NE(nullptr, dialog.hwnd);
        ASSERT_TRUE(IsIconic(dialog.hwnd));
        EXPECT_EQ(0, run());
        EXPECT_FALSE(IsIconic(dialog.hwnd)) << "the dialog is restored";
    }
    // Without a dialog yet, the second instance changes nothing.
    EXPECT_EQ(0, run());
    CloseHandle(first);
    EXPECT_TRUE(calls().empty()) << "a second instance never loads the controller";
}

// The real controller in a folder of its own, with no store anywhere on the path.
TEST(LauncherWithController, WithoutAStoreItExitsAtOnceAndTracesWhy) {
    TempDir dir;
    for (const char* f : {"kvphone.exe", "kvpmlib.dll", "kvptlib.dll", "kvphcore.dll"})
        ASSERT_TRUE(kvtest::copy_file(program_file(f), dir.file(f))) << f;
    for (const char* f : RUNTIMES) ASSERT_TRUE(kvtest::copy_file(program_file(f), dir.file(f))) << f;
    const std::string trace = dir.file("kvphone.trc");
    const DWORD begin = GetTickCount();
    EXPECT_EQ(0, kvtest::run_process(kvtest::quote(dir.file("kvphone.exe")),
                                     {{"PATH", "C:\\windows\\system32;C:\\windows"},
                                      {"WINEPATH", kvtest::kUnset},
                                      {"KVPT_TRACELEVEL", "9>" + trace}},
                                     dir.path(), 30000));
    // The unsigned difference stays right even when the tick counter wraps to 0 in between.
    EXPECT_LT(GetTickCount() - begin, 15000u);
    auto lines = kvtest::read_lines(trace);
    EXPECT_EQ(1u, kvtest::grep(lines, "XML engine module is not found").size());
    // The controller is found and bound, but its init fails; the launcher then skips start and
    // also exit, which belongs to a successful init.
    EXPECT_EQ(1u, kvtest::grep(lines, "kvpm_init : Ret=-1").size());
    EXPECT_EQ(0u, kvtest::grep(lines, "kvpm_start").size());
    EXPECT_EQ(0u, kvtest::grep(lines, "kvpm_exit").size());
}

TEST(LauncherWithController, NoControllerAtAllStillExitsZero) {
    TempDir dir;
    ASSERT_TRUE(kvtest::copy_file(program_file("kvphone.exe"), dir.file("kvphone.exe")));
    for (const char* f : RUNTIMES) ASSERT_TRUE(kvtest::copy_file(program_file(f), dir.file(f))) << f;
    // With no library to load the module handle is NULL, bind_kvpm returns -3, and WinMain still
    // ends with 0.
    EXPECT_EQ(0, kvtest::run_process(kvtest::quote(dir.file("kvphone.exe")),
                                     {{"PATH", "C:\\windows\\system32;C:\\windows"},
                                      {"WINEPATH", kvtest::kUnset}},
                                     dir.path(), 30000));
}

// The counter travels as the LONG_PTR argument; returning TRUE keeps the enumeration going.
BOOL CALLBACK count_resource(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
    ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// MAKELONG takes the low word first: version(2, 1) is 0x00020001, the layout of the version fields
// compared below.
DWORD version(WORD high, WORD low) { return static_cast<DWORD>(MAKELONG(low, high)); }

TEST(LauncherResources, VersionBlockIcon2190AndGuiSubsystem) {
    const std::string exe = program_file("kvphone.exe");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    // The pointers that VerQueryValueA returns lead into block, so block must live as long as info
    // and text are used.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &len));
    EXPECT_EQ(version(2, 1), info->dwFileVersionMS);
    EXPECT_EQ(version(9, 0), info->dwFileVersionLS);
    EXPECT_EQ(version(2, 1), info->dwProductVersionMS);
    EXPECT_EQ(version(9, 0), info->dwProductVersionLS);
    char* text = nullptr;
    // 040904b0 is the block for US English (0409) in Unicode (code page 1200, 04b0).
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &len));
    EXPECT_STREQ("2.1.9.0", text);

    // Loaded as data only: the resources can be read and no code of the program runs.
    HMODULE image = LoadLibraryExA(exe.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, image);
    int icons = 0;
    EnumResourceNamesA(image, RT_GROUP_ICON, count_resource, reinterpret_cast<LONG_PTR>(&icons));
    FreeLibrary(image);
    EXPECT_EQ(1, icons);

    const std::string pe = kvtest::read_file(exe);
    ASSERT_GT(pe.size(), 0x200u);
    // The word at 0x3C holds the offset of the PE signature. Behind it come 4 signature bytes and
    // the 20-byte file header, 24 in all, and Subsystem lies 68 bytes into the optional header.
    const unsigned pe_at = *reinterpret_cast<const unsigned*>(pe.data() + 0x3C);
    const unsigned short subsystem = *reinterpret_cast<const unsigned short*>(pe.data() + pe_at + 24 + 68);
    EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, subsystem);
}

}  // namespace
