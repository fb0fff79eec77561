// KVPXObj: one object of the store's tree (name, type, value, owning file,
// flags, ordered children, parent) and the operations that build and change
// the tree. The tree has no lock of its own: callers hold the store's lock.
#ifndef KVPX_OBJ_H
#define KVPX_OBJ_H

#include <string>
#include <unordered_map>
#include <vector>

#include "kvpx_codes.h"
#include "kvvector.h"

class TiXmlElement;

class KVPXObj {
public:
    // A detached object; a type "array" or "oref" (any case) sets XF_ARRAY or XF_REF.
    KVPXObj(const std::string& name, const std::string& type);
    // Destroys the subtree, children first; no events.
    ~KVPXObj();
    KVPXObj(const KVPXObj&) = delete;
    KVPXObj& operator=(const KVPXObj&) = delete;

    // --- Store start and stop, the root (traced) ---
    static int Init();
    static int Exit();
    static KVPXObj* get_root();
    // A new detached object that belongs to the caller; NULL (XERR_NOINIT) without a root.
    static KVPXObj* createObj(const char* name, const char* type);

    // --- Error code of the store ---
    // Records a code: a negative code stays, a warning gives way only to an error.
    static int setError(int code);
    static void resetError();
    static int error();
    // The code, which is then reset to 0 (kvpx_set_error).
    static int takeError();

    // --- The store's one re-entrant lock (kvpx_lock, kvpx_unlock) ---
    static int lock();
    static int unlock();

    // --- Encrypt and decrypt callbacks and the marked sets (untraced) ---
    static int setEncDec(kvpx_encdec enc, kvpx_encdec dec);
    // Adds (enable not 0) or removes a marked name or oid; XERR_BADARG for NULL.
    static int encryptName(const char* name, int enable);
    static int encryptOid(const char* oid, int enable);

    // --- Hooks, events, environment (traced operations behind the exports) ---
    static int addHook(kvpx_hook hook, kvpx_hook* out);
    static int releaseHook(kvpx_hook hook);
    // 0 counts the suppression up, anything else down (never below 0).
    static int enableEv(int enable);
    static int setEnv(const char* name, const char* val);
    static const char* getEnv(const char* name);
    static int clearEnv();
    // The text (NULL = "") expanded into the shared result text; untraced, keeps the error code.
    static const char* expandVal(const char* text);
    // The target's value expanded and resolved against its file; "" when missing,
    // NULL for a refused oid. The text stays valid until the next such call.
    const char* getPath(const char* oid);
    // The object named by the target's value.
    KVPXObj* getRef(const char* oid);

    // --- Reads behind the exports (traced); the target is this object for a NULL
    // or empty oid, else the object at the oid ---
    // "" and XERR_NOOBJ when there is no target.
    const char* getName(const char* oid);
    const char* getType(const char* oid);
    // The file of the nearest of the target and its ancestors that has one.
    const char* getFile(const char* oid);
    // Loads the target when it is a reference, then its value.
    const char* getVal(const char* oid);
    KVPXObj* getParent(const char* oid);
    int getFlags(const char* oid);
    // The number of children; for the empty oid this object is loaded first.
    int getCount(const char* oid);
    // The instance id of an array item; 0 for anything else (untraced).
    int getOIID(const char* oid);
    // The first item of this array whose value (or the value at suboid below it)
    // equals val ignoring case; flag 2 expands both sides.
    KVPXObj* Find(const char* suboid, const char* val, int flags);
    // 0 when the oid, name, type or value equals s ignoring case; 1 otherwise or for NULL.
    int isOID(const char* s);
    int isName(const char* s) const;
    int isType(const char* s) const;
    int isVal(const char* s) const;

    // --- Seams: events and reference loading go through the module state ---
    static void raiseEv(int xev, KVPXObj* obj, int reserved = 0, void* pdata = NULL);
    // Loads this object's file when it is an unloaded reference in the tree;
    // false when it is a failed reference or the load fails.
    bool loadRef();

    // --- Operations behind the exports (traced; each resets the error code) ---
    // A detached deep copy that keeps this object's oid until attached; NULL name = same name.
    KVPXObj* Clone(const char* newName);
    // attach, then the dirty mark and XEV_ADDED; returns the error code.
    int addChild(KVPXObj* child);
    // XEV_DELETED, dirty mark, then the object and its subtree are freed.
    // XERR_FAIL for NULL or the root.
    static int deleteObj(KVPXObj* obj);
    // Frees every child; XEV_CLEARED when there were any. XERR_FAIL for the root.
    int clearObj();
    // The object at an oid below this one; NULL when missing, for "" and for a bad oid.
    KVPXObj* getChild(const char* oid);
    // The child at a position; NULL and XERR_BADARG out of range.
    KVPXObj* getChildIdx(int idx);
    // The dotted oid (traced form of oid()).
    const char* getOID();
    // Sets the value (NULL = ""), XEV_CHANGED when it differs, dirty mark in any case.
    int setVal(const char* value);

    // --- Store files and XML text (traced; each resets the error code) ---
    // Loads a store file with its includes; 0, the warning 4 or the first error met.
    static int loadFile(const char* file);
    // Loads this object now when it is an unloaded reference: 0 when loaded or not a
    // reference, -1 when its file fails.
    int Expand();
    // The first xObjEnt of the text as a detached tree; NULL with -12 or -7.
    static KVPXObj* xmlToObj(const char* xml);
    static int addXml(const char* xml);
    static int updateXml(const char* xml);
    static int mergeXml(const char* xml);
    // The subtree as XML text in the store's shared buffer, limited by the filter;
    // NULL on failure. Valid until the next call.
    const char* toXML(const char* filter, int depth);
    // Writes every dirty file owner at and below this object's file owner.
    int Save();

