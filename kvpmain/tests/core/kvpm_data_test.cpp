// The first-run data set in the program folder: every store file parses, has the
// layout the store saves, and together the files make a complete tree whose
// references lead somewhere. The tree is rebuilt here with TinyXML the way the store
// reads it (xObjEnt places, oitem names, includes, references with _oid_ and _oiid_).
#include "kvtest_support.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Also stands in for $(rootDir) in DataTree::expand, so paths inside the data lead to the same
// folder as data_path.
const std::string kRoot = kvtest::program_dir();

std::string data_path(const std::string& file) { return kRoot + "\\" + file; }

// "languages.2177.strings" gives three names. An empty oid gives none, which the walkers below
// take as the root itself. A dot at the end adds no empty name.
std::vector<std::string> split_oid(const std::string& oid) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    while (start < oid.size()) {
        const std::string::size_type dot = oid.find('.', start);
        const std::string::size_type end = dot == std::string::npos ? oid.size() : dot;
        names.push_back(oid.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// An absent attribute and an empty one look the same here. Code that has to tell them apart asks
// TinyXML directly, as name_of does for oid.
std::string attr(const TiXmlElement* e, const char* name) {
    const char* v = e->Attribute(name);
    return v ? v : "";
}

// Text counts only when it is the element's first child, so an element that opens with a child
// element has an empty value.
std::string first_text(const TiXmlElement* e) {
    const TiXmlNode* n = e->FirstChild();
    return n && n->ToText() ? n->Value() : "";
}

// Accepts both kinds of slash, since paths may mix them. A path without any is returned unchanged.
std::string folder_of(const std::string& path) {
    const std::string::size_type cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// --- Each file on its own ------------------------------------------------------------

struct DataFile {
    const char* path;
    bool root_owned;  // its xObjEnt has no oid: the root owns the file
};

// googletest finds this by argument lookup and prints the path in failures; without it the
// parameter would show as raw bytes.
void PrintTo(const DataFile& f, std::ostream* os) { *os << f.path; }

const DataFile kDataFiles[] = {
    {"settings\\kvph.xml", true},          {"settings\\otypes.xml", false},
    {"settings\\calls.xml", false},        {"settings\\addrbook.xml", false},
    {"languages\\english.xml", false},     {"skins\\standard\\skin.xml", false},
    {"sounds\\standard\\schema.xml", false},
};

class StoreFile : public ::testing::TestWithParam<DataFile> {};

// One xObjEnt per file, since saving writes one element for the file's owner; then
// the includes.
TEST_P(StoreFile, HoldsOneObjectPlaceThenIncludes) {
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(data_path(GetParam().path).c_str())) << doc.ErrorDesc();
    std::vector<std::string> tags;
    // Walks elements only, so an XML declaration or a comment at the top does not disturb the
    // order check.
    for (const TiXmlElement* e = doc.FirstChildElement(); e; e = e->NextSiblingElement())
        tags.push_back(e->ValueStr());
    ASSERT_FALSE(tags.empty());
    EXPECT_EQ("xObjEnt", tags[0]);
    for (size_t i = 1; i < tags.size(); ++i) EXPECT_EQ("include", tags[i]);
    const TiXmlElement* top = doc.FirstChildElement("xObjEnt");
    // Tests for a missing attribute, not an empty one, so attr() would not do here.
    EXPECT_EQ(GetParam().root_owned, top->Attribute("oid") == NULL);
}

// Printed again the way the store saves, the file comes out byte for byte the same.
TEST_P(StoreFile, HasTheLayoutTheStoreSaves) {
    const std::string path = data_path(GetParam().path);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path.c_str())) << doc.ErrorDesc();
    kvtest::TempDir tmp;
    const std::string saved = tmp.file("saved.xml");
    ASSERT_TRUE(doc.SaveFile(saved.c_str()));
    const std::vector<std::string> want = kvtest::read_lines(saved);
    const std::vector<std::string> have = kvtest::read_lines(path);
    // The line comparison comes first because it can name the first line that differs. It runs to
    // the shorter length; the count then catches missing or extra lines at the end, and the byte
    // comparison catches differences in line ends.
    for (size_t i = 0; i < want.size() && i < have.size(); ++i)
        ASSERT_EQ(want[i], have[i]) << "line " << i + 1;
    EXPECT_EQ(want.size(), have.size());
    EXPECT_EQ(kvtest::read_file(saved), kvtest::read_file(path)) << "line ends";
}

