// Helpers shared by the store-file loader, includes, references and XML building.
#ifndef KVPX_LOAD_H
#define KVPX_LOAD_H

#include <string>

class TiXmlDocument;

// Replaces $(name) by the load variables of a reference's file; the text is unchanged
// while none are set.
std::string expand_load_vars(const std::string& text);

// An include or reference text as a path: $(name) expanded, then a leading "." (with more
// behind it) replaced by the folder of owner_file.
std::string kvpx_linked_path(const std::string& owner_file, const std::string& text);

// True when two Windows file names name the same file: case and the kind of slash do
// not matter.
bool kvpx_same_file(const std::string& a, const std::string& b);

// True when the file is being loaded now, by this load or one that it is nested in.
bool kvpx_file_loading(const std::string& file);

// Loads the top-level include elements of a loaded file (recorded under its name),
// keeping the first error of the whole load.
void kvpx_load_includes(const TiXmlDocument& doc, const std::string& file);

#endif
