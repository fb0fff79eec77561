/*
 * Keeps a table from text id to text for the current language. LoadLanguage builds a new table
 * from the store and swaps it in, and GetText looks texts up in it. The store lock is released
 * before the object's own lock is taken, so lookups do not wait while the store is read.
 */
#include "kvpm_lang.h"

#include "kvlock.h"
#include "kvpm_paths.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

KVPT_MODULE(s_trace, "KVPMLANG");

namespace {

const char* const STRINGS = "strings";

// The list of texts of the language the settings name; without one the settings
// are pointed at the default language, whose list it is then. Store lock held.
KVPXObj* language_strings(KVTraceFuncEntry& fe) {
    KVPXObj* language = kvpx_get_ref(NULL, KVPM_OID_CORE_LANGUAGE);
    KVPXObj* strings = language ? kvpx_get(language, STRINGS) : NULL;
    if (strings) return strings;
    fe.print(KVPT_LV_WARN, __LINE__, "No language strings, taking %s", KVPM_OID_DEFAULT_LANGUAGE);
    kvpx_set_val(NULL, KVPM_OID_CORE_LANGUAGE, KVPM_OID_DEFAULT_LANGUAGE);
    return kvpx_get(NULL, KVPM_OID_DEFAULT_LANGUAGE ".strings");
}

// Both ends count, so 2561 to 3072 gives 512 ids; items outside are skipped.
bool in_range(int id) { return id >= KVPM_TEXT_FIRST && id <= KVPM_TEXT_LAST; }

// A later item with the same id replaces an earlier one. Store lock held.
template <class Table>
void read_texts(KVPXObj* strings, Table* table) {
    const int count = kvpx_get_count(strings, NULL);
    for (int i = 0; i < count; ++i) {
        KVPXObj* item = kvpx_get_idx(strings, i);
        const int id = kvpx_obj_oiid(item, NULL);
        if (!in_range(id)) continue;
        // An item without a value becomes an empty text, which GetText then returns instead of
        // "Undefined".
        const char* value = kvpx_obj_val(item, "value");
        (*table)[id] = value ? value : "";
    }
}

}  // namespace

KVPMLang::KVPMLang(KVPMCore* core)
    : core(core), undefined_text("Undefined"), audio_error_seen(false) {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::KVPMLang", __LINE__);
    fe.exitln(__LINE__);
}

KVPMLang::~KVPMLang() {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::~KVPMLang", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMLang::LoadLanguage() {
    KVTraceFuncEntry fe(&s_trace, "KVPMLang::LoadLanguage", __LINE__);
    Table table;
    std::string source;
    {
        KVPXLock store;
        KVPXEventsOff quiet;
        if (KVPXObj* strings = language_strings(fe)) {
            read_texts(strings, &table);
            const char* oid = kvpx_obj_oid(strings, NULL);
            // The name also tells whether a list was found, so a list without an oid must not
            // leave it empty.
            source = oid && *oid ? oid : "?";
        }
    }
    const bool found = !source.empty();
    fe.print(KVPT_LV_LOW, __LINE__, "strings=%s ; texts=%u", source.c_str(),
             static_cast<unsigned>(table.size()));
    {
        KVLock guard(lock.get());
        // The old texts end up in the local table and are freed after the lock is released.
        texts.swap(table);
    }
    return kvpt_ret(fe, __LINE__, found);
}

std::string KVPMLang::GetText(int id) {
    KVLock guard(lock.get());
    const Table::const_iterator it = texts.find(id);
    // The copy is made while the lock is held, so a reload cannot free the text under the reader.
    return it == texts.end() ? undefined_text : it->second;
}
