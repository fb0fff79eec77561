#include "kvpm_mask.h"

#include <cctype>
#include <cstring>

const char* const KVPM_SECRET_NAMES[KVPM_SECRET_NAME_COUNT] = {"pass", "host", "ip", "url"};

namespace {

const char CDATA_OPEN[] = "<![CDATA[";
const size_t CDATA_OPEN_LEN = sizeof CDATA_OPEN - 1;

bool is_secret_name(const std::string& name) {
    for (const char* secret : KVPM_SECRET_NAMES)
        if (name == secret) return true;
    return false;
}

// The last name of an oid; one trailing "." does not count.
std::string last_name(std::string oid) {
    if (!oid.empty() && oid.back() == '.') oid.pop_back();
    const size_t dot = oid.rfind('.');
    return dot == std::string::npos ? oid : oid.substr(dot + 1);
}

bool name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}
bool blank(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }

// A start or end tag with the attributes that name the object it describes.
struct Tag {
    std::string name, oid, oiid;
    bool has_oid = false, closing = false, empty = false;
    size_t end = 0;  // just behind the tag
};

class TagReader {
public:
    TagReader(const std::string& text, size_t at) : t(text), p(at + 1) {}

    // False when the "<" does not open a complete tag.
    bool read(Tag& tag) {
        if (p < t.size() && t[p] == '/') {
            tag.closing = true;
            ++p;
        }
        if (!word(tag.name)) return false;
        for (;;) {
            skip_blanks();
            if (p >= t.size()) return false;
            if (t[p] == '>') return finish(tag, 1);
            if (t.compare(p, 2, "/>") == 0) {
                tag.empty = true;
                return finish(tag, 2);
            }
            std::string attr, value;
            if (!word(attr) || !attribute_value(value)) return false;
            if (attr == "oid") {
                tag.oid = value;
                tag.has_oid = true;
            } else if (attr == "oiid") {
                tag.oiid = value;
            }
        }
    }

private:
    bool finish(Tag& tag, size_t len) {
        tag.end = p + len;
        return true;
    }
    void skip_blanks() {
        while (p < t.size() && blank(t[p])) ++p;
    }
    bool word(std::string& out) {
        const size_t from = p;
        while (p < t.size() && name_char(t[p])) ++p;
        out.assign(t, from, p - from);
        return p > from;
    }
    bool attribute_value(std::string& out) {
        skip_blanks();
        if (p >= t.size() || t[p] != '=') return true;
        ++p;
        skip_blanks();
        if (p >= t.size()) return false;
        const char quote = t[p];
        if (quote == '"' || quote == '\'') {
            const size_t close = t.find(quote, p + 1);
            if (close == std::string::npos) return false;
            out.assign(t, p + 1, close - p - 1);
            p = close + 1;
            return true;
        }
        const size_t from = p;
        while (p < t.size() && !blank(t[p]) && t[p] != '>' && t[p] != '/') ++p;
        out.assign(t, from, p - from);
        return true;
    }

    const std::string& t;
    size_t p;
};

// Whether the element describes an encrypted object: named by a non-empty "oiid"
// it is an array item, whose value is never encrypted; else by the last name of
// its "oid", else by its tag.
bool describes_secret(const Tag& tag) {
    if (tag.closing || tag.empty || !tag.oiid.empty()) return false;
    return is_secret_name(tag.has_oid ? last_name(tag.oid) : tag.name);
}

std::string mask_fields(const std::string& text) {
    std::string out;
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        out += kvpm_mask_dial(text.substr(from, comma - from));
        if (comma == std::string::npos) return out;
        out += ',';
        from = comma + 1;
    }
}

// Behind an element's start tag: the end of its value, the texts and CDATA
// sections up to its first child or its end tag.
size_t skip_value(const std::string& t, size_t from) {
    for (;;) {
        const size_t lt = t.find('<', from);
        if (lt == std::string::npos) return t.size();
        if (t.compare(lt, CDATA_OPEN_LEN, CDATA_OPEN) != 0) return lt;
        const size_t close = t.find("]]>", lt);
        if (close == std::string::npos) return t.size();
        from = close + 3;
    }
}

// Length of a declaration, comment, CDATA section or other "<!" markup at lt; 0 for
// anything else.
size_t special_markup(const std::string& t, size_t lt) {
    const char* close = NULL;
    if (t.compare(lt, 2, "<?") == 0) close = "?>";
    else if (t.compare(lt, 4, "<!--") == 0) close = "-->";
    else if (t.compare(lt, CDATA_OPEN_LEN, CDATA_OPEN) == 0) close = "]]>";
    else if (t.compare(lt, 2, "<!") == 0) close = ">";
    if (!close) return 0;
    const size_t at = t.find(close, lt + 2);
    return at == std::string::npos ? t.size() - lt : at + strlen(close) - lt;
}

}  // namespace

bool kvpm_is_secret(const char* oid) { return oid && is_secret_name(last_name(oid)); }

std::string kvpm_mask_value(const char* oid, const char* value) {
    if (!value || kvpm_is_secret(oid)) return std::string();
    return value;
}

// The parts as the call model reads a dial text from its right end: the number
// behind the last "/", the host behind the last "@" before it, the pass behind the
// nearest ":" before that. Without a "/" the last "@" counts.
std::string kvpm_mask_dial(const std::string& dial) {
    const size_t slash = dial.rfind('/');
    const size_t at = slash == std::string::npos ? dial.rfind('@') : dial.rfind('@', slash);
    if (at == std::string::npos || at == 0) return dial;
    const size_t sep = dial.find_last_of(":/", at - 1);
    if (sep == std::string::npos || dial[sep] == '/') return dial;  // a login, no pass
    return dial.substr(0, sep + 1) + dial.substr(at);
}

std::string kvpm_mask_text(const char* text) {
    if (!text) return std::string();
    const std::string t(text);
    std::string out;
    size_t i = 0;
    while (i < t.size()) {
        const size_t lt = t.find('<', i);
        out += mask_fields(t.substr(i, lt == std::string::npos ? std::string::npos : lt - i));
        if (lt == std::string::npos) break;
        if (const size_t len = special_markup(t, lt)) {
            out.append(t, lt, len);
            i = lt + len;
            continue;
        }
        Tag tag;
        if (!TagReader(t, lt).read(tag)) {
            out += '<';
            i = lt + 1;
            continue;
        }
        out.append(t, lt, tag.end - lt);
        i = describes_secret(tag) ? skip_value(t, tag.end) : tag.end;
    }
    return out;
}
