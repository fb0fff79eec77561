// Sound schemas: the installed schema folders listed in the tree, and the map of the
// chosen schema loaded from it.
#include "kvpm_sound.h"

#include "kv_pathstr.h"
#include "kvlock.h"
#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <set>

KVPT_MODULE(s_trace, "KVPMSSCHEMA");

namespace {

const char* const SCHEMA_FILE = "schema.xml";

// Folders compare in lower case with "\" separators.
std::string folder_key(std::string path) {
    if (path.empty()) return path;
    lowercase_text(&path[0]);
    replace_chars(&path[0], "/", '\\');
    return path;
}

class FindHandle {
public:
    FindHandle(const std::string& pattern, WIN32_FIND_DATAA* found)
        : h_(FindFirstFileA(pattern.c_str(), found)) {}
    ~FindHandle() {
        if (valid()) FindClose(h_);
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAA* found) { return FindNextFileA(h_, found) != FALSE; }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;

private:
    HANDLE h_;
};

bool is_schema_folder(const WIN32_FIND_DATAA& found) {
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && found.cFileName[0] != '.';
}

bool file_exists(const std::string& path) {
    const DWORD attrs = GetFileAttributesA(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The folders of the schemas listed already; reading `name` loads a schema's file.
std::set<std::string> listed_folders(KVPXObj* schemas) {
    std::set<std::string> folders;
    const int count = kvpx_get_count(schemas, NULL);
    for (int i = 0; i < count; ++i) {
        KVPXObj* name = kvpx_get(kvpx_get_idx(schemas, i), "name");
        if (name) folders.insert(folder_key(get_file_dir(text_of(kvpx_obj_file(name, NULL)), 0)));
    }
    return folders;
}

// The child of `parent` (NULL: the root), created untyped when missing; NULL when it
// cannot be had.
KVPXObj* child_of(KVPXObj* parent, const char* name) {
    if (KVPXObj* child = kvpx_get(parent, name)) return child;
    KVPXObj* child = kvpx_create(name, NULL);
    if (child && kvpx_add(parent, NULL, child) != 0) {
        kvpx_del(child, NULL);
        child = NULL;
    }
    return child;
}

// A reference item for the folder; the schema's file gives it its content. A schema
// file without a display name gets one, since only named items count as listed.
void add_schema(KVTraceFuncEntry& fe, KVPXObj* schemas, const std::string& folder) {
    std::string lower = folder;
    lowercase_text(&lower[0]);
    KVPXObj* item = kvpx_create("oitem", "oref");
    if (!item) return;
    const std::string ref = "$(" KVPM_OID_ENV_SSCHEMAS_DIR ")/" + lower + "/" + SCHEMA_FILE;
    kvpx_set_val(item, NULL, ref.c_str());
    if (kvpx_add(schemas, NULL, item) != 0) {
        kvpx_del(item, NULL);
        return;
    }
    fe.print(KVPT_LV_INFO, __LINE__, "Sound schema added : %s", ref.c_str());
    if (kvpx_expand(item, NULL) != 0) return;
    if (KVPXObj* name = child_of(item, "name")) {
        if (KVPXObj* value = child_of(name, "value")) kvpx_set_val(value, NULL, folder.c_str());
    }
}

// Sets env.sschemaDir, creating it (and env) when missing.
void set_schema_dir(const std::string& folder) {
    KVPXObj* env = child_of(NULL, KVPM_OID_ENV);
    KVPXObj* dir = env ? child_of(env, "sschemaDir") : NULL;
    if (dir) kvpx_set_val(dir, NULL, folder.c_str());
}

// The path of the sound object that the map item's `file` names.
std::string item_sound(KVPXObj* item) {
    KVPXObj* sound = kvpx_get_ref(item, "file");
    return sound ? text_of(kvpx_get_path(sound, "file")) : std::string();
}

// Items left without a file: the earlier ones of a doubled action, and any empty one.
void drop_unused(KVPXObj* map) {
    for (int i = kvpx_get_count(map, NULL) - 1; i >= 0; --i)
        if (text_of(kvpx_obj_val(kvpx_get_idx(map, i), "file")).empty()) kvpx_del_idx(map, i);
}

// The last item for an action wins; the earlier ones leave the tree.
template <class Map>
void read_map(KVPXObj* map, Map* out) {
    std::unordered_map<std::string, KVPXObj*> holder;
    const int count = kvpx_get_count(map, NULL);
    for (int i = 0; i < count; ++i) {
        KVPXObj* item = kvpx_get_idx(map, i);
        const std::string action = text_of(kvpx_obj_val(item, "action"));
        const std::string path = item_sound(item);
        if (action.empty() || path.empty()) continue;
        KVPXObj*& earlier = holder[action];
        if (earlier) kvpx_set_val(earlier, "file", "");
        earlier = item;
        (*out)[action] = path;
    }
    drop_unused(map);
}

}  // namespace

bool KVPMSounds::RefreshSchemas() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::RefreshSchemas", __LINE__);
    KVPXLock store;
    KVPXEventsOff quiet;
    KVPXObj* dir = kvpx_get(NULL, KVPM_OID_ENV_SSCHEMAS_DIR);
    KVPXObj* schemas = kvpx_get(NULL, KVPM_OID_SOUND_SCHEMAS);
    if (!dir || !schemas) return kvpt_ret(fe, __LINE__, false);
    const std::set<std::string> listed = listed_folders(schemas);
    std::string base = folder_key(text_of(kvpx_get_path(dir, NULL)));
    if (base.empty() || base[base.size() - 1] != '\\') base += '\\';
    WIN32_FIND_DATAA found;
    FindHandle find(base + "*", &found);
    if (!find.valid()) return kvpt_ret(fe, __LINE__, false);
    do {
        if (!is_schema_folder(found)) continue;
        const std::string folder = found.cFileName;
        if (listed.count(folder_key(base + folder))) continue;
        if (file_exists(base + folder + "\\" + SCHEMA_FILE)) add_schema(fe, schemas, folder);
    } while (find.next(&found));
    return kvpt_ret(fe, __LINE__, true);
}

bool KVPMSounds::LoadSchema() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::LoadSchema", __LINE__);
    stopAll();
    Map map;
    bool loaded = false;
    {
        KVPXLock store;
        KVPXEventsOff quiet;
        set_schema_dir("");
        KVPXObj* schema = kvpx_get_ref(NULL, KVPM_OID_CORE_SOUND_SCHEMA);
        if (!schema) {
            fe.print(KVPT_LV_WARN, __LINE__, "No sound schema is chosen");
            return kvpt_ret(fe, __LINE__, false);
        }
        kvpx_expand(schema, NULL);  // its file names the schema's folder
        set_schema_dir(get_file_dir(text_of(kvpx_obj_file(schema, NULL)), 0));
        if (KVPXObj* items = kvpx_get(schema, "map")) {
            read_map(items, &map);
            loaded = true;
        }
    }
    fe.print(KVPT_LV_LOW, __LINE__, "actions=%u", static_cast<unsigned>(map.size()));
    {
        KVLock guard(lock.get());
        actions.swap(map);
    }
    return kvpt_ret(fe, __LINE__, loaded);
}
