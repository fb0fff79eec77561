// Loading a store file: its xObjEnt elements go into the tree (merged into objects that
// exist, added under parents that exist), then the files it includes.
#include <ctype.h>
#include <share.h>
#include <stdio.h>

#include <algorithm>
#include <memory>

#include "kvpx_event.h"
#include "kvpx_expand.h"
#include "kvpx_load.h"
#include "kvpx_obj.h"
#include "kvpx_oid.h"
#include "kvpx_state.h"
#include "kvpx_trace.h"
#include "kvpx_xml.h"

KVPT_MODULE(s_trace, "KVPXOBJ");

namespace {

// Windows names: case and the kind of slash do not matter.
char folded(char c) { return c == '/' ? '\\' : static_cast<char>(tolower(static_cast<unsigned char>(c))); }

// Marks a file as being loaded for as long as its load runs, so that a file that
// includes itself, directly or through others, is not read again inside its own load.
class LoadingFile {
public:
    explicit LoadingFile(const std::string& file) : files_(kvpx_state().loading) {
        files_.push_back(file);
    }
    ~LoadingFile() { files_.pop_back(); }
    LoadingFile(const LoadingFile&) = delete;
    LoadingFile& operator=(const LoadingFile&) = delete;

private:
    std::vector<std::string>& files_;
};

// "oid" and "oiid" with the load variables replaced; while variables are set they are
// written back, so that the element names the reference object it describes.
void resolve_ids(TiXmlElement* elem, std::string& oid, std::string& oiid) {
    oid = expand_load_vars(kvpx_attr(elem, "oid"));
    oiid = expand_load_vars(kvpx_attr(elem, "oiid"));
    if (kvpx_state().loadVars.empty()) return;
    elem->SetAttribute("oid", oid);
    elem->SetAttribute("oiid", oiid);
}

// The object an element made or merged into; NULL when it was skipped.
KVPXObj* load_element(KVTraceFuncEntry& fe, TiXmlElement* elem, const std::string& file) {
    std::string oid, oiid;
    resolve_ids(elem, oid, oiid);
    KVVector<std::string> names;
    if (!kvpx_split_element_oid(fe, oid, names)) {
        KVPXObj::setError(XERR_BADOID);
        return NULL;
    }
    KVPXObj* root = KVPXObj::get_root();
    if (names.empty()) {
        root->merge(elem, false, file);
        return root;
    }
    if (oiid.empty()) elem->SetValue(names.back());
    if (KVPXObj* target = root->get_child(names)) {
        target->merge(elem, false, file);
        return target;
    }
    names.pop_back();
    KVPXObj* parent = names.empty() ? root : root->get_child(names);
    if (parent) return parent->addXmlChild(elem, false, file);
    KVPXObj::setError(XERR_NOTARGET);
    return NULL;
}

// Records the objects of a file with several xObjEnt elements, so that saving writes
// each of them back; a file loaded again keeps the list it has now.
void record_parts(const std::string& file, const std::vector<KVPXObj*>& made) {
    std::vector<std::string> oids;
    for (KVPXObj* obj : made)
        if (std::find(oids.begin(), oids.end(), obj->oid()) == oids.end())
            oids.push_back(obj->oid());
    KVPXState& s = kvpx_state();
    if (oids.size() > 1)
        s.fileParts[file].swap(oids);
    else
        s.fileParts.erase(file);
}

void load_elements(KVTraceFuncEntry& fe, TiXmlDocument& doc, const std::string& file) {
    KVPXEventsSuppressed quiet;
    std::vector<KVPXObj*> made;
    try {
        for (TiXmlElement* elem = doc.FirstChildElement("xObjEnt"); elem;
             elem = elem->NextSiblingElement("xObjEnt"))
            if (KVPXObj* obj = load_element(fe, elem, file)) made.push_back(obj);
    } catch (...) {
        KVPXObj::setError(XERR_FAIL);  // the rest of the file is not read
    }
    record_parts(file, made);
}

struct FileCloser {
    void operator()(FILE* f) const { fclose(f); }
};

// Reads and parses the file; false when it cannot be read, when its elements nest
// deeper than the store allows (the parser recurses per level) or when it does not parse.
bool parse_file(KVTraceFuncEntry& fe, const std::string& path, TiXmlDocument& doc) {
    // Nobody writes it between the scan and the parse.
    std::unique_ptr<FILE, FileCloser> f(_fsopen(path.c_str(), "rb", _SH_DENYWR));
    if (!f) return false;
    std::string text;
    char buf[65536];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f.get())) > 0;) text.append(buf, n);
    if (ferror(f.get())) return false;
    if (!kvpx_nesting_within_limit(text.data(), text.size())) {
        fe.print(KVPT_LV_WARN, __LINE__, "Nesting deeper than %d levels, not loaded: file=%s",
                 KVPX_MAX_DEPTH, path.c_str());
        return false;
    }
    std::string().swap(text);
    return doc.LoadFile(f.get());
}

}  // namespace

bool kvpx_same_file(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i])) return false;
    return true;
}

bool kvpx_file_loading(const std::string& file) {
    for (const std::string& f : kvpx_state().loading)
        if (kvpx_same_file(f, file)) return true;
    return false;
}

std::string kvpx_linked_path(const std::string& owner_file, const std::string& text) {
    const std::string path = expand_text(text);
    return path.size() > 1 && path[0] == '.' ? resolve_file_path(owner_file, path) : path;
}

int KVPXObj::loadFile(const char* file) {
    KVTraceFuncEntry fe(&s_trace, "KVPXObj::loadFile", __LINE__);
    resetError();
    if (!get_root()) {
        setError(XERR_NOINIT);
        return kvpt_ret(fe, __LINE__, XERR_NOINIT);
    }
    if (!file || !*file) {
        fe.print(KVPT_LV_WARN, __LINE__, "File name is empty");
        setError(XERR_NOFILE);
        return kvpt_ret(fe, __LINE__, XERR_NOFILE);
    }
    try {
        const std::string path = expand_text(file);
        fe.print(KVPT_LV_LOW, __LINE__, "src=%s ; exp=%s", file, path.c_str());
        if (kvpx_file_loading(path)) {
            fe.print(KVPT_LV_ERROR, __LINE__, "Include cycle, skipped: file=%s", path.c_str());
            setError(XERR_NOFILE);
            return kvpt_ret(fe, __LINE__, error());
        }
        TiXmlDocument doc;
        if (!parse_file(fe, path, doc)) {
            fe.print(KVPT_LV_WARN, __LINE__, "Could not load: file=%s", path.c_str());
            setError(XERR_NOFILE);
            return kvpt_ret(fe, __LINE__, error());
        }
        LoadingFile loading(path);
        load_elements(fe, doc, path);
        kvpx_load_includes(doc, path);
    } catch (...) {
        setError(XERR_FAIL);
    }
    return kvpt_ret(fe, __LINE__, error());
}
