/*
 * Decides which file names are refused and finds an unused one for a copy. The refusal test works
 * on the text alone: it cuts the path down to a base name and compares that with the device names,
 * ignoring case. The search for a free name asks the disk but reserves nothing, so a caller must
 * still create the file in a way that fails when it exists.
 */
#include "kvpm_proc_fname.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
const char* const NUMBERED_DEVICES[] = {"COM", "LPT"};
// A folder where no name ever counts as free (it cannot be queried) ends the search.
const int MAX_NUMBER = 9999;

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_device_path(const std::string& path) {
    return path.size() >= 4 && is_separator(path[0]) && is_separator(path[1]) && path[2] == '.' &&
           is_separator(path[3]);
}

// The last part of the path up to its first "." or ":", trailing blanks dropped.
std::string base_of(const std::string& path) {
    // For "C:\logs\nul .txt" the steps give "nul .txt", then "nul ", then "nul", which is refused.
    const size_t slash = path.find_last_of("\\/");
    std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.size() == 2 && base[1] == ':') return std::string();  // a drive alone
    base = base.substr(0, base.find_first_of(".:"));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    return base;
}

bool is_device_base(const std::string& base) {
    for (const char* name : DEVICES)
        if (_stricmp(base.c_str(), name) == 0) return true;
    // COM1 goes on to the prefix test, while COM10 (five characters) and COM0 do not.
    if (base.size() != 4 || base[3] < '1' || base[3] > '9') return false;
    for (const char* name : NUMBERED_DEVICES)
        if (_strnicmp(base.c_str(), name, 3) == 0) return true;
    return false;
}

bool name_free(const std::string& path) {
    struct _stat st;
    // errno has a meaning only after a failed _stat, hence the order.
    return _stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

bool kvpm_refused_file_name(const std::string& path) {
    return path.empty() || is_device_path(path) || is_device_base(base_of(path));
}

std::string kvpm_numbered_name(const std::string& title, int n) {
    // "a.tar.gz" with 2 becomes "a2.tar.gz".
    const size_t dot = title.find('.');
    std::string name = title;
    name.insert(dot == std::string::npos ? title.size() : dot, std::to_string(n));
    return name;
}

std::string kvpm_free_name(const std::string& folder, const std::string& title) {
    std::string name = title;
    for (int n = 1; !name_free(folder + name); ++n) {
        if (n > MAX_NUMBER) return std::string();
        // Built from the title each time, so title1 is followed by title2, not title12.
        name = kvpm_numbered_name(title, n);
    }
    return name;
}
