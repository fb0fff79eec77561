// Module state of the object store: one per process, shared by all clients.
#ifndef KVPX_STATE_H
#define KVPX_STATE_H

#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "kvpx_codes.h"
#include "kvvector.h"

// A reference object's file as it was loaded: kept by oid so that an object
// re-attached at that oid becomes the reference again.
struct KVPXRefEntry {
    std::string text;  // the reference's value as it was read
    std::string path;  // the file it resolved to
};

struct KVPXState {
    KVPXState();
    ~KVPXState();
    KVPXState(const KVPXState&) = delete;
    KVPXState& operator=(const KVPXState&) = delete;

    KVPXObj* root;
    int initCount;
    int oiidCounter;          // last id given; 0 before the first
    long long (*oiidClock)(); // seconds since 1970 for kvpx_gen_oiid; tests put their own here
    int error;                // xerr of the last operation
    int eventsOff;            // event suppression count; 0 = events on
    KVVector<kvpx_hook> hooks;
    kvpx_encdec encrypt;
    kvpx_encdec decrypt;
    std::set<std::string> encNames;
    std::set<std::string> encOids;
    CRITICAL_SECTION lock;
    std::map<std::string, std::string> env;
    std::string resultText;   // shared by get_path, expand_val and find with flag 2
    std::map<std::string, std::string> loadVars;
    std::map<std::string, std::vector<std::string> > includes;  // file -> include texts
    std::map<std::string, KVPXRefEntry> refs;                   // oid -> loaded reference
    // file -> oids of the objects its xObjEnt elements made, in order, for files with more
    // than one: a save writes them all
    std::map<std::string, std::vector<std::string> > fileParts;
    std::set<std::string> partsSaved;  // such files written by the save that runs now
    std::vector<std::string> loading;  // files being loaded, outermost first: cuts include cycles
    std::string xmlOut;       // text of the last to_xml

    // Where the tree hands its events and reference loads on; NULL = none.
    // By default events go to the hooks and loads to the reference loader; tests put their own here.
    void (*raiseHandler)(int xev, KVPXObj* obj, int reserved, void* pdata);
    bool (*refLoader)(KVPXObj* obj);
};

// The state, created on first use.
KVPXState& kvpx_state();

#endif
