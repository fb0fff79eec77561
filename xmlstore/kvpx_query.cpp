// The traced read operations behind the exports: names, types, files, parents,
// values, flags, counts, the array search and the comparisons.
#include <windows.h>

#include "kv_pathstr.h"
#include "kvpx_expand.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

const char* const NOTHING = "";

// Passing NULL for a "%s" is undefined, so a missing argument is traced as a word instead.
const char* shown(const char* s) { return s ? s : "(null)"; }

// The target of a read: this object for a NULL or empty oid, else the object at
// the oid; NULL (with -11 for a refused oid) when there is none.
KVPXObj* target_of(KVPXObj* base, const char* oid) {
    // Without an oid nothing is split or looked up, so no error code is set on this path.
    if (!oid || !*oid) return base;
    KVVector<std::string> names;
    if (!split_oid(oid, names)) {
        KVPXObj::setError(XERR_BADOID);
        return NULL;
    }
    return base->get_child(names);
}

// The target, or NULL with -5 when there is none.
KVPXObj* existing(KVPXObj* target) {
    if (!target) KVPXObj::setError(XERR_NOOBJ);
    return target;
}

// A text field of the target, "" and -5 when there is no target.
const char* field_of(KVTraceFuncEntry& fe, long line, KVPXObj* target,
                     const std::string& (KVPXObj::*field)() const) {
    if (!existing(target)) return kvpt_ret_text(fe, line, NOTHING);
    // The accessor returns a reference, so this points into the object's own string and not into a
    // temporary. The pointer goes stale when that field changes or the object is deleted.
    return kvpt_ret_text(fe, line, (target->*field)().c_str());
}

// b must not be NULL, which _stricmp does not accept; the callers below test it first.
bool equal_nocase(const std::string& a, const char* b) { return _stricmp(a.c_str(), b) == 0; }

}  // namespace

// The traced reads share this order: clear the old error code, trace the arguments, then resolve
// the target. Clearing any later would wipe out a code set by target_of.
const char* KVPXObj::getName(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getName", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    return field_of(fe, __LINE__, target_of(this, oid), &KVPXObj::name);
}

const char* KVPXObj::getType(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getType", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    return field_of(fe, __LINE__, target_of(this, oid), &KVPXObj::type);
}

const char* KVPXObj::getFile(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getFile", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    KVPXObj* target = target_of(this, oid);
    // A target without a file owner ends like a missing target, with "" and XERR_NOOBJ.
    KVPXObj* owner = target ? target->fileOwner() : NULL;
    return field_of(fe, __LINE__, owner, &KVPXObj::file);
}

// An object without a parent also gives NULL, but XERR_NOOBJ is set here only for a missing
// target, so the error code tells the two apart.
KVPXObj* KVPXObj::getParent(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getParent", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    KVPXObj* target = existing(target_of(this, oid));
    if (!target) return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    return kvpt_ret(fe, __LINE__, target->parent());
}

const char* KVPXObj::getVal(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getVal", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    KVPXObj* target = existing(target_of(this, oid));
    if (!target) return kvpt_ret_text(fe, __LINE__, NOTHING);
    // The load has to come before the value is read: it empties the object's own text, which until
    // then names the file. A failed load sets the error code, yet the value is still returned.
    if (!target->loadRef()) setError(XERR_REFFAILED);
    // A marked value must not reach the trace, so this path writes a fixed text and the exit line
    // itself instead of using kvpt_ret_text.
    if (target->isEncrypted()) {
        fe.print(KVPT_LV_LOW, __LINE__, "Ret=(marked value)");
        fe.exitln(__LINE__);
        return target->value().c_str();
    }
    return kvpt_ret_text(fe, __LINE__, target->value().c_str());
}

