// The store's 50 exports: thin stdcall wrappers that supply the root for a NULL
// object, open a trace entry, reset the error code, call the operation and never
// let an exception out.
#include "kvpxlib.h"

#include <windows.h>

#include "kvpt_guard.h"
#include "kvpx_obj.h"
#include "kvpx_trace.h"

// Forwards C calls to KVPXObj and turns their outcome into a plain return value plus the shared
// error code that kvpx_error reads. A typical call runs from KVPX_ENTRY through on_object or
// guarded into the operation, and its result leaves through kvpt_ret. Where a wrapper resolves an
// oid itself, it uses lookup, which sends "" on to getChild, or existing_target, which takes "" as
// the object itself. Some wrappers open no entry, so they do not reset the code an earlier call
// left.
KVPT_MODULE(s_trace, "KVPXLIB");
static KVTraceCompEntry s_component("KVPXLIB", "1.0", "KVPXLIB_DEV", __FILE__, __LINE__);

namespace {

// Returned by text exports that fail, so their callers get a readable string and not NULL;
// kvpx_to_xml differs and returns NULL.
const char* const NOTHING = "";

// Used for trace lines, because passing NULL for %s is undefined behaviour in printf-style
// formatting.
const char* shown(const char* s) { return s ? s : "(null)"; }

// Runs the body; an exception becomes the failure value, -1 in the error code
// and a level-2 line.
template <class R, class F>
R guarded(KVTraceFuncEntry& fe, R failure, F body) {
    // Starts as the failure value; when the body throws, the assignment inside the guard never
    // happens and this value goes back unchanged.
    R result = failure;
    if (!kvpt_guard(fe, __LINE__, "Exception", [&] { result = body(); }, "Unknown exception"))
        KVPXObj::setError(XERR_FAIL);
    return result;
}

// The object a NULL argument stands for: the root; NULL with -12 when there is none.
KVPXObj* object_or_root(KVPXObj* obj) {
    if (obj) return obj;
    KVPXObj* root = KVPXObj::get_root();
    if (!root) {
        KVPXObj::setError(XERR_NOINIT);
        return NULL;
    }
    root->loadRef();
    return root;
}

// Runs the body on the object a NULL argument stands for; the failure value
// without a root.
template <class R, class F>
R on_object(KVTraceFuncEntry& fe, KVPXObj* obj, R failure, F body) {
    return guarded(fe, failure, [&]() -> R {
        KVPXObj* target = object_or_root(obj);
        // Without a root the body is skipped and the code from object_or_root stays: an export
        // with XERR_FAIL as its failure value returns -1 while kvpx_error reports -12.
        return target ? body(target) : failure;
    });
}

// The target of an export: the object for a NULL or empty oid, else the object at
// the oid; NULL with -5 when there is none.
KVPXObj* existing_target(KVPXObj* obj, const char* oid) {
    // An empty oid means the object itself here, unlike in lookup. getChild may have recorded
    // XERR_BADOID for an oid it could not split; that code is replaced, so callers see XERR_NOOBJ
    // for malformed and missing alike.
    KVPXObj* target = (oid && *oid) ? obj->getChild(oid) : obj;
    if (!target) KVPXObj::setError(XERR_NOOBJ);
    return target;
}

// Lookup as kvpx_get does it: a NULL oid is the base, "" names nothing.
KVPXObj* lookup(KVPXObj* base, const char* oid) { return oid ? base->getChild(oid) : base; }

// Opens the export's trace entry and resets the error code.
#define KVPX_ENTRY(name)                           \
    KVTraceFuncEntry fe(&s_trace, name, __LINE__); \
    KVPXObj::resetError()

// A text getter behind kvpx_obj_*: "" without root.
template <class Getter>
const char* text_export(const char* name, KVPXObj* base, const char* oid, Getter get) {
    KVPX_ENTRY(name);
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret_text(fe, __LINE__, on_object(fe, base, NOTHING, get));
}

// For the untraced exports: an exception becomes the failure value.
template <class R, class F>
R guarded_quiet(R failure, F body) {
    // There is no entry to log to and the error code is left alone, so only the failure value
    // shows that something was thrown.
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// One of the four case-blind comparisons.
template <class Test>
int compare_export(KVPXObj* obj, const char* s, Test test) {
    // NULL does not stand for the root here, and XERR_BADARG is only returned, not recorded as the
    // error code.
    if (!obj) return XERR_BADARG;
    return guarded_quiet(1, [&] { return test(obj, s); });
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" {

int __stdcall kvpx_init(void) {
    KVPX_ENTRY("kvpx_init");
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [] { return KVPXObj::Init(); }));
}

int __stdcall kvpx_exit(void) {
    KVPX_ENTRY("kvpx_exit");
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [] { return KVPXObj::Exit(); }));
}

