/*
 * Returns a copy of a message text with its secrets emptied. The text is divided at the first
 * "<?": the part before it loses dial passwords, the part from there on loses the content of the
 * named elements, and the two are joined again.
 */
#include "kvpm_mask.h"

namespace {

const char* const SECRET_NAMES[] = {"pass", "host", "ip", "url"};

// The character after the name must end it, so that "<ip" does not match the start of "<ipx>".
bool ends_name(char c) { return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Empties the content of every <name ...>...</name> element.
void mask_element(std::string& text, const std::string& name) {
    const std::string open = "<" + name, close = "</" + name + ">";
    size_t at = 0;
    while ((at = text.find(open, at)) != std::string::npos) {
        at += open.size();
        if (at >= text.size() || !ends_name(text[at])) continue;
        size_t start = text.find('>', at);
        if (start == std::string::npos) return;
        if (text[start - 1] == '/') continue;  // <name/> holds nothing
        size_t end = text.find(close, ++start);
        if (end == std::string::npos) return;
        // For "<pass>abc</pass>" start is 6 and end is 9, which leaves "<pass></pass>".
        text.erase(start, end - start);
    }
}

// Drops what lies between the last ":" and an "@" of one comma-separated field.
void mask_dial_passwords(std::string& text) {
    size_t at = 0;
    while ((at = text.find('@', at)) != std::string::npos) {
        size_t field = text.find_last_of(',', at);
        field = field == std::string::npos ? 0 : field + 1;
        size_t colon = text.find_last_of(':', at);
        if (colon != std::string::npos && colon >= field) {
            // In "a:b:pw@h" the colon is at 3 and the "@" at 6, so two characters go and "a:b:@h"
            // is left. In "x:1,bob@h" the colon lies before the field's start at 4, and nothing is
            // cut.
            text.erase(colon + 1, at - colon - 1);
            // The erase moved the "@" to just behind the colon; at must follow it, or the step
            // below would skip text not yet searched.
            at = colon + 1;
        }
        ++at;
    }
}

}  // namespace

std::string mask_secrets(const char* text) {
    if (!text) return std::string();
    std::string plain(text), xml;
    size_t xml_at = plain.find("<?");
    if (xml_at != std::string::npos) {
        xml = plain.substr(xml_at);
        plain.erase(xml_at);
    }
    mask_dial_passwords(plain);
    for (const char* name : SECRET_NAMES) mask_element(xml, name);
    return plain + xml;
}
