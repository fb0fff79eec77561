/*
 * Turns an action into a sound file and plays it in one of two ways. The file's extension decides:
 * a WAV is played from here, while an MP3 becomes a message to the main dialog with its count and
 * volume. Stopping one sound follows the same split, trying the current WAV first and sending a
 * message for anything else. The action map and the name of the current WAV are shared state, and
 * the code here touches both under the object's lock.
 */
#include "kvpm_sound.h"

#include "kv_pathstr.h"
#include "kvlock.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_paths.h"
#include "kvpm_sound_play.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <string.h>

KVPT_MODULE(s_trace, "KVPMSOUND");

KVPMSounds::KVPMSounds(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::KVPMSounds", __LINE__);
    fe.exitln(__LINE__);
}

KVPMSounds::~KVPMSounds() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::~KVPMSounds", __LINE__);
    fe.exitln(__LINE__);
}

// A schema's action from the map; any other action names an object with a `file`.
std::string KVPMSounds::sound_path(const std::string& action) {
    // The schema name may stand anywhere in the action, not just at its start. An action of this
    // kind that is not in the map gives an empty path, and play then fails.
    if (action.find(KVPM_OID_SOUND_ACTIONS) != std::string::npos) {
        KVLock guard(lock.get());
        const Map::const_iterator it = actions.find(action);
        return it == actions.end() ? std::string() : it->second;
    }
    KVPXLock store;
    KVPXEventsOff quiet;
    return text_of(kvpx_get_path(NULL, (action + ".file").c_str()));
}

bool KVPMSounds::play(const std::string& action, int count, int flag) {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::play", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "action=%s ; count=%d ; flag=%d", action.c_str(), count, flag);
    const std::string path = sound_path(action);
    fe.print(KVPT_LV_LOW, __LINE__, "file=%s", path.c_str());
    if (path.empty()) return kvpt_ret(fe, __LINE__, false);
    const std::string ext = sound_file_ext(path);
    if (_stricmp(ext.c_str(), "wav") == 0) return kvpt_ret(fe, __LINE__, play_wav(action, path));
    if (_stricmp(ext.c_str(), "mp3") == 0)
        return kvpt_ret(fe, __LINE__, play_mp3(action, count, flag, path));
    return kvpt_ret(fe, __LINE__, false);
}

// One WAV sound at a time: a new one replaces the one playing. No looping.
bool KVPMSounds::play_wav(const std::string& action, const std::string& path) {
    KVLock guard(lock.get());
    if (!current_wav.empty()) kvpm_play_wav(NULL);
    // Set before the start and cleared when that fails, so stop does not claim a WAV that never
    // began.
    current_wav = action;
    if (kvpm_play_wav(path.c_str())) return true;
    current_wav.clear();
    return false;
}

bool KVPMSounds::play_mp3(const std::string& action, int count, int flag, const std::string& path) {
    if (!core || !core->iax) return false;
    KVPMMessage msg;
    msg.code = KVPM_MSG_SOUND_PLAY;
    msg.params.push_back(action);
    msg.params.push_back(int_to_str(count));
    // The volume is read now and sent along, so this message does not carry later changes.
    msg.params.push_back(int_to_str(core->iax->outputVolume()));
    msg.params.push_back(int_to_str(flag));
    msg.params.push_back(path);
    return to_main_dialog(&msg);
}

bool KVPMSounds::to_main_dialog(KVPMMessage* msg) {
    if (!core || !core->dialogs || !core->proc) return false;
    msg->type = KVPM_MT_DIALOG;
    msg->sender = static_cast<uint32_t>(core->dialogs->getDlgId(core->dialogs->getMainDlgOid()));
    core->proc->postMsg(msg);
    // True says that the message was handed to postMsg, not that it arrived.
    return true;
}

bool KVPMSounds::stop(const std::string& action) {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::stop", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "action=%s", action.c_str());
    {
        KVLock guard(lock.get());
        if (!current_wav.empty() && _stricmp(action.c_str(), current_wav.c_str()) == 0) {
            kvpm_play_wav(NULL);
            current_wav.clear();
            return kvpt_ret(fe, __LINE__, true);
        }
    }
    // The lock is already released here, so posting does not hold up a WAV. The message goes out
    // even for an action that is not known to be playing.
    KVPMMessage msg;
    msg.code = KVPM_MSG_SOUND_STOP;
    msg.params.push_back(action);
    return kvpt_ret(fe, __LINE__, to_main_dialog(&msg));
}

bool KVPMSounds::stopAll() {
    KVTraceFuncEntry fe(&s_trace, "KVPMSounds::stopAll", __LINE__);
    KVPMMessage msg;
    msg.code = KVPM_MSG_SOUND_STOP_ALL;
    return kvpt_ret(fe, __LINE__, to_main_dialog(&msg));
}