int __stdcall kvpx_set_encdec(kvpx_encdec enc, kvpx_encdec dec) {
    return KVPXObj::setEncDec(enc, dec);
}

// An exception returns XERR_FAIL but is not recorded, so kvpx_error may still report the outcome
// of an earlier call.
int __stdcall kvpx_encrypt_oid(const char* oid, int enable) {
    return guarded_quiet(XERR_FAIL, [&] { return KVPXObj::encryptOid(oid, enable); });
}

int __stdcall kvpx_encrypt_name(const char* name, int enable) {
    return guarded_quiet(XERR_FAIL, [&] { return KVPXObj::encryptName(name, enable); });
}

// Neither this wrapper nor kvpx_unlock resets the error code; a reset would wipe the code of a
// call made under the lock before the caller could read it.
int __stdcall kvpx_lock(void) { return KVPXObj::lock(); }

int __stdcall kvpx_unlock(void) { return KVPXObj::unlock(); }

int __stdcall kvpx_load(const char* file) {
    KVPX_ENTRY("kvpx_load");
    fe.print(KVPT_LV_LOW, __LINE__, "file=%s", shown(file));
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::loadFile(file); }));
}

int __stdcall kvpx_save(KVPXObj* obj) {
    KVPX_ENTRY("kvpx_save");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p", static_cast<void*>(obj));
    return kvpt_ret(fe, __LINE__, on_object(fe, obj, XERR_FAIL, [&](KVPXObj* target) {
                            return target->Save();
                        }));
}

int __stdcall kvpx_add_hook(kvpx_hook hook, kvpx_hook* out) {
    KVPX_ENTRY("kvpx_add_hook");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::addHook(hook, out); }));
}

int __stdcall kvpx_release_hook(kvpx_hook hook) {
    KVPX_ENTRY("kvpx_release_hook");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::releaseHook(hook); }));
}

// Opening an entry here would reset the very code this call has to report.
int __stdcall kvpx_error(void) { return KVPXObj::error(); }

// kvpx_get(NULL, NULL) gives the root, and a NULL oid with a base gives that base back. A failed
// lookup returns NULL and keeps the code getChild recorded, such as XERR_BADOID for an oid that
// cannot be split.
KVPXObj* __stdcall kvpx_get(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_get");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, static_cast<KVPXObj*>(NULL),
                                  [&](KVPXObj* obj) -> KVPXObj* { return lookup(obj, oid); }));
}

KVPXObj* __stdcall kvpx_find(KVPXObj* array, const char* suboid, const char* val, int flags) {
    KVPX_ENTRY("kvpx_find");
    // The value searched for may be a secret: it stays out of the line.
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;suboid=%s;flags=%d", static_cast<void*>(array),
             shown(suboid), flags);
    return kvpt_ret(
        fe, __LINE__,
        on_object(fe, array, static_cast<KVPXObj*>(NULL),
                  [&](KVPXObj* obj) -> KVPXObj* { return obj->Find(suboid, val, flags); }));
}

KVPXObj* __stdcall kvpx_get_ref(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_get_ref");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, static_cast<KVPXObj*>(NULL),
                                  [&](KVPXObj* obj) -> KVPXObj* { return obj->getRef(oid); }));
}

const char* __stdcall kvpx_get_path(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_get_path");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, NOTHING,
                                  [&](KVPXObj* obj) -> const char* { return obj->getPath(oid); }));
}

