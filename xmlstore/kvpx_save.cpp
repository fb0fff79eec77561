// Saving: every dirty file owner is written back into its store file; sub-trees of
// other files go into those files, references as references, marked values encrypted.
#include <string.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "kvpx_encval.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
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

// The object at an oid from the root, without loading anything on the way.
KVPXObj* object_at(const std::string& oid) {
    KVPXObj* obj = KVPXObj::get_root();
    KVVector<std::string> names;
    if (!obj || !split_oid(oid, names)) return NULL;
    for (uint32_t i = 0; obj && i < names.size(); ++i) obj = obj->findChild(names.at(i));
    return obj;
}

bool lies_in(const KVPXObj* obj, const std::vector<KVPXObj*>& parts) {
    for (const KVPXObj* p = obj->parent(); p; p = p->parent())
        if (std::find(parts.begin(), parts.end(), p) != parts.end()) return true;
    return false;
}

// The objects whose elements make up the owner's file, in the order the file had them:
// those recorded at its load that still own it, less those inside another of them (they
// are written with it); the owner alone when nothing is recorded.
std::vector<KVPXObj*> file_parts(KVPXObj* owner) {
    const std::map<std::string, std::vector<std::string> >& all = kvpx_state().fileParts;
    auto it = all.find(owner->file());
    std::vector<KVPXObj*> found;
    if (it != all.end()) {
        for (const std::string& oid : it->second) {
            KVPXObj* obj = object_at(oid);
            if (obj && _stricmp(obj->file().c_str(), owner->file().c_str()) == 0 &&
                std::find(found.begin(), found.end(), obj) == found.end())
                found.push_back(obj);
        }
    }
    std::vector<KVPXObj*> parts;
    for (KVPXObj* obj : found)
        if (!lies_in(obj, found)) parts.push_back(obj);
    if (std::find(found.begin(), found.end(), owner) == found.end())
        return std::vector<KVPXObj*>(1, owner);
    return parts;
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
    std::set<std::string>& saved = kvpx_state().partsSaved;
    saved.clear();
    try {
        saveFile(this);
    } catch (...) {
        setError(XERR_FAIL);
    }
    saved.clear();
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
    const std::vector<KVPXObj*> parts = file_parts(this);
    if (parts.size() > 1 && !kvpx_state().partsSaved.insert(m_file).second)
        return;  // done by this save already, from another of its objects
    bool write = false;
    for (KVPXObj* part : parts) write = write || part->m_dirty;
    bool failed = false;
    std::vector<std::unique_ptr<TiXmlElement> > elems;
    for (KVPXObj* part : parts) {
        // Walked even when clean: files may be nested deeper down.
        elems.emplace_back(part->saveElement(part, write, failed));
        if (TiXmlElement* elem = elems.back().get()) {
            elem->SetValue("xObjEnt");
            if (!part->oid().empty()) elem->SetAttribute("oid", part->oid());
            if (!part->m_type.empty()) elem->SetAttribute("otype", part->m_type);
        }
    }
    if (!write) return;
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::saveDocument", __LINE__);
    if (failed) {
        // Never in the clear: the file keeps its old content.
        fe.print(KVPT_LV_ERROR, __LINE__, "Not saved, a marked value could not be encrypted: file=%s",
                 m_file.c_str());
        setError(XERR_FAIL);
        fe.exitln(__LINE__);
        return;
    }

    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    for (std::unique_ptr<TiXmlElement>& elem : elems) doc.LinkEndChild(elem.release());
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

TiXmlElement* KVPXObj::saveElement(KVPXObj* owner, bool write, bool& failed) {
    const bool dirty = write;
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
        } else if (TiXmlElement* sub = child->saveElement(owner, write, failed)) {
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