// Flags are read without loading the target's reference file. 0 can mean no flags or no target;
// the error code tells which.
int KVPXObj::getFlags(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getFlags", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    KVPXObj* target = existing(target_of(this, oid));
    if (!target) return kvpt_ret(fe, __LINE__, 0);
    return kvpt_ret(fe, __LINE__, target->flags());
}

int KVPXObj::getCount(const char* oid) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::getCount", __LINE__);
    resetError();
    fe.print(KVPT_LV_LOW, __LINE__, "oid=%s", shown(oid));
    KVPXObj* target = existing(target_of(this, oid));
    if (!target) return kvpt_ret(fe, __LINE__, 0);
    // An unloaded reference does not have its file's children yet, so the object itself is loaded
    // before counting. If that fails, the error is set and the present count is still returned.
    if ((!oid || !*oid) && !target->loadRef()) setError(XERR_REFFAILED);
    return kvpt_ret(fe, __LINE__, static_cast<int>(target->childCount()));
}

// Items carry their id as their name, so an item named "70001" gives 70001. Anything else gives 0,
// an id that kvpx_next_oiid never hands out. The error code is not reset first.
int KVPXObj::getOIID(const char* oid) {
    KVPXObj* target = target_of(this, oid);
    return target && target->isItem() ? str_to_int(target->name()) : 0;
}

// Returns the first item whose value, or whose sub-object's value at suboid, equals val without
// regard to case. A NULL suboid compares the items themselves, and a NULL val looks for an empty
// value.
KVPXObj* KVPXObj::Find(const char* suboid, const char* val, int flags) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::Find", __LINE__);
    resetError();
    // The searched value may be a secret (an account's host): it stays out of the trace.
    fe.print(KVPT_LV_LOW, __LINE__, "array=%p;suboid=%s;flags=%d", static_cast<void*>(this),
             shown(suboid), flags);
    if (!loadRef() || !isArray()) {
        setError(XERR_NOTARRAY);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    KVVector<std::string> names;
    if (!split_oid(suboid ? suboid : "", names)) {
        setError(XERR_BADOID);
        return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
    }
    // Bit 2 asks for expansion of both sides, so flags of 3 expand as well. The wanted text is
    // expanded once, ahead of the loop.
    const bool expand = (flags & 2) != 0;
    std::string wanted = val ? val : "";
    if (expand) wanted = expand_text(wanted);
    KVPXState& s = kvpx_state();
    for (KVPXObj* item : m_children) {
        KVPXObj* compared = names.empty() ? item : item->get_child(names);
        if (!compared) continue;
        const char* have = compared->value().c_str();
        if (expand) {
            // The expanded text has to outlive this block because have points into it. The buffer
            // is shared module state, so a search with this flag overwrites what an earlier call
            // left there.
            s.resultText = expand_text(compared->value());
            have = s.resultText.c_str();
        }
        if (_stricmp(have, wanted.c_str()) == 0) {
            // Looking into items that were passed over may have left an error code, and a match
            // must end without one.
            resetError();
            return kvpt_ret(fe, __LINE__, item);
        }
    }
    // This code separates a search that ran without a match from one that could not run, which
    // ends with XERR_NOTARRAY or XERR_BADOID.
    setError(XERR_NONE);
    return kvpt_ret<KVPXObj>(fe, __LINE__, NULL);
}

// These four answer in the manner of strcmp: 0 for equal, 1 for different or NULL. Used as a plain
// condition, the result therefore means "differs".
int KVPXObj::isOID(const char* s) { return s && equal_nocase(std::string(getOID()), s) ? 0 : 1; }
int KVPXObj::isName(const char* s) const { return s && equal_nocase(m_name, s) ? 0 : 1; }
int KVPXObj::isType(const char* s) const { return s && equal_nocase(m_type, s) ? 0 : 1; }
// Compares the stored text as it stands, so a reference that is not loaded yet is compared by the
// text naming its file.
int KVPXObj::isVal(const char* s) const { return s && equal_nocase(m_value, s) ? 0 : 1; }
