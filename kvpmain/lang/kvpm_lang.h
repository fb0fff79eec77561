// The language texts: the numbered texts of the current language, looked up by id,
// and the ids that stand for the phone core's English texts.
#ifndef KVPM_LANG_H
#define KVPM_LANG_H

#include "kvhandle.h"

#include <string>
#include <unordered_map>

class KVPMCore;

// The range of text ids a language may define.
const int KVPM_TEXT_FIRST = 2561;
const int KVPM_TEXT_LAST = 3072;

// Text ids the controller uses.
enum {
    KVPM_TXT_DISCONNECTED = 2561,
    KVPM_TXT_REJECTED = 2562,
    KVPM_TXT_BUSY = 2563,
    KVPM_TXT_UNAVAILABLE = 2564,
    KVPM_TXT_TIMED_OUT = 2565,
    KVPM_TXT_TOO_MANY_CALLS = 2566,
    KVPM_TXT_CONNECTION_FAILED = 2567,
    KVPM_TXT_AUDIO_DEVICE = 2568,
    KVPM_TXT_CORE_ERROR = 2569,
    KVPM_TXT_TITLE = 2570,
    KVPM_TXT_CALL_NOT_PLACED = 2573,
    KVPM_TXT_CALL_NO_ACCOUNT = 2574,
    KVPM_TXT_AUDIO_START = 2575,
    KVPM_TXT_VMBOX_FAILED = 2576,
    KVPM_TXT_NO_FILE = 2578,
    KVPM_TXT_FILE_ACCESS = 2579,
    KVPM_TXT_RECORD_ACCESS = 2580,
    KVPM_TXT_FILE_DELETE = 2581,
    KVPM_TXT_NETWORK = 2582,
};

class KVPMLang {
public:
    explicit KVPMLang(KVPMCore* core);
    ~KVPMLang();
    // (Re)loads the table of the language the settings name, else of the default
    // language; true when a list of texts was found. A failed load empties the table.
    bool LoadLanguage();
    // A copy of the text, "Undefined" when the table lacks the id. Any thread.
    std::string GetText(int id);
    // The id of a phone-core text; 0 when nothing is to be shown. Worker thread only.
    int GetCoreTextId(const char* text);

    KVPMLang(const KVPMLang&) = delete;
    KVPMLang& operator=(const KVPMLang&) = delete;

private:
    typedef std::unordered_map<int, std::string> Table;

    KVPMCore* core;
    Table texts;
    const std::string undefined_text;
    bool audio_error_seen;
    KVCriticalSection lock;  // guards texts
};

#endif