    // --- Building blocks of loading and saving (untraced) ---
    typedef std::vector<KVVector<std::string> > Patterns;
    static KVPXObj* buildFromXml(const TiXmlElement* elem);
    void setFromXml(const TiXmlElement* elem);
    KVPXObj* addXmlChild(const TiXmlElement* elem, bool dirty, const std::string& file);
    void update(const TiXmlElement* elem, bool dirty, const std::string& file);
    void merge(const TiXmlElement* elem, bool dirty, const std::string& file);
    static bool parseFilter(const char* filter, KVPXObj* base, Patterns& patterns);
    static bool matchFilter(const KVVector<std::string>& names, const Patterns& patterns);
    // The object's element for XML text; redact leaves out values marked for encryption.
    TiXmlElement* toElement(const Patterns& patterns, KVVector<std::string>& names, bool redact);
    static void saveFile(KVPXObj* obj);
    // Builds and writes the file of this file owner when it is dirty; a file that was
    // loaded with several objects gets all of them, when any of them is dirty.
    void saveDocument();
    // This object's element in its owner's file, NULL unless `write` (the file is to be
    // written); `failed` is set when a marked value cannot be encrypted.
    TiXmlElement* saveElement(KVPXObj* owner, bool write, bool& failed);
    // False when a marked value of the file cannot be encrypted.
    bool valueToXml(TiXmlElement* elem);
    // The value is the stored cipher text of a value that could not be decrypted.
    bool keptCipher() const { return m_keptCipher; }
    void setKeptCipher(bool kept) { m_keptCipher = kept; }

    // --- Building blocks of the operations (untraced, no error reset) ---
    // Lookup by a name list, loading references on the way (not the object at the end).
    KVPXObj* get_child(const KVVector<std::string>& names);
    // The child of this name in the name index, NULL when none.
    KVPXObj* findChild(const std::string& name) const;
    // Attaches a detached child (array naming, duplicate and cycle checks);
    // sets and returns the error code, 0 on success. No event, no dirty mark.
    int attach(KVPXObj* child);
    // Takes a child out of the name index and the child list; it becomes detached.
    void removeChild(KVPXObj* child);
    // Drops the cached oids of the subtree and restores recorded references.
    void reattach();
    // Sets the value; XEV_CHANGED and true only when the text differs.
    bool setValue(const std::string& value);
    // Sets the type, with XF_ARRAY or XF_REF (and an unloaded reference) as it implies.
    void setType(const std::string& type);
    // Marks the nearest file owner of this object and its ancestors dirty.
    void markDirty();
    // The nearest of this object and its ancestors with a file; NULL when none.
    KVPXObj* fileOwner();
    // True when the ancestors reach the root.
    bool inTree() const { return m_inTree || isRoot(); }
    // The names from the topmost ancestor below the root down to this object.
    KVVector<std::string> nameList() const;
    // The cached oid, computed from the names when not cached.
    const std::string& oid();
    void setCachedOid(const std::string& oid);
    void dropOidCache() { m_oidCached = false; }
    // Value marked for encryption: not an array item, and the name or the oid is in the store's sets.
    bool isEncrypted();

    // --- Fields ---
    const std::string& name() const { return m_name; }
    const std::string& type() const { return m_type; }
    const std::string& value() const { return m_value; }
    const std::string& file() const { return m_file; }
    void setFile(const std::string& file) { m_file = file; }
    int refState() const { return m_refState; }
    void setRefState(int state) { m_refState = state; }
    bool dirty() const { return m_dirty; }
    void setDirty() { m_dirty = true; }
    int flags() const { return m_flags; }
    bool hasFlag(int flag) const { return (m_flags & flag) != 0; }
    void setFlag(int flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }
    bool isArray() const { return hasFlag(XF_ARRAY); }
    bool isItem() const { return hasFlag(XF_ITEM); }
    bool isRoot() const { return hasFlag(XF_ROOT); }
    // An unloaded reference (type "oref", file not read yet).
    bool isUnloadedRef() const { return hasFlag(XF_REF) && m_refState == 0; }
    KVPXObj* parent() const { return m_parent; }
    uint32_t childCount() const { return m_children.size(); }
    KVPXObj* childAt(uint32_t i) const { return m_children.at(i); }
    const KVVector<KVPXObj*>& children() const { return m_children; }

private:
    KVPXObj* cloneTree(const std::string& name);
    bool isSelfOrAncestor(const KVPXObj* obj) const;
    int checkName(KVPXObj* child);
    void destroyChildren();
    void enterTree();

    std::string m_name;
    std::string m_type;
    std::string m_value;
    std::string m_oid;
    std::string m_file;
    int m_refState;
    bool m_oidCached;
    bool m_dirty;
    bool m_keptCipher;
    bool m_inTree;  // attached below the root; objects never leave the tree alive
    int m_flags;
    std::unordered_map<std::string, KVPXObj*> m_byName;
    KVVector<KVPXObj*> m_children;
    KVPXObj* m_parent;
};

// The next instance id for array items (seeded from the clock on the first call).
int kvpx_next_oiid();

#endif
