// The include elements of a store file: recorded for saving, then loaded in order.
#include "kvpx_load.h"
#include "kvpx_obj.h"
#include "kvpx_state.h"
#include "kvpx_xml.h"

namespace {

// Loads one include; the first error of the whole load stays the result.
void load_include(const std::string& path) {
    const int outer = KVPXObj::error();
    KVPXObj::loadFile(path.c_str());
    const int inner = KVPXObj::error();
    KVPXObj::resetError();
    KVPXObj::setError(outer);
    KVPXObj::setError(inner);
}

}  // namespace

void kvpx_load_includes(const TiXmlDocument& doc, const std::string& file) {
    std::vector<std::string> texts;
    for (const TiXmlElement* elem = doc.FirstChildElement("include"); elem;
         elem = elem->NextSiblingElement("include"))
        if (const TiXmlText* text = kvpx_first_text(elem)) texts.push_back(text->ValueStr());

    // A file loaded again keeps one list: the one it has now.
    KVPXState& s = kvpx_state();
    if (texts.empty())
        s.includes.erase(file);
    else
        s.includes[file] = texts;
    for (const std::string& text : texts) load_include(kvpx_linked_path(file, text));
}
