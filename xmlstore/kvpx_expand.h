// $(name) expansion over the store's environment and tree, and paths relative
// to the file that owns an object.
#ifndef KVPX_EXPAND_H
#define KVPX_EXPAND_H

#include <string>

class KVPXObj;

// The text with every $(name) replaced by an environment variable or the value
// of the object with that oid; unknown names vanish; at most 100 replacements.
std::string expand_text(const std::string& text);

// A path that begins with "." resolved against the folder of owner_file
// (the path unchanged when owner_file is empty).
std::string resolve_file_path(const std::string& owner_file, const std::string& path);
// The same against the file that owns obj (obj itself included).
std::string resolve_obj_path(KVPXObj* obj, const std::string& path);

#endif
