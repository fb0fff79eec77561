// Sounds and sound schemas: the map of the chosen schema's actions to sound files,
// WAV files played here, MP3 files handed to the main dialog's movie, the list of
// installed schemas, and the numbering of sound actions.
#ifndef KVPM_SOUND_H
#define KVPM_SOUND_H

#include "kvhandle.h"

#include <string>
#include <unordered_map>

class KVPMCore;
struct KVPMMessage;

// Action codes; each call event has a twin one higher while another call is active.
enum {
    KVPM_SND_DIALING = 1025,
    KVPM_SND_CALLING = 1027,
    KVPM_SND_RING_IN = 1029,
    KVPM_SND_RING_OUT = 1031,
    KVPM_SND_ANSWERED = 1035,
    KVPM_SND_VMAIL = 1037,
    KVPM_SND_VMAIL_OTHER = 1038,
    KVPM_SND_END_BUSY = 1039,
    KVPM_SND_END_REJECTED = 1041,
    KVPM_SND_END_UNAVAILABLE = 1043,
    KVPM_SND_END_TIMED_OUT = 1045,
    KVPM_SND_END_DISCONNECTED = 1047,
};

// The text after the last "." behind the last "\" or "/", blanks trimmed at both
// ends; empty when there is none.
std::string sound_file_ext(const std::string& path);

class KVPMSounds {
public:
    explicit KVPMSounds(KVPMCore* core);
    ~KVPMSounds();

    // True when a sound was started or handed to the main dialog.
    bool play(const std::string& action, int count, int flag);
    bool stop(const std::string& action);
    // Stops what the main dialog plays; a WAV file playing here goes on.
    bool stopAll();
    // Adds newly installed schema folders to the list of schemas.
    bool RefreshSchemas();
    // True when the chosen schema's map was loaded.
    bool LoadSchema();

    // 0 for a state without a sound.
    static int callSoundAction(int state, bool outgoing, bool other_call);
    // 0 for an end reason without a sound.
    static int endSoundAction(int text_id, bool other_call);
    static int repeatCount(int action);

    KVPMSounds(const KVPMSounds&) = delete;
    KVPMSounds& operator=(const KVPMSounds&) = delete;

private:
    typedef std::unordered_map<std::string, std::string> Map;

    std::string sound_path(const std::string& action);
    bool play_wav(const std::string& action, const std::string& path);
    // Sends the message to the main dialog; false while there is none to send to.
    bool play_mp3(const std::string& action, int count, int flag, const std::string& path);
    bool to_main_dialog(KVPMMessage* msg);

    KVPMCore* core;
    Map actions;
    std::string current_wav;
    KVCriticalSection lock;  // guards actions and current_wav
};

#endif
