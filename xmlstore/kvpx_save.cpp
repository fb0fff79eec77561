// Saving: every dirty file owner is written back into its store file; sub-trees of
// other files go into those files, references as references, marked values encrypted.
#include <string.h>

#include <memory>

#include "kvpx_encval.h"
#include "kvpx_obj.h"
#include "kvpx_print.h"
#include "kvpx_save_file.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

// The element of an object in its file: oitem with its id for an array item, else its name.
TiXmlElement* new_element(const KVPXObj* obj) {
    TiXmlElement* elem = new TiXmlElement(obj->isItem() ? std::string("oitem") : obj->name());
    if (obj->isItem()) elem->SetAttribute("oiid", obj->name());
    return elem;
}

// A loaded or failed reference as its parent's file has it: the text it was loaded from.
void append_reference(TiXmlElement* parent, KVPXObj* ref) {
    const std::map<std::string, KVPXRefEntry>& refs = kvpx_state().refs;
    std::map<std::string, KVPXRefEntry>::const_iterator it = refs.find(ref->oid());
    if (it == refs.end() || it->second.text.empty()) return;
    TiXmlElement* elem = new_element(ref);
    parent->LinkEndChild(elem);
    elem->SetAttribute("otype", "oref");
    elem->LinkEndChild(new TiXmlText(it->second.text));
}

bool has_own_file(const KVPXObj* child, const KVPXObj* owner) {
    return !child->file().empty() && _stricmp(child->file().c_str(), owner->file().c_str()) != 0;
}

// The bytes TinyXML writes for the document in text mode: each line ends with CR LF.
std::string file_bytes(const TiXmlDocument& doc) {
    TIXML_STRING text;
    PrintToString(&doc, &text, 0);
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) {
        bytes.append(text, from, nl - from);
        bytes.append("\r\n");
    }
    bytes.append(text, from, std::string::npos);
    return bytes;
}

}  // namespace

int KVPXObj::Save() {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Save", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", oid().c_str());
    try {
        saveFile(this);
    } catch (...) {
        setError(XERR_FAIL);
    }
    return kvpt_ret(fe, __LINE__, error());
}

void KVPXObj::saveFile(KVPXObj* obj) {
    if (KVPXObj* owner = obj->fileOwner()) {
        owner->saveDocument();
    } else if (obj->isRoot()) {
        for (KVPXObj* child : obj->m_children) saveFile(child);
    } else {
        setError(XERR_NOFILE);
    }
}

void KVPXObj::saveDocument() {
    bool failed = false;
    std::unique_ptr<TiXmlElement> elem(saveElement(this, failed));
    if (!elem) return;  // not dirty; the files below it have been visited
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::saveDocument", __LINE__);
    if (failed) {
        // Never in the clear: the file keeps its old content.
        fe.print(KVPT_LV_ERROR, __LINE__, "Not saved, a marked value could not be encrypted: file=%s",
                 m_file.c_str());
        setError(XERR_FAIL);
        fe.exitln(__LINE__);
        return;
    }
    elem->SetValue("xObjEnt");
    if (!oid().empty()) elem->SetAttribute("oid", oid());
    if (!m_type.empty()) elem->SetAttribute("otype", m_type);

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    doc.LinkEndChild(elem.release());
    const std::map<std::string, std::vector<std::string> >& includes = kvpx_state().includes;
    std::map<std::string, std::vector<std::string> >::const_iterator it = includes.find(m_file);
    if (it != includes.end()) {
        for (const std::string& text : it->second) {
            TiXmlElement* include = new TiXmlElement("include");
            doc.LinkEndChild(include);
            include->LinkEndChild(new TiXmlText(text));
        }
    }
    DWORD why = 0;
    if (!kvpx_replace_file(m_file, file_bytes(doc), why)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not save: file=%s ; error=%lu", m_file.c_str(),
                 static_cast<unsigned long>(why));
        setError(XERR_FAIL);
    }
    fe.exitln(__LINE__);
}

TiXmlElement* KVPXObj::saveElement(KVPXObj* owner, bool& failed) {
    const bool dirty = owner->m_dirty;
    std::unique_ptr<TiXmlElement> elem;
    if (dirty) {
        elem.reset(new_element(this));
        if (!m_type.empty()) elem->SetAttribute("otype", m_type);
        if (!valueToXml(elem.get())) failed = true;
    }
    for (KVPXObj* child : m_children) {
        const bool own = has_own_file(child, owner);
        if (dirty && child->hasFlag(XF_REF) && child->m_refState != 0) {
            append_reference(elem.get(), child);
            if (own) saveFile(child);
        } else if (own) {
            saveFile(child);
        } else if (TiXmlElement* sub = child->saveElement(owner, failed)) {
            elem->LinkEndChild(sub);
        }
        // A clean owner still walks its own sub-trees: files may be nested deeper down.
    }
    return elem.release();
}

bool KVPXObj::valueToXml(TiXmlElement* elem) {
    if (m_value.empty()) return true;
    if (m_keptCipher) {
        // Text that could not be decrypted goes back as it was read.
        elem->SetAttribute("oenc", "1");
    } else if (isEncrypted()) {
        std::string cipher;
        if (!encrypt_value(m_value, cipher)) return false;
        elem->SetAttribute("oenc", "1");
        elem->LinkEndChild(new TiXmlText(cipher));
        return true;
    }
    elem->LinkEndChild(new TiXmlText(m_value));
    return true;
}
