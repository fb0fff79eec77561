#include "kvpx_oid.h"

#include <cctype>

bool split_oid(const std::string& oid, KVVector<std::string>& names) {
    names.clear();
    if (oid.empty()) return true;
    if (oid.find_first_of(" <>") != std::string::npos) return false;
    // One trailing dot is ignored, but "." alone would silently name the base.
    size_t len = oid.size();
    if (oid[len - 1] == '.') {
        if (len == 1) return false;
        --len;
    }
    // Room for every name at once: growing the list name by name would copy it over and over.
    uint32_t count = 1;
    for (size_t i = 0; i < len; ++i) count += oid[i] == '.';
    names.reserve(count);
    for (size_t start = 0; start <= len;) {
        size_t dot = oid.find('.', start);
        if (dot == std::string::npos || dot > len) dot = len;
        if (dot == start) {
            names.clear();
            return false;
        }
        names.push_back(oid.substr(start, dot - start));
        start = dot + 1;
    }
    return true;
}

namespace {

bool is_name_start(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }

bool is_name_char(unsigned char c) {
    return is_name_start(c) || std::isdigit(c) || c == '-' || c == '.' || c == ':';
}

}  // namespace

bool kvpx_is_xml_name(const std::string& name) {
    if (name.empty() || !is_name_start(static_cast<unsigned char>(name[0]))) return false;
    for (size_t i = 1; i < name.size(); ++i)
        if (!is_name_char(static_cast<unsigned char>(name[i]))) return false;
    return true;
}
