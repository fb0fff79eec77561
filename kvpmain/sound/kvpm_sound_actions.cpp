// The numbering of sound actions: which action a call event plays and how often.
#include "kvpm_sound.h"

#include "kvpm_lang.h"
#include "kvpm_text.h"

namespace {

struct EndSound {
    int text_id;
    int action;
};

// Base and twin must stay adjacent, since the lookup adds one for another active call.
const EndSound END_SOUNDS[] = {
    {KVPM_TXT_DISCONNECTED, KVPM_SND_END_DISCONNECTED},
    {KVPM_TXT_REJECTED, KVPM_SND_END_REJECTED},
    {KVPM_TXT_BUSY, KVPM_SND_END_BUSY},
    {KVPM_TXT_UNAVAILABLE, KVPM_SND_END_UNAVAILABLE},
    {KVPM_TXT_TIMED_OUT, KVPM_SND_END_TIMED_OUT},
};

struct RepeatRange {
    int first, last, count;
};

// Both ends are inclusive. A twin takes its base's count: 1029 and 1030 both lie in 1027 to 1032
// and give 100, while 1281 matches no range and gives 0.
const RepeatRange REPEATS[] = {
    {1025, 1026, 5},
    {1027, 1032, 100},
    {1033, 1280, 1},
};

int state_action(int state, bool outgoing) {
    switch (state) {
    case 1: return KVPM_SND_DIALING;
    case 2: return KVPM_SND_CALLING;
    case 3: return outgoing ? KVPM_SND_RING_OUT : KVPM_SND_RING_IN;
    case 4: return KVPM_SND_ANSWERED;
    default: return 0;
    }
}

}  // namespace

int KVPMSounds::callSoundAction(int state, bool outgoing, bool other_call) {
    const int action = state_action(state, outgoing);
    // Zero is tested first so that a state without a sound stays 0 instead of becoming 1; incoming
    // state 3 with another call gives 1029 + 1 = 1030.
    return action && other_call ? action + 1 : action;
}

int KVPMSounds::endSoundAction(int text_id, bool other_call) {
    for (const EndSound& end : END_SOUNDS)
        if (end.text_id == text_id) return other_call ? end.action + 1 : end.action;
    return 0;
}

int KVPMSounds::repeatCount(int action) {
    for (const RepeatRange& range : REPEATS)
        if (action >= range.first && action <= range.last) return range.count;
    return 0;
}

std::string sound_file_ext(const std::string& path) {
    const std::string::size_type sep = path.find_last_of("\\/");
    const std::string::size_type dot = path.rfind('.');
    // A dot in a folder name is no extension: in "a.b/c" the dot at 1 precedes the separator at 3.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string();
    return trim_blanks(path.substr(dot + 1));
}
