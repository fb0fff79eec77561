/*
 * Gives the tests temporary folders, child processes with a changed environment, and small file
 * and text helpers. run_process changes the test's own environment, lets the child inherit it and
 * puts it back on return, so two calls at once from different threads would see each other's
 * changes. TempDir owns its folder and removes it with all its contents. The file helpers read and
 * write bytes without translating line ends; the line readers are built on read_file and strip
 * carriage returns themselves.
 */
#include "kvtest_support.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace kvtest {

// Stands for "no such variable" inside an EnvList, where an empty string is a value of its own. It
// is compared by content, not by address.
const char* const kUnset = "\x01unset";

std::string program_dir() { return KVTEST_PROGRAM_DIR; }

std::string self_dir() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, buf, sizeof buf);
    std::string path(buf, n);
    // Keeps the trailing separator: "C:\t\a.exe" gives "C:\t\", so callers append a name directly.
    return path.substr(0, path.find_last_of("\\/") + 1);
}

namespace {

void remove_tree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            // Without this skip the recursion would enter the folder itself and its parent.
            if (name == "." || name == "..") continue;
            std::string full = dir + "\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(full);
            else
                DeleteFileA(full.c_str());
        } while (FindNextFileA(h, &fd));
        // Closed before the folder is removed, as an open search handle can keep it in use.
        // RemoveDirectoryA takes only empty folders, hence the contents go first.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}

// Environment changes applied for the lifetime of the object, then undone.
class EnvScope {
public:
    explicit EnvScope(const EnvList& env) {
        for (const auto& kv : env) {
            char buf[32768];
            DWORD n = GetEnvironmentVariableA(kv.first.c_str(), buf, sizeof buf);
            saved_.push_back({kv.first, n ? std::string(buf, n) : std::string(kUnset)});
            set(kv.first, kv.second);
        }
    }
    ~EnvScope() {
        // Undone backwards, so a name listed twice ends with its first saved value: with A=1
        // outside and A set to 2, then 3, the saved values are 1 and 2, restored as 2, then 1.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) set(it->first, it->second);
    }

private:
    static void set(const std::string& name, const std::string& value) {
        SetEnvironmentVariableA(name.c_str(), value == kUnset ? NULL : value.c_str());
    }
    EnvList saved_;
};

}  // namespace

TempDir::TempDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    // Shared by all TempDir objects of the process; the process id in the name separates test
    // programs running side by side.
    static LONG counter = 0;
    for (;;) {
        char name[MAX_PATH];
        snprintf(name, sizeof name, "%skvtest_%lu_%ld", base, GetCurrentProcessId(),
                 InterlockedIncrement(&counter));
        if (CreateDirectoryA(name, NULL)) {
            path_ = name;
            return;
        }
    }
}

TempDir::~TempDir() { remove_tree(path_); }

int run_process(const std::string& command_line, const EnvList& env, const std::string& cwd,
                unsigned timeout_ms) {
    return run_process(command_line, env, cwd, timeout_ms, nullptr);
}

int run_process(const std::string& command_line, const EnvList& env, const std::string& cwd,
                unsigned timeout_ms, const std::function<void(unsigned long main_thread)>& while_running) {
    EnvScope scope(env);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes a non-const command line, so it gets a writable, terminated copy.
    std::vector<char> cmd(command_line.begin(), command_line.end());
    cmd.push_back('\0');
    if (!CreateProcessA(NULL, cmd.data(), NULL, NULL, FALSE, 0, NULL,
                        cwd.empty() ? NULL : cwd.c_str(), &si, &pi))
        return -1;
    // Runs on the calling thread, and the timeout starts only after it returns.
    if (while_running) while_running(pi.dwThreadId);
    int result;
    if (WaitForSingleObject(pi.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        // Termination is asynchronous; the short wait lets the child end, so that its files can be
        // deleted afterwards. A timeout is reported as -2, a failed start as -1.
        WaitForSingleObject(pi.hProcess, 5000);
        result = -2;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = static_cast<int>(code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

bool file_exists(const std::string& path) {
    // True for folders as well.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A file that cannot be opened reads as empty, the same as an empty one.
std::string read_file(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out << data;
    return static_cast<bool>(out);
}

// FALSE lets the copy replace an existing target.
bool copy_file(const std::string& from, const std::string& to) {
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::vector<std::string> read_lines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// For a log still being written: an unfinished last line is left out, so "a\r\nb" gives only "a",
// where read_lines gives "a" and "b". An offset past the end gives no lines.
std::vector<std::string> read_lines_from(const std::string& path, size_t offset) {
    const std::string text = read_file(path);
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = offset < text.size() ? offset : text.size(); i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] != '\n') {
            line += text[i];
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    return lines;
}

std::vector<std::string> grep(const std::vector<std::string>& lines, const std::string& text) {
    std::vector<std::string> hits;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) hits.push_back(l);
    return hits;
}

std::string quote(const std::string& arg) { return "\"" + arg + "\""; }

double seconds_now() {
    // The frequency is fixed while the system runs, so it is queried once. Only differences
    // between two results mean anything.
    static LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(freq.QuadPart);
}

}  // namespace kvtest
