// $(name) expansion over the environment and the tree, and paths relative to
// the file that owns an object.
#include "kvpx_expand.h"

#include "kv_pathstr.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"

namespace {

// A value that refers to itself stops here.
const int kMaxReplacements = 100;

// The environment variable, else the value of the object at that oid; "" when neither.
std::string lookup(const std::string& name) {
    const KVPXState& s = kvpx_state();
    auto var = s.env.find(name);
    if (var != s.env.end()) return var->second;
    KVPXObj* root = KVPXObj::get_root();
    KVVector<std::string> names;
    if (!root || !split_oid(name, names)) return std::string();
    KVPXObj* obj = root->get_child(names);
    return obj ? obj->value() : std::string();
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string expand_text(const std::string& text) {
    std::string out(text);
    for (int n = 0; n < kMaxReplacements; ++n) {
        // Each pass starts again at the beginning: inserted text is expanded too.
        const size_t dollar = out.find('$');
        if (dollar == std::string::npos || out.compare(dollar, 2, "$(") != 0) break;
        const size_t close = out.find(')', dollar + 2);
        if (close == std::string::npos || close == dollar + 2) break;
        const std::string name = out.substr(dollar + 2, close - dollar - 2);
        out.replace(dollar, close - dollar + 1, lookup(name));
    }
    return out;
}

std::string resolve_file_path(const std::string& owner_file, const std::string& path) {
    if (owner_file.empty() || path.empty() || path[0] != '.') return path;
    // A file named without a folder lies in the current folder, where the path points already.
    if (owner_file.find_first_of("\\/:") == std::string::npos) return path;
    const std::string dir = get_file_dir(owner_file, 0);
    if (path.size() == 1) return dir;
    if (is_separator(path[1])) return dir + path.substr(1);
    // "..\x" and names that begin with a dot are relative names: keep them whole.
    return dir + "\\" + path;
}

std::string resolve_obj_path(KVPXObj* obj, const std::string& path) {
    KVPXObj* owner = obj ? obj->fileOwner() : NULL;
    return resolve_file_path(owner ? owner->file() : std::string(), path);
}