KVPXObj* __stdcall kvpx_get_idx(KVPXObj* obj, int idx) {
    KVPX_ENTRY("kvpx_get_idx");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;idx=%d", static_cast<void*>(obj), idx);
    return kvpt_ret(
        fe, __LINE__,
        on_object(fe, obj, static_cast<KVPXObj*>(NULL),
                  [&](KVPXObj* target) -> KVPXObj* { return target->getChildIdx(idx); }));
}

int __stdcall kvpx_get_count(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_get_count");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__, on_object(fe, base, XERR_FAIL, [&](KVPXObj* obj) {
                            return obj->getCount(oid);
                        }));
}

// Resolves the oid itself, unlike the name, type and file getters below, which pass it on to the
// operation. A missing object gives "" with XERR_NOOBJ in the error code.
const char* __stdcall kvpx_obj_oid(KVPXObj* base, const char* oid) {
    return text_export("kvpx_obj_oid", base, oid, [&](KVPXObj* obj) -> const char* {
        KVPXObj* target = existing_target(obj, oid);
        return target ? target->getOID() : NOTHING;
    });
}

const char* __stdcall kvpx_obj_name(KVPXObj* base, const char* oid) {
    return text_export("kvpx_obj_name", base, oid, [&](KVPXObj* obj) { return obj->getName(oid); });
}

const char* __stdcall kvpx_obj_type(KVPXObj* base, const char* oid) {
    return text_export("kvpx_obj_type", base, oid, [&](KVPXObj* obj) { return obj->getType(oid); });
}

const char* __stdcall kvpx_obj_file(KVPXObj* base, const char* oid) {
    return text_export("kvpx_obj_file", base, oid, [&](KVPXObj* obj) { return obj->getFile(oid); });
}

int __stdcall kvpx_obj_oiid(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_obj_oiid");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, 0, [&](KVPXObj* obj) { return obj->getOIID(oid); }));
}

// Failure is NULL, so it cannot be confused with an empty text. The pointer leads into the buffer
// toXML reuses, so a caller has to copy the text before asking for another.
const char* __stdcall kvpx_to_xml(KVPXObj* obj, const char* filter, int depth) {
    KVPX_ENTRY("kvpx_to_xml");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;filter=%s;depth=%d", static_cast<void*>(obj),
             shown(filter), depth);
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, static_cast<const char*>(NULL), [&]() -> const char* {
                            KVPXObj* target = object_or_root(obj);
                            return target ? target->toXML(filter, depth) : NULL;
                        }));
}

// Builds from the first xObjEnt only and attaches the tree to nothing; kvpx_add can later hang it
// under a parent. Even so a root must exist, or the call fails with XERR_NOINIT.
KVPXObj* __stdcall kvpx_to_obj(const char* xml) {
    KVPX_ENTRY("kvpx_to_obj");
    // Only the length is traced, since the text may hold secret values; -1 marks NULL and 0 an
    // empty text.
    fe.print(KVPT_LV_LOW, __LINE__, "len=%d", xml ? static_cast<int>(strlen(xml)) : -1);
    return kvpt_ret(fe, __LINE__, guarded(fe, static_cast<KVPXObj*>(NULL), [&] {
                            return KVPXObj::xmlToObj(xml);
                        }));
}

KVPXObj* __stdcall kvpx_obj_parent(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_obj_parent");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, static_cast<KVPXObj*>(NULL),
                                  [&](KVPXObj* obj) -> KVPXObj* { return obj->getParent(oid); }));
}

const char* __stdcall kvpx_obj_val(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_obj_val");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__,
                        on_object(fe, base, NOTHING,
                                  [&](KVPXObj* obj) -> const char* { return obj->getVal(oid); }));
}

int __stdcall kvpx_set_val(KVPXObj* base, const char* oid, const char* val) {
    KVPX_ENTRY("kvpx_set_val");
    // The value may be a secret; the operation traces it only when it is not marked.
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__, on_object(fe, base, XERR_FAIL, [&](KVPXObj* obj) {
                            // A missing object is not created: the call returns XERR_NOOBJ, which
                            // is also the error code. With a NULL or empty oid the base's own
                            // value is set.
                            KVPXObj* target = existing_target(obj, oid);
                            return target ? target->setVal(val) : XERR_NOOBJ;
                        }));
}

