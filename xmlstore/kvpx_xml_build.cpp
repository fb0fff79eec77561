// Objects from XML elements: new subtrees, and existing objects updated or merged.
#include <memory>

#include "kv_pathstr.h"
#include "kvpx_encval.h"
#include "kvpx_load.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_xml.h"

namespace {

// The object name an element stands for: its "oiid", else the last name of its "oid",
// else its tag. `item` tells whether it came from "oiid".
std::string element_name(const TiXmlElement* elem, bool& item) {
    item = kvpx_has_oiid(elem);
    if (item) return kvpx_attr(elem, "oiid");
    const char* oid = elem->Attribute("oid");
    if (!oid) return elem->ValueStr();
    KVVector<std::string> names;
    return split_oid(oid, names) && !names.empty() ? names.back() : std::string();
}

// The child an element updates: in an array the item its "oiid" names, else the child
// named by its tag; NULL when there is none.
KVPXObj* element_target(KVPXObj* obj, const TiXmlElement* elem) {
    if (obj->isArray()) return kvpx_has_oiid(elem) ? obj->findChild(kvpx_attr(elem, "oiid")) : NULL;
    return obj->findChild(elem->ValueStr());
}

// update and merge: `create` adds missing children of this object instead of the warning;
// below the first level only existing objects change.
void apply_element(KVPXObj* obj, const TiXmlElement* elem, bool dirty, const std::string& file,
                   bool create) {
    if (!obj->loadRef()) {
        KVPXObj::setError(XERR_REFFAILED);
        return;
    }
    if (!obj->isRoot()) {
        obj->setType(kvpx_attr(elem, "otype"));
        // The name stays as it is: the parent's name index is keyed by it.
        obj->setFlag(XF_ITEM, obj->parent() && obj->parent()->isArray());
    }
    obj->setFromXml(elem);
    if (!file.empty()) obj->setFile(file);
    for (const TiXmlElement* child = elem->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (KVPXObj* target = element_target(obj, child))
            apply_element(target, child, dirty, std::string(), false);
        else if (create || obj->isArray())
            obj->addXmlChild(child, dirty, std::string());
        else
            KVPXObj::setError(XERR_NOTARGET);
    }
    if (dirty) obj->markDirty();
}

}  // namespace

void KVPXObj::setFromXml(const TiXmlElement* elem) {
    const TiXmlText* text = kvpx_first_text(elem);
    std::string value = text ? text->ValueStr() : std::string();
    bool kept = false;
    if (text && str_to_int(kvpx_attr(elem, "oenc")) != 0) {
        std::string plain;
        if (decrypt_value(value, plain))
            value.swap(plain);
        else
            kept = true;  // the cipher text stays, to be written back as it was read
    }
    if (!kept) value = expand_load_vars(value);
    setValue(value);
    m_keptCipher = kept;
}

KVPXObj* KVPXObj::buildFromXml(const TiXmlElement* elem) {
    bool item = false;
    const std::string name = element_name(elem, item);
    std::unique_ptr<KVPXObj> obj(new KVPXObj(name, kvpx_attr(elem, "otype")));
    if (item) obj->setFlag(XF_ITEM, true);
    if (const char* oid = elem->Attribute("oid")) obj->setCachedOid(oid);
    obj->setFromXml(elem);
    for (const TiXmlElement* child = elem->FirstChildElement(); child;
         child = child->NextSiblingElement())
        obj->addXmlChild(child, false, std::string());
    return obj.release();
}

KVPXObj* KVPXObj::addXmlChild(const TiXmlElement* elem, bool dirty, const std::string& file) {
    if (!loadRef()) {
        setError(XERR_REFFAILED);
        return NULL;
    }
    std::unique_ptr<KVPXObj> child(buildFromXml(elem));
    if (!file.empty()) child->m_file = file;
    if (attach(child.get()) != XERR_OK) return NULL;  // attach recorded why
    if (dirty) markDirty();
    return child.release();
}

void KVPXObj::update(const TiXmlElement* elem, bool dirty, const std::string& file) {
    apply_element(this, elem, dirty, file, false);
}

void KVPXObj::merge(const TiXmlElement* elem, bool dirty, const std::string& file) {
    apply_element(this, elem, dirty, file, true);
}
