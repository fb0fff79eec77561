// Message splitting, XML fields and rows, expansion.
#include "kvmp_text.h"

#include <cstdlib>

#include <tinyxml.h>

// Turns the channel's texts into values and fills values into templates. A message is first split
// into code and parameters; an XML parameter can then be read as a list of rows or by a path to
// one field. Expansion replaces $(name) through a callback, so this code does not know where
// values come from. The functions keep no state between calls, and bad input gives false or an
// empty result.
bool kvmp_split_message(const std::string& text, int* code, std::vector<std::string>* params) {
    params->clear();
    *code = 0;
    bool have_code = false;
    std::string token;
    // Runs one step past the last character, so that the end of the text closes the last token
    // just as a comma does.
    for (size_t i = 0;; ++i) {
        if (i < text.size() && text[i] == '<' && i + 1 < text.size() && text[i + 1] == '?') {
            if (!have_code) return false;
            // Takes the rest uncut, commas included: "7,a,<?xml 1,2?>" gives 7, "a" and "<?xml
            // 1,2?>". The vector is not empty here, because the comma after the code has added a
            // slot.
            params->back() = text.substr(i);
            return true;
        }
        if (i >= text.size() || text[i] == ',') {
            if (!have_code) {
                *code = std::atoi(token.c_str());
                // A code of 0 and a text without a leading number are both refused; the code is
                // then 0 and the list empty.
                if (*code == 0) return false;
                have_code = true;
            } else {
                params->back() = token;
            }
            if (i >= text.size()) return true;
            token.clear();
            // The slot is added at the comma and filled when its token ends, so "12," has one
            // empty parameter and "12" has none.
            params->emplace_back();
            continue;
        }
        token += text[i];
    }
}

namespace {

// The texts of the element's children under their names, and of deeper elements
// under the names on the way joined by ".": <source><number>5</number></source>
// gives "source" "" and "source.number" "5". A later equal name wins.
void collect_fields(const TiXmlElement* e, const std::string& prefix, KVMPRow* row) {
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        std::string name = prefix + c->Value();
        (*row)[name] = c->GetText() ? c->GetText() : "";
        collect_fields(c, name + ".", row);
    }
}

void collect_rows(const TiXmlElement* e, const std::string& item, std::vector<KVMPRow>* rows) {
    for (; e; e = e->NextSiblingElement()) {
        if (item == e->Value()) {
            KVMPRow row;
            // The order sets precedence: attributes first, then the own text, then the children,
            // each overwriting an equal name set before.
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) row[a->Name()] = a->Value();
            // The row's own text (a list of references holds only that), unless a child is named so.
            if (e->GetText()) row["value"] = e->GetText();
            collect_fields(e, std::string(), &row);
            rows->push_back(row);
        }
        // Also descends into an element that has matched, so an item nested in another gives a row
        // of its own after the outer one.
        collect_rows(e->FirstChildElement(), item, rows);
    }
}

}  // namespace

std::vector<KVMPRow> kvmp_xml_rows(const std::string& xml, const std::string& item) {
    std::vector<KVMPRow> rows;
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    // Text that does not parse gives no rows. The search starts at the root, which can be a row
    // itself.
    if (!doc.Error()) collect_rows(doc.RootElement(), item, &rows);
    return rows;
}

std::string kvmp_xml_field(const std::string& xml, const std::string& path) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.Error()) return std::string();
    const TiXmlElement* e = doc.RootElement();
    size_t pos = 0;
    // For "a/@n" the first round moves to child a and the second returns its attribute n. A child
    // that does not exist makes e null, which ends the loop with an empty result.
    while (e && pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string step = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        // An attribute ends the path; steps after it are not looked at.
        if (!step.empty() && step[0] == '@') {
            const char* v = e->Attribute(step.c_str() + 1);
            return v ? v : "";
        }
        // Empty steps, as from a leading or doubled slash, stay on the same element.
        if (!step.empty()) e = e->FirstChildElement(step.c_str());
    }
    return e && e->GetText() ? e->GetText() : "";
}

std::string kvmp_xml_escape(const std::string& text) {
    std::string out;
    // Reads the input once and appends to another string, so the ampersands of the entities are
    // not escaped again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

bool kvmp_matches(const std::string& value, const std::string& alternatives) {
    size_t from = 0;
    for (;;) {
        size_t bar = alternatives.find('|', from);
        std::string alt = alternatives.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        if (!alt.empty() && alt.back() == '*') {
            // For "ab*" the first two characters are compared: "abc" matches, "a" does not. A lone
            // "*" matches everything, the empty value too.
            if (value.compare(0, alt.size() - 1, alt, 0, alt.size() - 1) == 0) return true;
        } else if (value == alt) {
            return true;
        }
        if (bar == std::string::npos) return false;
        from = bar + 1;
    }
}

namespace {

// The ")" that closes the "$(" before `from`, past the "$(...)" nested in it; npos when none.
size_t closing(const std::string& text, size_t from) {
    int depth = 1;
    for (size_t i = from; i < text.size(); ++i) {
        // Only "$(" opens a level; a bare "(" does not, so in "$(a(b))" the first ")" closes.
        if (text[i] == '$' && i + 1 < text.size() && text[i + 1] == '(') {
            ++depth;
            ++i;
        } else if (text[i] == ')' && --depth == 0) {
            return i;
        }
    }
    return std::string::npos;
}

}  // namespace

std::string kvmp_expand(const std::string& text, const std::function<std::string(const std::string&)>& lookup) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find("$(", i);
        size_t close = open == std::string::npos ? open : closing(text, open + 2);
        // An unclosed "$(" ends the expansion: all text from i on is copied, including complete
        // names after it.
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        std::string name = text.substr(open + 2, close - open - 2);
        // A name may itself be made of values: $(label.$(state)).
        if (name.find("$(") != std::string::npos) name = kvmp_expand(name, lookup);
        // The value goes straight to the output and is not scanned again, so a "$(" inside it
        // stays literal.
        out += lookup(name);
        i = close + 1;
    }
    return out;
}
