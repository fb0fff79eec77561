// A subtree as XML text for clients, optionally limited by a filter of object paths.
#include <string.h>

#include <memory>

#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_print.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

// Renders an object and its descendants as an XML document, leaving out branches the filter does
// not reach. toXML turns the filter into absolute name patterns, and toElement recurses through
// the children with one shared path of names, testing each child before building it. The text ends
// up in kvpx_state().xmlOut and the caller gets a pointer into it, so the next call overwrites an
// earlier result.
KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

// The names from below the root down to the object; none for the root.
KVVector<std::string> absolute_names(KVPXObj* obj) {
    return obj->isRoot() ? KVVector<std::string>() : obj->nameList();
}

// Only the names both sides have are compared, so the pattern A.B accepts A, which leads to it,
// and A.B.C, which lies below it, but refuses A.X. A "*" stands for exactly one name, and case is
// ignored.
bool pattern_agrees(const KVVector<std::string>& names, const KVVector<std::string>& pattern) {
    const uint32_t n = names.size() < pattern.size() ? names.size() : pattern.size();
    for (uint32_t i = 0; i < n; ++i) {
        const std::string& p = pattern.at(i);
        if (p != "*" && _stricmp(p.c_str(), names.at(i).c_str()) != 0) return false;
    }
    return true;
}

// The document of the object's text: the declaration, then the object as xObjEnt.
bool print_object(KVPXObj* obj, const KVPXObj::Patterns& patterns, int depth, bool redact,
                  TIXML_STRING& out) {
    KVVector<std::string> names = absolute_names(obj);
    std::unique_ptr<TiXmlElement> elem(obj->toElement(patterns, names, redact));
    if (!elem) return false;
    // Replaces the object's own name as the tag, because addXml, updateXml and mergeXml look for
    // exactly this one; the oid keeps the object's place in the tree.
    elem->SetValue("xObjEnt");
    elem->SetAttribute("oid", obj->oid());
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    doc.LinkEndChild(elem.release());
    PrintToString(&doc, &out, depth);
    return true;
}

}  // namespace

// Pieces are relative to the base: with base A.B, the filter "C;D.*" gives A.B.C and A.B.D.*. A
// NULL or empty filter gives no patterns, which toElement takes as no limit.
bool KVPXObj::parseFilter(const char* filter, KVPXObj* base, Patterns& patterns) {
    patterns.clear();
    if (!filter || !*filter) return true;
    const KVVector<std::string> prefix = absolute_names(base);
    const std::string text(filter);
    // A trailing ";" ends the list; an empty piece anywhere else spoils it.
    for (size_t start = 0; start < text.size();) {
        size_t semi = text.find(';', start);
        if (semi == std::string::npos) semi = text.size();
        KVVector<std::string> names;
        if (semi == start || !split_oid(text.substr(start, semi - start), names)) return false;
        KVVector<std::string> pattern;
        pattern.reserve(prefix.size() + names.size());  // one block, however long the piece
        for (const std::string& name : prefix) pattern.push_back(name);
        for (const std::string& name : names) pattern.push_back(name);
        patterns.push_back(pattern);
        start = semi + 1;
    }
    return true;
}

bool KVPXObj::matchFilter(const KVVector<std::string>& names, const Patterns& patterns) {
    for (const KVVector<std::string>& pattern : patterns)
        if (pattern_agrees(names, pattern)) return true;
    return false;
}

TiXmlElement* KVPXObj::toElement(const Patterns& patterns, KVVector<std::string>& names,
                                 bool redact) {
    if (!loadRef()) {
        setError(XERR_REFFAILED);
        return NULL;
    }
    std::unique_ptr<TiXmlElement> elem(new TiXmlElement(isItem() ? std::string("oitem") : m_name));
    if (isItem()) elem->SetAttribute("oiid", m_name);
    if (!m_type.empty()) elem->SetAttribute("otype", m_type);
    // The text goes in before the children, because the reader takes an element's value only from
    // its first child.
    if (!m_value.empty() && !(redact && isEncrypted())) elem->LinkEndChild(new TiXmlText(m_value));
    for (KVPXObj* child : m_children) {
        names.push_back(child->m_name);
        if (patterns.empty() || matchFilter(names, patterns))
            if (TiXmlElement* sub = child->toElement(patterns, names, redact))
                elem->LinkEndChild(sub);
        names.pop_back();
    }
    return elem.release();
}

const char* KVPXObj::toXML(const char* filter, int depth) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::toXML", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "filter=%s;depth=%d", filter ? filter : "", depth);
    Patterns patterns;
    if (!parseFilter(filter, this, patterns)) {
        setError(XERR_BADOID);
        return kvpt_ret<const char>(fe, __LINE__, NULL);
    }
    try {
        TIXML_STRING& out = kvpx_state().xmlOut;
        out.clear();
        if (!print_object(this, patterns, depth, false, out))
            return kvpt_ret<const char>(fe, __LINE__, NULL);
        // The trace gets a second rendering without encrypted values, made only when the level is
        // above normal.
        if (fe.level() > KVPT_LV_NORMAL) {
            TIXML_STRING shown;
            print_object(this, patterns, depth, true, shown);
            fe.print(KVPT_LV_HIGH, __LINE__, "XML : %s", shown.c_str());
        }
        // A child whose reference failed to load is left out and leaves an error behind; the text
        // still counts as a success.
        resetError();
        return kvpt_ret(fe, __LINE__, out.c_str());
    } catch (...) {
        setError(XERR_FAIL);
        return kvpt_ret<const char>(fe, __LINE__, NULL);
    }
}
