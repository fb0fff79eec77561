// How deep the elements of an XML text nest, found without parsing it.
#include <string.h>

#include <algorithm>

#include "kvpx_oid.h"
#include "kvpx_xml.h"

namespace {

class Scanner {
public:
    Scanner(const char* text, size_t length) : p_(text), end_(text + length) {}

    bool within(int limit) {
        int depth = 0;
        while (more()) {
            if (*p_ != '<') {
                ++p_;
                continue;
            }
            ++p_;
            if (more() && *p_ == '/') {
                skip_past(">");
                if (depth > 0) --depth;
            } else if (starts("!--")) {
                skip_past("-->");
            } else if (starts("![CDATA[")) {
                skip_past("]]>");
            } else if (more() && (*p_ == '!' || *p_ == '?')) {
                skip_past(">");
            } else if (open_tag() && ++depth > limit) {
                return false;
            }
        }
        return true;
    }

private:
    bool more() const { return p_ < end_ && *p_ != '\0'; }

    bool starts(const char* s) const {
        const size_t n = strlen(s);
        return static_cast<size_t>(end_ - p_) >= n && memcmp(p_, s, n) == 0;
    }

    // Past the next `s`, or to the end when there is none.
    void skip_past(const char* s) {
        while (more() && !starts(s)) ++p_;
        if (more()) p_ += strlen(s);
    }

    // Past an element's start tag; true when it opens a level (not "<a/>"). A quoted
    // attribute value may hold ">"; a quote elsewhere is an error the parser stops at.
    bool open_tag() {
        char quote = 0;
        char last = '<';  // the last character outside quotes and blanks
        for (; more(); ++p_) {
            const char c = *p_;
            if (quote) {
                if (c == quote) {
                    quote = 0;
                    last = c;
                }
            } else if ((c == '"' || c == '\'') && last == '=') {
                quote = c;
            } else if (c == '>') {
                ++p_;
                return last != '/';
            } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                last = c;
            }
        }
        return true;  // an unfinished tag: counted, the parser refuses it anyway
    }

    const char* p_;
    const char* end_;
};

}  // namespace

bool kvpx_nesting_within_limit(const char* text, size_t length) {
    return !text || Scanner(text, length).within(KVPX_MAX_DEPTH);
}

bool kvpx_split_element_oid(KVTraceFuncEntry& fe, const std::string& oid,
                            KVVector<std::string>& names) {
    // Counted before it is split: such an oid may hold hundreds of thousands of names.
    const size_t dots = static_cast<size_t>(std::count(oid.begin(), oid.end(), '.'));
    const bool trailing = !oid.empty() && oid[oid.size() - 1] == '.';
    if (dots + (trailing ? 0 : 1) > static_cast<size_t>(KVPX_MAX_DEPTH)) {
        fe.print(KVPT_LV_WARN, __LINE__, "Oid deeper than %d names, refused: length=%u",
                 KVPX_MAX_DEPTH, static_cast<unsigned>(oid.size()));
        names.clear();
        return false;
    }
    return split_oid(oid, names);
}
