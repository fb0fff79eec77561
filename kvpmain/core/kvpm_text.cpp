/*
 * Cleans and formats short texts such as phone numbers, names and call durations. The strip
 * functions share one filter that copies what is not in a character set, while the char* functions
 * change the caller's buffer and return it.
 */
#include "kvpm_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// \xA0 stands last because a hex escape would swallow any hex digit after it.
const char NUMBER_FORMAT_CHARS[] = " ()+-\"'[]\r\n\t\xA0";
const char BLANK_CHARS[] = " \r\n\t\xA0";

// strchr would also match the terminator, so a NUL byte in the text is kept.
bool in_set(const char* set, char c) { return c != '\0' && strchr(set, c) != NULL; }

std::string without(const std::string& text, const char* set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (!in_set(set, c)) out += c;
    return out;
}

}  // namespace

char* replace_chars(char* text, const char* set, char with) {
    if (!text || !set) return text;
    for (char* p = text; *p; ++p)
        if (in_set(set, *p)) *p = with;
    return text;
}

std::string join_words(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a + " " + b;
}

// "+1 (555) 010-2" becomes "15550102"; the plus sign goes too.
std::string strip_number(const std::string& text) { return without(text, NUMBER_FORMAT_CHARS); }

std::string strip_blanks(const std::string& text) { return without(text, BLANK_CHARS); }

std::string trim_blanks(const std::string& text) {
    const std::string::size_type first = text.find_first_not_of(' ');
    if (first == std::string::npos) return text;
    // For "  ab " first is 2 and the last non-blank is 3, so two characters are taken.
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string format_hms(int seconds) {
    char buf[40];
    // 3725 gives 01:02:05.
    snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return buf;
}

char* lowercase_text(char* text) {
    if (!text) return NULL;
    // Without the unsigned char cast, bytes from 0x80 up could reach tolower as negative values,
    // which it does not accept.
    for (char* p = text; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return text;
}