INSTANTIATE_TEST_SUITE_P(Table, StoreFile, ::testing::ValuesIn(kDataFiles),
                         [](const ::testing::TestParamInfo<DataFile>& i) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique: "settings\kvph.xml" becomes settings_kvph_xml. The cast
                             // is needed because isalnum is undefined for negative char values.
                             std::string name = i.param.path;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// --- The tree the files make -----------------------------------------------------------

struct Node {
    // The file member is set only where an xObjEnt was attached, not on the objects below it.
    std::string name, type, value, file;
    bool loaded = false;  // for references: the file behind it was read
    // Held by pointer so that a Node* stays valid when the vector grows. DataTree::get keeps such
    // pointers while reading a reference adds more objects.
    std::vector<std::unique_ptr<Node>> kids;

    Node* child(const std::string& n) const {
        for (const auto& k : kids)
            if (k->name == n) return k.get();
        return NULL;
    }
    // Loading goes through this so that two files naming the same place fill one object instead of
    // making twins, of which child() would find just the first.
    Node* child_or_new(const std::string& n) {
        if (Node* k = child(n)) return k;
        kids.emplace_back(new Node);
        kids.back()->name = n;
        return kids.back().get();
    }
};

using LoadVars = std::map<std::string, std::string>;

class DataTree {
public:
    // Starts from the root's file and follows its includes. References are not read yet; get()
    // does that when a path first crosses one. A failed load is reported to googletest, but the
    // constructor still finishes with whatever was read.
    DataTree() { load(data_path("settings\\kvph.xml"), LoadVars()); }

    // The object at the oid; references on the way and at the end are read.
    Node* get(const std::string& oid) {
        Node* n = &root_;
        std::string walked;
        for (const std::string& name : split_oid(oid)) {
            n = n->child(name);
            if (!n) return NULL;
            walked += (walked.empty() ? "" : ".") + name;
            // Has to happen before the next step down, because the children of a reference come
            // from the file behind it. The oid walked so far goes along for the file's $(_oid_).
            load_ref(n, walked);
        }
        return n;
    }

    // The object whose oid is the value at the oid.
    Node* get_ref(const std::string& oid) {
        Node* n = get(oid);
        return n && !n->value.empty() ? get(expand(n->value)) : NULL;
    }

    // A missing object yields a marker with its oid instead of an empty string, so comparing with
    // an expected value fails readably and is not mistaken for an empty value.
    std::string value(const std::string& oid) {
        Node* n = get(oid);
        return n ? n->value : "<missing " + oid + ">";
    }

    // $(name): the rootDir variable, else the value of the object at that oid.
    std::string expand(std::string text) {
        // Scanning restarts at the front after each replacement, so a value that itself contains
        // $(rootDir) is resolved in a later pass. The limit of 100 ends the loop when values name
        // each other in a circle.
        for (int pass = 0; pass < 100; ++pass) {
            const std::string::size_type at = text.find("$(");
            const std::string::size_type end = text.find(')', at);
            if (at == std::string::npos || end == std::string::npos) break;
            // In "$(rootDir)\sounds" at is 0 and end is 9, so the name is the 7 characters from
            // offset 2, and 10 characters are replaced. A name that leads nowhere is replaced by
            // nothing.
            const std::string name = text.substr(at + 2, end - at - 2);
            Node* n = name == "rootDir" ? NULL : get(name);
            text.replace(at, end - at + 1, name == "rootDir" ? kRoot : n ? n->value : "");
        }
        return text;
    }

private:
    // Fills in the load variables only and leaves other $(...) texts for expand(), which resolves
    // them when the value is used. A variable's value must not contain its own $(name), or the
    // inner loop would not end.
    static std::string with_vars(std::string text, const LoadVars& vars) {
        for (const auto& v : vars) {
            const std::string ref = "$(" + v.first + ")";
            for (std::string::size_type at; (at = text.find(ref)) != std::string::npos;)
                text.replace(at, ref.size(), v.second);
        }
        return text;
    }

    // The oiid wins, then the last part of the oid, then the tag. An oitem with oiid 1025 is
    // therefore named "1025", one with oid "languages.2177" is named "2177", and a plain fname
    // element is named "fname".
    static std::string name_of(const TiXmlElement* e, const LoadVars& vars) {
        const std::string oiid = with_vars(attr(e, "oiid"), vars);
        if (!oiid.empty()) return oiid;
        if (e->Attribute("oid")) {
            const std::vector<std::string> names = split_oid(with_vars(attr(e, "oid"), vars));
            return names.empty() ? "" : names.back();
        }
        return e->ValueStr();
    }

    // Type and value are overwritten, even with empty ones, while children already there stay and
    // are merged by name. So the file read last decides the value, and a file that places itself
    // at its own reference replaces the type oref and the path by its own content.
    static void merge(Node* n, const TiXmlElement* e, const LoadVars& vars) {
        n->type = attr(e, "otype");
        n->value = with_vars(first_text(e), vars);
        for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
            merge(n->child_or_new(name_of(c, vars)), c, vars);
    }

    // Returns void because ASSERT_TRUE needs that; a failed file ends this load only, and callers
    // go on.
    void load(const std::string& file, const LoadVars& vars) {
        TiXmlDocument doc;
        ASSERT_TRUE(doc.LoadFile(file.c_str())) << file << ": " << doc.ErrorDesc();
        for (const TiXmlElement* e = doc.FirstChildElement("xObjEnt"); e;
             e = e->NextSiblingElement("xObjEnt")) {
            // Without an oid there are no names to follow, so the root-owned file merges straight
            // into the root.
            Node* n = &root_;
            for (const std::string& name : split_oid(with_vars(attr(e, "oid"), vars)))
                n = n->child_or_new(name);
            n->file = file;
            merge(n, e, vars);
        }
        // Includes come after the objects because their paths may use $(...) values that this very
        // file has just set.
        for (const TiXmlElement* e = doc.FirstChildElement("include"); e;
             e = e->NextSiblingElement("include")) {
            std::string path = expand(first_text(e));
            // A leading dot means the folder of the including file: ".\calls.xml" inside
            // settings\kvph.xml leads to the settings folder.
            if (path.size() > 1 && path[0] == '.') path = folder_of(file) + path.substr(1);
            // Variables are not handed on, so _oid_ and _oiid_ hold only in the file a reference
            // names directly.
            load(path, LoadVars());
        }
    }

    void load_ref(Node* n, const std::string& oid) {
        if (n->type != "oref" || n->loaded) return;
        // Set before loading, since load() can come back here through expand() and get() and would
        // otherwise recurse without end. It also means that a file which failed to load is not
        // tried again.
        n->loaded = true;
        // The two variables let a file attach itself wherever its reference stands. For one at
        // languages.2177 they are "languages.2177" and "2177".
        load(expand(n->value), LoadVars{{"_oid_", oid}, {"_oiid_", n->name}});
    }

    Node root_;
};

// Each test gets a freshly loaded tree, so a test may change nodes without affecting others.
class DataSet : public ::testing::Test {
protected:
    DataTree tree;
};

// --- Places that several parts of the phone share ---------------------------------

struct Place {
    const char* oid;
    // An empty type means the element carries no otype. It is compared after references are read,
    // so oref itself does not show up for a place whose file has replaced it.
    const char* type;
};

const Place kPlaces[] = {
    {"settings.core.account", ""},       {"settings.core.user", ""},
    {"settings.core.sound.devices.input", ""}, {"settings.core.sound.devices.output", ""},
    {"settings.core.sound.devices.ringing", ""}, {"settings.core.sound.volumes.input", ""},
    {"settings.core.sound.volumes.output", ""}, {"settings.core.sound.amode", ""},
    {"settings.core.codecs", "array"},   {"settings.core.encryption.method", ""},
    {"settings.core.calls.history.size", ""}, {"settings.core.calls.records.recin", ""},
    {"settings.core.calls.records.recout", ""}, {"settings.core.calls.records.recconf", ""},
    {"settings.core.vmbox.method", ""},  {"settings.core.vmbox.param", ""},
    {"settings.gui.zoom", ""},           {"settings.gui.traybar", ""},
    {"voip.accounts", "array"},          {"voip.users", "array"},
    {"voip.options.port", ""},           {"voip.encryption.methods", "array"},
    {"voip.encryption.modes", "array"},  {"address.book", "array"},
    {"calls.dialed", "array"},           {"calls.missed", "array"},
    {"calls.received", "array"},         {"calls.records", "array"},
    {"sound.actions", "array"},          {"sound.schemas", "array"},
    {"sound.devices", "array"},          {"env.recordsDir", ""},
    {"env.sschemasDir", ""},
};

TEST_F(DataSet, HasEverySharedPlace) {
    for (const Place& p : kPlaces) {
        const Node* n = tree.get(p.oid);
        ASSERT_TRUE(n != NULL) << p.oid;
        EXPECT_EQ(p.type, n->type) << p.oid;
    }
}

TEST_F(DataSet, StartsWithoutAccountsUsersContactsOrHistory) {
    for (const char* oid : {"voip.accounts", "voip.users", "address.book", "calls.dialed",
                            "calls.missed", "calls.received", "calls.records"})
        EXPECT_TRUE(tree.get(oid)->kids.empty()) << oid;
    EXPECT_EQ("", tree.value("settings.core.account"));
    EXPECT_EQ("", tree.value("settings.core.user"));
}

// Each reference names an object that is there, shown by a key it must have.
struct Reference {
    const char* oid;
    // Finding the target is not enough, since an oid could lead to an object of the wrong kind;
    // the key shows it is the kind expected.
    const char* key;
};

const Reference kReferences[] = {
    {"settings.core.language", "strings"},
    {"settings.core.sound.schema", "map"},
    {"settings.gui.skin", "dialogs"},
    {"settings.core.encryption.mode", "code"},
};

TEST_F(DataSet, ReferencesLeadToTheirObjects) {
    for (const Reference& r : kReferences) {
        const Node* target = tree.get_ref(r.oid);
        ASSERT_TRUE(target != NULL) << r.oid;
        EXPECT_TRUE(target->child(r.key) != NULL) << r.oid;
    }
    EXPECT_EQ("languages.2177", tree.value("settings.core.language"));
}

TEST_F(DataSet, SelectedCodecsNameKnownCodes) {
    const std::vector<std::string> known = {"GSM",     "ULAW",  "ALAW",  "G726",  "ADPCM",
                                            "SLINEAR", "LPC10", "G729A", "SPEEX", "ILBC"};
    const Node* codecs = tree.get("settings.core.codecs");
    ASSERT_FALSE(codecs->kids.empty());
    for (const auto& item : codecs->kids) {
        // The list holds oids, not codes, so each entry is followed to its codec object and the
        // code is read there.
        const Node* codec = tree.get(item->value);
        ASSERT_TRUE(codec != NULL) << item->value;
        EXPECT_NE(known.end(), std::find(known.begin(), known.end(), codec->child("code")->value))
            << item->value;
    }
}

TEST_F(DataSet, SkinNamesTheEngineAndTheMainDialog) {
    const std::string skin = tree.value("settings.gui.skin");
    EXPECT_EQ("kvpdfwin.dll", tree.value(skin + ".engine.lib"));
    EXPECT_TRUE(tree.get(skin + ".files") != NULL);
    const Node* main = NULL;
    // Takes the first dialog whose options.main is "1". Dialogs without that option give the
    // missing marker, which is not "1", and are passed over.
    for (const auto& dlg : tree.get(skin + ".dialogs")->kids)
        if (!main && tree.value(skin + ".dialogs." + dlg->name + ".options.main") == "1")
            main = dlg.get();
    ASSERT_TRUE(main != NULL);
    const std::string oid = skin + ".dialogs." + main->name;
    EXPECT_EQ("ZevuDevod 2.0", tree.value(oid + ".name.value"));
    EXPECT_NE("", tree.value(oid + ".uuid"));
    EXPECT_NE("0", tree.value(oid + ".base_sz.width"));
}

TEST_F(DataSet, SchemaMapsEveryActionToAToneFile) {
    const std::string schema = tree.value("settings.core.sound.schema");
    Node* schema_dir = tree.get("env.sschemaDir");
    ASSERT_TRUE(tree.get(schema) != NULL);
    // The sound paths depend on env.sschemaDir, so it is set here to the folder of the selected
    // schema's file before anything is expanded. For sounds\standard\schema.xml that is
    // sounds\standard.
    schema_dir->value = folder_of(tree.get(schema)->file);
    std::vector<std::string> mapped;
    for (const auto& item : tree.get(schema + ".map")->kids) {
        const std::string action = item->child("action")->value;
        // Two hops lead to the tone: the map entry's file expands to the oid of a sound object,
        // and that object's own file expands to the path on disk.
        const Node* sound = tree.get(tree.expand(item->child("file")->value));
        ASSERT_TRUE(sound != NULL && sound->child("file") != NULL) << action;
        EXPECT_TRUE(kvtest::file_exists(tree.expand(sound->child("file")->value))) << action;
        mapped.push_back(action);
    }
    // The loop above starts from the map and cannot notice an action the map leaves out, so this
    // one starts from the actions. The mapped names are full oids, hence the prefix.
    for (const auto& action : tree.get("sound.actions")->kids)
        EXPECT_NE(mapped.end(), std::find(mapped.begin(), mapped.end(),
                                          "sound.actions." + action->name))
            << action->name;
}

// Repeated sounds (dialling, calling, ringing) and sounds played once.
TEST_F(DataSet, SoundActionsCarryTheirRepeatCounts) {
    const std::map<std::string, std::string> repeats = {
        {"1025", "5"},   {"1026", "5"},   {"1027", "100"}, {"1028", "100"}, {"1029", "100"},
        {"1030", "100"}, {"1031", "100"}, {"1032", "100"}, {"1035", "1"},   {"1036", "1"},
        {"1037", "1"},   {"1038", "1"},   {"1039", "1"},   {"1040", "1"},   {"1041", "1"},
        {"1042", "1"},   {"1043", "1"},   {"1044", "1"},   {"1045", "1"},   {"1046", "1"},
        {"1047", "1"},   {"1048", "1"},
    };
    for (const auto& r : repeats)
        EXPECT_EQ(r.second, tree.value("sound.actions." + r.first + ".repeat")) << r.first;
    // The loop finds missing or changed actions only; the count of 22 also catches an action that
    // is in the data but not in the table, such as a 1033.
    EXPECT_EQ(repeats.size(), tree.get("sound.actions")->kids.size());
}

// A clone only takes the keys its template has: writing a missing key does nothing.
struct Template {
    const char* oid;
    const char* type;
    // Written as paths below the template, so "source.fname" also requires the source object
    // between them. Keys beyond the list are allowed.
    std::vector<const char*> keys;
};

const Template kTemplates[] = {
    {"otypes.call", "call",
     {"line", "state", "type", "source.fname", "source.lname", "source.number", "source.oid",
      "account.oid", "account.host", "account.login", "account.pass", "account.proto",
      "account.ip", "user.oid", "user.fname", "user.lname", "user.number", "encryption.mode",
      "encryption.local", "encryption.remote", "sound.amode", "sound.record.oid",
      "sound.record.state", "conference.state", "hangup.state", "time.stamp", "time.ustart",
      "time.ubill", "time.ustop", "time.full", "time.talk"}},
    {"otypes.conf", "conf", {"sound.record.oid", "sound.record.state"}},
    {"otypes.vrec", "vrec",
     {"type", "file", "name.value", "number", "owner", "state", "time.stamp", "time.ustart",
      "time.urest", "time.ufull", "time.full"}},
    {"otypes.encmet", "encmet", {"code", "name.value"}},
    {"otypes.fdref", "fdref", {"name.value", "file"}},
    {"otypes.sdev", "sdev", {"devid", "devname", "devcaps.input", "devcaps.output", "devcaps.ringing"}},
    {"otypes.vacc", "vacc",
     {"name", "login", "pass", "host", "proto", "regsvr", "session.id", "session.ip",
      "session.vmcount", "session.state"}},
    {"otypes.vuser", "vuser", {"fname", "lname", "company", "number"}},
    {"otypes.addr", "addr", {"fname", "lname", "company", "number"}},
};

TEST_F(DataSet, TemplatesHoldEveryKeyTheirClonesGet) {
    for (const Template& t : kTemplates) {
        const Node* tpl = tree.get(t.oid);
        ASSERT_TRUE(tpl != NULL) << t.oid;
        EXPECT_EQ(t.type, tpl->type) << t.oid;
        for (const char* key : t.keys)
            EXPECT_TRUE(tree.get(std::string(t.oid) + "." + key) != NULL) << t.oid << "." << key;
    }
}

TEST_F(DataSet, EnglishHasTheTextsThePhoneShows) {
    const Node* strings = tree.get("languages.2177.strings");
    ASSERT_TRUE(strings != NULL);
    for (const auto& item : strings->kids) {
        // A name that is not a number becomes 0 in atoi and fails the range check as well.
        const int id = atoi(item->name.c_str());
        EXPECT_TRUE(id >= 2561 && id <= 3072) << item->name;
        EXPECT_NE("", item->child("value")->value) << item->name;
    }
    // The ids the list skips, such as 2571, are not required, yet if present they must pass the
    // range and text checks above.
    for (int id : {2561, 2562, 2563, 2564, 2565, 2566, 2567, 2568, 2569, 2570, 2573, 2574, 2575,
                   2576, 2578, 2579, 2580, 2581, 2582})
        EXPECT_TRUE(strings->child(std::to_string(id)) != NULL) << id;
}

}  // namespace
