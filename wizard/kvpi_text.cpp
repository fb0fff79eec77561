/*
 * Trims, completes and compares short byte strings in the system's ANSI code page, with the
 * trimming also serving the installation folder.
 */
#include "kvpi_text.h"

#include <windows.h>

#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool starts_with_nocase(const std::string& text, const char* prefix) {
    const size_t n = strlen(prefix);
    return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

// Notes where the first and last non-space characters lie and cuts once: " a b " gives begin 1 and
// end 4, hence "a b".
std::string kvpi_trim(const std::string& text) {
    size_t begin = std::string::npos, end = 0;
    for (size_t i = 0; i < text.size();) {
        // A trail byte is stepped over together with its lead, so it is not tested as a space.
        const bool lead = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size();
        const size_t len = lead ? 2 : 1;
        if (lead || !is_space(text[i])) {
            if (begin == std::string::npos) begin = i;
            end = i + len;
        }
        i += len;
    }
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin);
}

std::string kvpi_root_folder(const char* install_folder) {
    std::string root = kvpi_trim(install_folder ? install_folder : "");
    // "C:\App " becomes "C:\App\", while an empty folder stays empty instead of turning into "\".
    if (!root.empty() && root.back() != '\\') root += '\\';
    return root;
}

bool kvpi_is_web_address(const std::string& url) {
    return starts_with_nocase(url, "http://") || starts_with_nocase(url, "https://");
}

bool kvpi_same_text(const std::string& a, const std::string& b) { return _stricmp(a.c_str(), b.c_str()) == 0; }
