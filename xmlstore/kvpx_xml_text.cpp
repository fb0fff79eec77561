// XML text from clients: a detached tree from it, or objects added, updated or merged
// at the oids its xObjEnt elements name.
#include <string.h>

#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_print.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"
#include "kvpx_xml.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

bool is_marked(const std::string& name, const std::string& oid) {
    const KVPXState& s = kvpx_state();
    return s.encNames.count(name) || s.encOids.count(oid);
}

// Takes the text out of every element that stands for a value marked for encryption.
// `oid` is the parent's oid, one buffer for the whole walk, given back as it came.
void redact(TiXmlElement* elem, std::string& oid) {
    const char* oid_attr = elem->Attribute("oid");
    const std::string name = kvpx_has_oiid(elem) ? kvpx_attr(elem, "oiid") : elem->ValueStr();
    const size_t outer = oid.size();
    std::string saved;
    if (oid_attr) {
        saved.swap(oid);
        oid = oid_attr;
    } else {
        if (!oid.empty()) oid += '.';
        oid += name;
    }
    // An xObjEnt stands for the object its oid names: that name is the one marked.
    const std::string own_name = oid_attr ? oid.substr(oid.find_last_of('.') + 1) : name;
    if (is_marked(elem->ValueStr(), oid) || is_marked(own_name, oid)) {
        if (TiXmlNode* text = elem->FirstChild())
            if (text->ToText()) elem->RemoveChild(text);
    }
    for (TiXmlElement* child = elem->FirstChildElement(); child; child = child->NextSiblingElement())
        redact(child, oid);
    if (oid_attr)
        oid.swap(saved);
    else
        oid.resize(outer);
}

// The client's text in the trace, without marked values; text that does not parse
// cannot be cleaned, so only its length shows.
void trace_client_xml(KVTraceFuncEntry& fe, const char* xml, const TiXmlDocument& doc) {
    if (fe.level() < KVPT_LV_HIGH) return;
    if (doc.Error()) {
        fe.print(KVPT_LV_HIGH, __LINE__, "XML length=%u", xml ? unsigned(strlen(xml)) : 0u);
        return;
    }
    TiXmlDocument shown(doc);
    std::string oid;
    for (TiXmlElement* elem = shown.FirstChildElement(); elem; elem = elem->NextSiblingElement())
        redact(elem, oid);
    TIXML_STRING text;
    PrintToString(&shown, &text, -1);
    fe.print(KVPT_LV_HIGH, __LINE__, "XML=%s", text.c_str());
}

// Parses a client's text; the error code it fails with, 0 when there is an xObjEnt.
int parse_client_xml(KVTraceFuncEntry& fe, const char* xml, TiXmlDocument& doc) {
    if (xml && !kvpx_nesting_within_limit(xml, strlen(xml))) {
        fe.print(KVPT_LV_WARN, __LINE__, "Nesting deeper than %d levels, refused: length=%u",
                 KVPX_MAX_DEPTH, static_cast<unsigned>(strlen(xml)));
        return KVPXObj::get_root() ? XERR_BADARG : XERR_NOINIT;
    }
    doc.Parse(xml ? xml : "");
    trace_client_xml(fe, xml, doc);
    if (!KVPXObj::get_root()) return XERR_NOINIT;
    if (doc.Error() || !doc.FirstChildElement("xObjEnt")) return XERR_BADARG;
    return XERR_OK;
}

// Adds one xObjEnt's object under the parent its oid names (never below the root itself).
void add_element(KVTraceFuncEntry& fe, TiXmlElement* elem) {
    KVVector<std::string> names;
    if (!kvpx_split_element_oid(fe, kvpx_attr(elem, "oid"), names) || names.empty()) {
        KVPXObj::setError(XERR_BADOID);
        return;
    }
    const std::string last = names.back();
    names.pop_back();
    KVPXObj* parent = names.empty() ? NULL : KVPXObj::get_root()->get_child(names);
    if (!parent) {
        KVPXObj::setError(XERR_NOTARGET);
        return;
    }
    if (!kvpx_has_oiid(elem)) elem->SetValue(last);
    if (KVPXObj* added = parent->addXmlChild(elem, true, std::string()))
        KVPXObj::raiseEv(XEV_ADDED, added);
}

// Updates (or merges into) the object one xObjEnt's oid names.
void change_element(KVTraceFuncEntry& fe, TiXmlElement* elem, bool merge) {
    KVVector<std::string> names;
    if (!kvpx_split_element_oid(fe, kvpx_attr(elem, "oid"), names)) {
        KVPXObj::setError(XERR_BADOID);
        return;
    }
    KVPXObj* root = KVPXObj::get_root();
    KVPXObj* target = names.empty() ? root : root->get_child(names);
    if (!target) {
        KVPXObj::setError(XERR_NOTARGET);
        return;
    }
    if (target != root && !kvpx_has_oiid(elem)) elem->SetValue(names.back());
    if (merge)
        target->merge(elem, true, std::string());
    else
        target->update(elem, true, std::string());
    if (target != root) KVPXObj::raiseEv(XEV_CHANGED, target);
}

// The loop of the three functions over the text's xObjEnt elements.
template <class F>
int each_element(const char* func, long line, const char* xml, F body) {
    KVTraceFuncEntry fe(&s_trace, func, line);
    KVPXObj::resetError();
    try {
        TiXmlDocument doc;
        int rc = parse_client_xml(fe, xml, doc);
        if (rc != XERR_OK) {
            KVPXObj::setError(rc);
            return kvpt_ret(fe, __LINE__, rc);
        }
        for (TiXmlElement* elem = doc.FirstChildElement("xObjEnt"); elem;
             elem = elem->NextSiblingElement("xObjEnt"))
            body(fe, elem);
    } catch (...) {
        KVPXObj::setError(XERR_FAIL);
    }
    return kvpt_ret(fe, __LINE__, KVPXObj::error());
}

}  // namespace

KVPXObj* KVPXObj::xmlToObj(const char* xml) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::xmlToObj", __LINE__);
    resetError();
    KVPXObj* obj = NULL;
    try {
        TiXmlDocument doc;
        int rc = parse_client_xml(fe, xml, doc);
        if (rc != XERR_OK)
            setError(rc);
        else
            obj = buildFromXml(doc.FirstChildElement("xObjEnt"));
    } catch (...) {
        setError(XERR_FAIL);
    }
    return kvpt_ret(fe, __LINE__, obj);
}

int KVPXObj::addXml(const char* xml) {
    return each_element("KVPXObj::addXml", __LINE__, xml,
                        [](KVTraceFuncEntry& fe, TiXmlElement* e) { add_element(fe, e); });
}

int KVPXObj::updateXml(const char* xml) {
    return each_element(
        "KVPXObj::updateXml", __LINE__, xml,
        [](KVTraceFuncEntry& fe, TiXmlElement* e) { change_element(fe, e, false); });
}

int KVPXObj::mergeXml(const char* xml) {
    return each_element("KVPXObj::mergeXml", __LINE__, xml,
                        [](KVTraceFuncEntry& fe, TiXmlElement* e) { change_element(fe, e, true); });
}
