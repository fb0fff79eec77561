// The phone core's English texts and the ids of the texts shown in their place.
#include "kvpm_lang.h"

#include <string.h>

namespace {

struct CoreText {
    const char* text;
    int id;
};

// Compared in this order; the audio device text is shown once only.
const CoreText CORE_TEXTS[] = {
    {"Disconnected by remote", KVPM_TXT_DISCONNECTED},
    {"Rejected by remote", KVPM_TXT_REJECTED},
    {"Line is busy", KVPM_TXT_BUSY},
    {"Line is unavailable", KVPM_TXT_UNAVAILABLE},
    {"Timed out", KVPM_TXT_TIMED_OUT},
    {"Can't make a new call. Too many open calls.", KVPM_TXT_TOO_MANY_CALLS},
    {"Can't make a new call. Connection failed.", KVPM_TXT_CONNECTION_FAILED},
    {"Can't start audio", KVPM_TXT_AUDIO_START},
    {"Failed to initialize network.", KVPM_TXT_NETWORK},
    {"Can't open audio device.", KVPM_TXT_AUDIO_DEVICE},
};

}  // namespace

int KVPMLang::GetCoreTextId(const char* text) {
    if (!text) return KVPM_TXT_CORE_ERROR;
    for (const CoreText& known : CORE_TEXTS) {
        if (_stricmp(text, known.text) != 0) continue;
        if (known.id != KVPM_TXT_AUDIO_DEVICE) return known.id;
        if (audio_error_seen) return 0;
        audio_error_seen = true;
        return known.id;
    }
    return KVPM_TXT_CORE_ERROR;
}
