// The far side's timings and default answers, set through the control surface.
#ifndef KVPH_SETTINGS_H
#define KVPH_SETTINGS_H

#include "kvphcore.h"

#include <cstring>

struct KVPHSettings {
    int ring_ms = 1000;         // ringing until the far side answers
    int proceed_ms = 100;       // outgoing until it rings
    int reg_ms = 100;           // registration until its reply
    int reg_reply = KVPH_REG_ACK;  // 0: no automatic reply
    int msg_count = 0;          // message count of an automatic acknowledgement
    int remote_answer = 1;      // 0: outgoing calls ring until told otherwise
    int amode_shift = 0;        // added to every audio mode set, so the mode in force differs

    // false for an unknown name or a negative time.
    bool set(const char* name, int value) {
        if (!name) return false;
        struct Field { const char* name; int KVPHSettings::*field; bool is_time; };
        static const Field fields[] = {
            {"ring_ms", &KVPHSettings::ring_ms, true},
            {"proceed_ms", &KVPHSettings::proceed_ms, true},
            {"reg_ms", &KVPHSettings::reg_ms, true},
            {"reg_reply", &KVPHSettings::reg_reply, false},
            {"msg_count", &KVPHSettings::msg_count, false},
            {"remote_answer", &KVPHSettings::remote_answer, false},
            {"amode_shift", &KVPHSettings::amode_shift, false},
        };
        for (const Field& f : fields) {
            if (std::strcmp(f.name, name) != 0) continue;
            if (f.is_time && value < 0) return false;
            this->*f.field = value;
            return true;
        }
        return false;
    }
};

#endif
