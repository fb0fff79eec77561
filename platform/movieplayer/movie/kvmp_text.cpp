// Message splitting, XML fields and rows, expansion.
#include "kvmp_text.h"

#include <cstdlib>

#include <tinyxml.h>

bool kvmp_split_message(const std::string& text, int* code, std::vector<std::string>* params) {
    params->clear();
    *code = 0;
    bool have_code = false;
    std::string token;
    for (size_t i = 0;; ++i) {
        if (i < text.size() && text[i] == '<' && i + 1 < text.size() && text[i + 1] == '?') {
            if (!have_code) return false;
            params->back() = text.substr(i);
            return true;
        }
        if (i >= text.size() || text[i] == ',') {
            if (!have_code) {
                *code = std::atoi(token.c_str());
                if (*code == 0) return false;
                have_code = true;
            } else {
                params->back() = token;
            }
            if (i >= text.size()) return true;
            token.clear();
            params->emplace_back();
            continue;
        }
        token += text[i];
    }
}

namespace {

void collect_rows(const TiXmlElement* e, const std::string& item, std::vector<KVMPRow>* rows) {
    for (; e; e = e->NextSiblingElement()) {
        if (item == e->Value()) {
            KVMPRow row;
            for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) row[a->Name()] = a->Value();
            for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
                row[c->Value()] = c->GetText() ? c->GetText() : "";
            rows->push_back(row);
        }
        collect_rows(e->FirstChildElement(), item, rows);
    }
}

}  // namespace

std::vector<KVMPRow> kvmp_xml_rows(const std::string& xml, const std::string& item) {
    std::vector<KVMPRow> rows;
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (!doc.Error()) collect_rows(doc.RootElement(), item, &rows);
    return rows;
}

std::string kvmp_xml_field(const std::string& xml, const std::string& path) {
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    if (doc.Error()) return std::string();
    const TiXmlElement* e = doc.RootElement();
    size_t pos = 0;
    while (e && pos < path.size()) {
        size_t slash = path.find('/', pos);
        std::string step = path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
        pos = slash == std::string::npos ? path.size() : slash + 1;
        if (!step.empty() && step[0] == '@') {
            const char* v = e->Attribute(step.c_str() + 1);
            return v ? v : "";
        }
        if (!step.empty()) e = e->FirstChildElement(step.c_str());
    }
    return e && e->GetText() ? e->GetText() : "";
}

std::string kvmp_expand(const std::string& text, const std::function<std::string(const std::string&)>& lookup) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find("$(", i);
        size_t close = open == std::string::npos ? open : text.find(')', open + 2);
        if (close == std::string::npos) {
            out.append(text, i, std::string::npos);
            break;
        }
        out.append(text, i, open - i);
        out += lookup(text.substr(open + 2, close - open - 2));
        i = close + 1;
    }
    return out;
}
