// Splitting and reading one line of movie text.
#include "kvmp_line.h"

#include <cstdlib>

namespace {

// Splits a line of movie text into a keyword and name=value attributes, then hands the values out
// converted and checked. The constructor does the whole split; the typed getters look attributes
// up by name and mark them as used. `finish` belongs after the last getter, since it rejects what
// none of them asked for. Errors of each kind leave through `fail`, which throws with the line's
// number.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Reads a value at `pos`: a quoted string with \" \\ and \n, or a bare word.
std::string read_value(const std::string& s, size_t* pos, const KVMPLine& line) {
    std::string out;
    size_t i = *pos;
    if (i < s.size() && s[i] == '"') {
        for (++i; i < s.size() && s[i] != '"'; ++i) {
            if (s[i] == '\\' && i + 1 < s.size()) {
                ++i;
                // Besides \n, a backslash gives the character after it unchanged.
                out += s[i] == 'n' ? '\n' : s[i];
            } else {
                out += s[i];
            }
        }
        if (i >= s.size()) line.fail("unterminated string");
        ++i;
    } else {
        while (i < s.size() && !is_space(s[i])) out += s[i++];
    }
    *pos = i;
    return out;
}

}  // namespace

KVMPLine::KVMPLine(const std::string& s, int number) : number_(number) {
    size_t i = 0;
    auto skip = [&] { while (i < s.size() && is_space(s[i])) ++i; };
    skip();
    // Blank and comment lines leave the keyword empty and have no attributes.
    if (i >= s.size() || s[i] == '#') return;
    while (i < s.size() && !is_space(s[i])) keyword_ += s[i++];
    // A # starts a comment just where a name could begin; in a value, as in color=#FF8000, it is
    // read as text.
    for (skip(); i < s.size() && s[i] != '#'; skip()) {
        size_t start = i;
        while (i < s.size() && s[i] != '=' && !is_space(s[i])) ++i;
        if (i >= s.size() || s[i] != '=' || i == start) fail("expected name=value at \"" + s.substr(start, i - start) + "\"");
        Attr a;
        a.name = s.substr(start, i - start);
        ++i;
        a.value = read_value(s, &i, *this);
        // Must come before the push, or the attribute would find itself.
        if (find(a.name.c_str())) fail("attribute \"" + a.name + "\" given twice");
        attrs_.push_back(a);
        // Catches text stuck to a closing quote; a bare word ends at a blank anyway.
        if (i < s.size() && !is_space(s[i])) fail("expected a blank after \"" + a.name + "\"");
    }
}

KVMPLine::Attr* KVMPLine::find(const char* name) {
    for (Attr& a : attrs_)
        if (a.name == name) return &a;
    return nullptr;
}

bool KVMPLine::has(const char* name) const {
    for (const Attr& a : attrs_)
        if (a.name == name) return true;
    return false;
}

std::string KVMPLine::text(const char* name, const std::string& fallback) {
    Attr* a = find(name);
    if (!a) return fallback;
    a->used = true;
    return a->value;
}

std::string KVMPLine::required(const char* name) {
    if (!has(name)) fail(std::string("missing attribute \"") + name + "\"");
    return text(name);
}

int KVMPLine::integer(const char* name, int fallback, int low, int high) {
    if (!has(name)) return fallback;
    std::string v = text(name);
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // "12px" leaves `end` at the "p" and fails. Empty text needs its own test, as there `end`
    // points at the terminator.
    if (v.empty() || *end) fail(std::string("\"") + name + "\" is not a number: \"" + v + "\"");
    // The range holds for given values; the fallback is returned unchecked.
    if (n < low || n > high)
        fail(std::string("\"") + name + "\" out of range " + std::to_string(low) + ".." + std::to_string(high));
    return (int)n;
}

int KVMPLine::required_integer(const char* name, int low, int high) {
    if (!has(name)) fail(std::string("missing attribute \"") + name + "\"");
    return integer(name, 0, low, high);
}

bool KVMPLine::flag(const char* name, bool fallback) {
    if (!has(name)) return fallback;
    std::string v = text(name);
    if (v == "yes" || v == "true" || v == "1") return true;
    if (v == "no" || v == "false" || v == "0") return false;
    fail(std::string("\"") + name + "\" must be yes or no");
}

KVMPColor KVMPLine::color(const char* name) {
    KVMPColor c;
    if (!has(name)) return c;
    std::string v = text(name);
    if (v == "none") return c;
    char* end = nullptr;
    // `end` stays NULL unless the text is # and six more characters, so "#FFF" fails below.
    // "#FF8000" gives red 255, green 128 and blue 0.
    unsigned long rgb = v.size() == 7 && v[0] == '#' ? std::strtoul(v.c_str() + 1, &end, 16) : 0;
    if (!end || *end) fail(std::string("\"") + name + "\" is not a colour #RRGGBB: \"" + v + "\"");
    c.set = true;
    c.value = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return c;
}

void KVMPLine::finish() const {
    for (const Attr& a : attrs_)
        if (!a.used) fail("unknown attribute \"" + a.name + "\" for \"" + keyword_ + "\"");
}

void KVMPLine::fail(const std::string& reason) const { throw KVMPParseFailure{{number_, reason}}; }
