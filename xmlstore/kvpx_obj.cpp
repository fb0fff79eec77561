// The object itself: fields, children, the name index, attaching, lookups, oids, values.
#include "kvpx_obj.h"

#include <string.h>

#include <memory>
#include <vector>

#include "kv_pathstr.h"
#include "kvptlib.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

bool equal_nocase(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

// Records the code as the store's error and returns it as it was met.
int fail(int code) {
    KVPXObj::setError(code);
    return code;
}

}  // namespace

KVPXObj::KVPXObj(const std::string& name, const std::string& type)
    : m_name(name),
      m_refState(1),
      m_oidCached(false),
      m_dirty(false),
      m_keptCipher(false),
      m_inTree(false),
      m_flags(0),
      m_parent(NULL) {
    setType(type);
}

KVPXObj::~KVPXObj() {
    destroyChildren();
    if (m_parent) m_parent->removeChild(this);
}

void KVPXObj::destroyChildren() {
    for (KVPXObj* child : m_children) {
        child->m_parent = NULL;  // spares each child the search in our list
        delete child;
    }
    m_children.clear();
    m_byName.clear();
}

void KVPXObj::setType(const std::string& type) {
    m_type = type;
    if (equal_nocase(type, "array")) {
        setFlag(XF_ARRAY, true);
    } else if (equal_nocase(type, "oref")) {
        setFlag(XF_REF, true);
        m_refState = 0;
    }
}

KVPXObj* KVPXObj::findChild(const std::string& name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? NULL : it->second;
}

KVPXObj* KVPXObj::get_child(const KVVector<std::string>& names) {
    if (!loadRef()) {
        setError(XERR_REFFAILED);
        return NULL;
    }
    if (m_children.empty() || names.empty()) return NULL;
    KVPXObj* cur = this;
    for (uint32_t i = 0; i < names.size(); ++i) {
        if (i > 0 && !cur->loadRef()) {
            setError(XERR_REFFAILED);
            return NULL;
        }
        cur = cur->findChild(names.at(i));
        if (!cur) return NULL;
    }
    return cur;
}

bool KVPXObj::isSelfOrAncestor(const KVPXObj* obj) const {
    for (const KVPXObj* p = this; p; p = p->m_parent)
        if (p == obj) return true;
    return false;
}

int KVPXObj::checkName(KVPXObj* child) {
    if (isArray()) {
        child->setFlag(XF_ITEM, true);
        if (str_to_int(child->m_name) == 0) child->m_name = int_to_str(kvpx_next_oiid());
        return XERR_OK;
    }
    // Outside arrays the name is saved as a tag: it must read back.
    if (!kvpx_is_xml_name(child->m_name)) return XERR_BADARG;
    if (m_byName.count(child->m_name)) return XERR_EXISTS;
    child->setFlag(XF_ITEM, false);
    return XERR_OK;
}

int KVPXObj::attach(KVPXObj* child) {
    if (!child) return fail(XERR_BADARG);
    // Under itself or under its own subtree, the tree would become a loop. A detached
    // object is no ancestor of anything in the tree.
    if (child == this ||
        ((child->m_parent || child->isRoot() || !inTree()) && isSelfOrAncestor(child)))
        return fail(XERR_SELF);
    if (child->isRoot()) return fail(XERR_BADARG);
    if (!loadRef()) return fail(XERR_REFFAILED);
    if (child->m_parent) return fail(XERR_HASPARENT);
    int rc = checkName(child);
    if (rc != XERR_OK) return fail(rc);

    m_children.push_back(child);
    try {
        m_byName[child->m_name] = child;  // an array item replaces one of the same name
    } catch (...) {
        m_children.pop_back();
        throw;
    }
    child->m_parent = this;
    child->setFlag(XF_ATTACHED, true);
    setFlag(XF_HASCHILDREN, true);
    child->m_oidCached = false;
    if (inTree()) child->reattach();
    return XERR_OK;
}