KVPXObj* __stdcall kvpx_create(const char* name, const char* type) {
    KVPX_ENTRY("kvpx_create");
    return kvpt_ret(fe, __LINE__, guarded(fe, static_cast<KVPXObj*>(NULL), [&] {
                            return KVPXObj::createObj(name, type);
                        }));
}

KVPXObj* __stdcall kvpx_clone(KVPXObj* obj, const char* new_name) {
    KVPX_ENTRY("kvpx_clone");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;name=%s", static_cast<void*>(obj), shown(new_name));
    return kvpt_ret(
        fe, __LINE__,
        on_object(fe, obj, static_cast<KVPXObj*>(NULL),
                  [&](KVPXObj* source) -> KVPXObj* { return source->Clone(new_name); }));
}

// On success the child belongs to its new parent; when attach refuses it, the caller still owns
// it.
int __stdcall kvpx_add(KVPXObj* base, const char* oid, KVPXObj* child) {
    KVPX_ENTRY("kvpx_add");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s;child=%p", static_cast<void*>(base), shown(oid),
             static_cast<void*>(child));
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [&] {
                            // Checked before the base, so a NULL child gives XERR_BADARG even when
                            // there is no root.
                            if (!child) {
                                KVPXObj::setError(XERR_BADARG);
                                return XERR_BADARG;
                            }
                            KVPXObj* obj = object_or_root(base);
                            KVPXObj* parent = obj ? lookup(obj, oid) : NULL;
                            if (!parent) {
                                // Replaces the more exact code of the step that failed: without a
                                // root, -12 is recorded first, but -1 is what kvpx_error reports.
                                KVPXObj::setError(XERR_FAIL);
                                return XERR_FAIL;
                            }
                            return parent->addChild(child);
                        }));
}

int __stdcall kvpx_del(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_del");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [&] {
                            // Two NULLs would name the root, which cannot be deleted, so the call
                            // ends before any lookup.
                            if (!base && !oid) return XERR_FAIL;
                            KVPXObj* obj = object_or_root(base);
                            KVPXObj* target = obj ? lookup(obj, oid) : NULL;
                            // Returns without recording a code of its own, so kvpx_error shows
                            // what the lookup left, for instance XERR_BADOID after a malformed
                            // oid.
                            if (!target || target->isRoot()) return XERR_FAIL;
                            return KVPXObj::deleteObj(target);
                        }));
}

int __stdcall kvpx_clear(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_clear");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__, on_object(fe, base, XERR_FAIL, [&](KVPXObj* obj) {
                            KVPXObj* target = lookup(obj, oid);
                            if (!target || target->isRoot()) return XERR_FAIL;
                            // clearObj returns a failure only for the root, which is already ruled
                            // out, so its result needs no check.
                            target->clearObj();
                            return XERR_OK;
                        }));
}

int __stdcall kvpx_expand(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_expand");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    return kvpt_ret(fe, __LINE__, on_object(fe, base, XERR_FAIL, [&](KVPXObj* obj) {
                            KVPXObj* target = existing_target(obj, oid);
                            return target ? target->Expand() : XERR_NOOBJ;
                        }));
}

int __stdcall kvpx_del_idx(KVPXObj* obj, int idx) {
    KVPX_ENTRY("kvpx_del_idx");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;idx=%d", static_cast<void*>(obj), idx);
    return kvpt_ret(fe, __LINE__, on_object(fe, obj, XERR_FAIL, [&](KVPXObj* parent) {
                            // A bad index returns XERR_FAIL, while the error code keeps the
                            // XERR_BADARG that getChildIdx recorded.
                            KVPXObj* target = parent->getChildIdx(idx);
                            return target ? KVPXObj::deleteObj(target) : XERR_FAIL;
                        }));
}

