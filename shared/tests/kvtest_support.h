// Helpers for tests that drive the deliverables from outside: child processes,
// temporary folders and files.
#ifndef KVTEST_SUPPORT_H
#define KVTEST_SUPPORT_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kvtest {

// Windows path of the program folder that the build makes.
std::string program_dir();
// Folder of the running test program, with a trailing "\".
std::string self_dir();

// A new empty folder under the temporary folder, removed with its files on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

using EnvList = std::vector<std::pair<std::string, std::string>>;
// An entry of EnvList whose value is this text unsets the variable in the child.
extern const char* const kUnset;

// Runs a command line (the program's path first) with these environment changes and
// working folder; waits at most timeout_ms. Returns the exit code, -1 when the
// process could not start, -2 when it was killed after the timeout.
int run_process(const std::string& command_line, const EnvList& env = {},
                const std::string& cwd = "", unsigned timeout_ms = 60000);
// The same; `while_running` is called with the id of the new process's main thread
// once the process has started, before the wait, and may end the process's work.
int run_process(const std::string& command_line, const EnvList& env, const std::string& cwd,
                unsigned timeout_ms, const std::function<void(unsigned long main_thread)>& while_running);

bool file_exists(const std::string& path);
std::string read_file(const std::string& path);           // "" when missing
bool write_file(const std::string& path, const std::string& data);
bool copy_file(const std::string& from, const std::string& to);
// The file's lines without their "\r\n" or "\n".
std::vector<std::string> read_lines(const std::string& path);
// The whole lines that begin at or after the byte offset (a last line that a writer
// has not ended yet is left out).
std::vector<std::string> read_lines_from(const std::string& path, size_t offset);
// Lines that contain the text.
std::vector<std::string> grep(const std::vector<std::string>& lines, const std::string& text);

std::string quote(const std::string& arg);

inline bool begins_with(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}
inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A high-resolution clock for benchmarks, in seconds.
double seconds_now();

}  // namespace kvtest

#endif