void KVPXObj::removeChild(KVPXObj* child) {
    int idx = m_children.index_of(child);
    if (idx < 0) return;
    m_children.erase(m_children.begin() + idx);
    auto it = m_byName.find(child->m_name);
    if (it != m_byName.end() && it->second == child) {
        // Items of an array may share a name: the index moves to the latest survivor.
        KVPXObj* survivor = NULL;
        for (uint32_t i = m_children.size(); i-- > 0 && !survivor;)
            if (m_children.at(i)->m_name == child->m_name) survivor = m_children.at(i);
        if (survivor)
            it->second = survivor;
        else
            m_byName.erase(it);
    }
    child->m_parent = NULL;
    if (m_children.empty()) setFlag(XF_HASCHILDREN, false);
}

namespace {

// True when a reference is recorded at the oid or below it.
bool refs_at_or_below(const std::map<std::string, KVPXRefEntry>& refs, const std::string& oid) {
    if (refs.count(oid)) return true;
    const std::string prefix = oid + '.';
    auto it = refs.lower_bound(prefix);
    return it != refs.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void KVPXObj::enterTree() {
    m_oidCached = false;
    m_inTree = true;
    for (KVPXObj* child : m_children) child->enterTree();
}

void KVPXObj::reattach() {
    m_oidCached = false;
    m_inTree = true;
    const std::map<std::string, KVPXRefEntry>& refs = kvpx_state().refs;
    // Oids are built only on the way to recorded references: a subtree without any
    // enters the tree without them.
    const bool look = !refs.empty() && refs_at_or_below(refs, oid());
    if (look && m_file.empty()) {
        auto it = refs.find(oid());
        if (it != refs.end()) {
            setFlag(XF_REF, true);
            m_refState = 1;
            m_file = it->second.path;
            m_dirty = true;
        }
    }
    for (KVPXObj* child : m_children) look ? child->reattach() : child->enterTree();
}

bool KVPXObj::setValue(const std::string& value) {
    if (value == m_value) return false;
    m_value = value;
    m_keptCipher = false;
    raiseEv(XEV_CHANGED, this);
    return true;
}

KVPXObj* KVPXObj::fileOwner() {
    for (KVPXObj* p = this; p; p = p->m_parent)
        if (!p->m_file.empty()) return p;
    return NULL;
}

void KVPXObj::markDirty() {
    if (KVPXObj* owner = fileOwner()) owner->m_dirty = true;
}

KVVector<std::string> KVPXObj::nameList() const {
    std::vector<const KVPXObj*> path(1, this);
    for (const KVPXObj* p = m_parent; p && !p->isRoot(); p = p->m_parent) path.push_back(p);
    KVVector<std::string> names;
    names.reserve(static_cast<uint32_t>(path.size()));
    for (auto it = path.rbegin(); it != path.rend(); ++it) names.push_back((*it)->m_name);
    return names;
}

const std::string& KVPXObj::oid() {
    if (m_oidCached) return m_oid;
    if (!m_parent || m_parent->isRoot()) {
        m_oid = m_name;
    } else if (m_parent->m_inTree && m_parent->m_oidCached) {
        // The cached oid of an object in the tree is made of its names: a walk down the
        // tree builds each oid from its parent's.
        m_oid.reserve(m_parent->m_oid.size() + 1 + m_name.size());
        m_oid.assign(m_parent->m_oid).append(1, '.').append(m_name);
    } else {
        const KVVector<std::string> names = nameList();
        size_t size = names.size();
        for (const std::string& name : names) size += name.size();
        m_oid.clear();
        m_oid.reserve(size);
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (i) m_oid += '.';
            m_oid += names.at(i);
        }
    }
    m_oidCached = true;
    return m_oid;
}

void KVPXObj::setCachedOid(const std::string& oid) {
    m_oid = oid;
    m_oidCached = true;
}

bool KVPXObj::isEncrypted() {
    if (isItem()) return false;
    const KVPXState& s = kvpx_state();
    return s.encNames.count(m_name) || (!s.encOids.empty() && s.encOids.count(oid()));
}

KVPXObj* KVPXObj::cloneTree(const std::string& name) {
    std::unique_ptr<KVPXObj> copy(new KVPXObj(name, m_type));
    copy->m_value = m_value;
    copy->m_keptCipher = m_keptCipher;  // a copy of undecrypted text must not be encrypted again
    copy->setCachedOid(oid());
    for (KVPXObj* child : m_children) {
        std::unique_ptr<KVPXObj> sub(child->cloneTree(child->m_name));
        if (copy->attach(sub.get()) == XERR_OK) sub.release();
    }
    return copy.release();
}
