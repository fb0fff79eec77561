// Builders of the 1300-byte event records; every text is cut to fit and NUL-terminated.
#ifndef KVPH_EVENT_BUILD_H
#define KVPH_EVENT_BUILD_H

#include "kvphcore.h"

#include <string>

// Names the five texts of a state event, so that callers cannot swap strings of the same type by
// position. They may be any length; kvph_make_state_event cuts each to its own field.
struct KVPHCallTexts {
    std::string remote;
    std::string remote_name;
    std::string remote_addr;
    std::string local;
    std::string local_context;
};

kvph_event kvph_make_text_event(int kind, int callno, const std::string& message);
kvph_event kvph_make_levels_event(double input, double output);
kvph_event kvph_make_state_event(int callno, int state, const KVPHCallTexts& texts);
kvph_event kvph_make_regreply_event(int id, int reply, int msgcount, const std::string& address);
kvph_event kvph_make_encstate_event(int callno, const std::string& remote, const std::string& local);
// Sets the type alone, without checking it, and leaves the rest zero.
kvph_event kvph_make_raw_event(int type);

#endif