// The operation walks the xObjEnt elements in order and goes on after one that fails, so an error
// code can come back although other elements were applied. The object an oid names must already
// exist.
int __stdcall kvpx_update_xml(const char* xml) {
    KVPX_ENTRY("kvpx_update_xml");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::updateXml(xml); }));
}

// Differs from kvpx_update_xml one level deep: children missing directly under the named object
// are added. With A named, a new A.B is added, but a new C inside an existing A.B is refused with
// XERR_NOTARGET unless A.B is an array.
int __stdcall kvpx_merge_xml(const char* xml) {
    KVPX_ENTRY("kvpx_merge_xml");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::mergeXml(xml); }));
}

// Each oid is split into parent and last name: A.B.C adds C under an existing A.B. A single name
// such as A has no parent left and fails with XERR_NOTARGET.
int __stdcall kvpx_add_xml(const char* xml) {
    KVPX_ENTRY("kvpx_add_xml");
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [&] { return KVPXObj::addXml(xml); }));
}

int __stdcall kvpx_is_oid(KVPXObj* obj, const char* s) {
    return compare_export(obj, s, [](KVPXObj* o, const char* t) { return o->isOID(t); });
}

int __stdcall kvpx_is_name(KVPXObj* obj, const char* s) {
    return compare_export(obj, s, [](KVPXObj* o, const char* t) { return o->isName(t); });
}

int __stdcall kvpx_is_type(KVPXObj* obj, const char* s) {
    return compare_export(obj, s, [](KVPXObj* o, const char* t) { return o->isType(t); });
}

int __stdcall kvpx_is_val(KVPXObj* obj, const char* s) {
    return compare_export(obj, s, [](KVPXObj* o, const char* t) { return o->isVal(t); });
}

int __stdcall kvpx_get_flags(KVPXObj* base, const char* oid) {
    KVPX_ENTRY("kvpx_get_flags");
    fe.print(KVPT_LV_LOW, __LINE__, "obj=%p;oid=%s", static_cast<void*>(base), shown(oid));
    // NULL is refused here and does not stand for the root, so the body below can use base
    // directly.
    if (!base) {
        KVPXObj::setError(XERR_BADARG);
        return kvpt_ret(fe, __LINE__, XERR_BADARG);
    }
    return kvpt_ret(fe, __LINE__, guarded(fe, 0, [&] { return base->getFlags(oid); }));
}

// Goes through guarded and not on_object, so this wrapper asks for no root. It traces neither the
// name nor the value.
int __stdcall kvpx_set_env(const char* name, const char* val) {
    KVPX_ENTRY("kvpx_set_env");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::setEnv(name, val); }));
}

const char* __stdcall kvpx_get_env(const char* name) {
    KVPX_ENTRY("kvpx_get_env");
    fe.print(KVPT_LV_LOW, __LINE__, "name=%s", shown(name));
    return kvpt_ret(fe, __LINE__, guarded(fe, NOTHING, [&] { return KVPXObj::getEnv(name); }));
}

int __stdcall kvpx_clear_env(void) {
    KVPX_ENTRY("kvpx_clear_env");
    return kvpt_ret(fe, __LINE__, guarded(fe, XERR_FAIL, [] { return KVPXObj::clearEnv(); }));
}

const char* __stdcall kvpx_expand_val(const char* text) {
    // Neither traces nor touches the error code, and needs no root.
    return guarded_quiet(NOTHING, [&] { return KVPXObj::expandVal(text); });
}

// The argument is ignored. The call returns what takeError gives and opens no entry, because the
// reset would come before the code is taken.
int __stdcall kvpx_set_error(int) { return KVPXObj::takeError(); }

int __stdcall kvpx_enable_events(int enable) {
    KVPX_ENTRY("kvpx_enable_events");
    return kvpt_ret(fe, __LINE__,
                        guarded(fe, XERR_FAIL, [&] { return KVPXObj::enableEv(enable); }));
}

// An exception gives 0 and leaves the error code unchanged; no entry is opened and no root is
// looked up here.
int __stdcall kvpx_gen_oiid(void) {
    return guarded_quiet(0, [] { return kvpx_next_oiid(); });
}

}  // extern "C"
