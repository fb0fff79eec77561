/*
 * Keeps one WAV file per key, a call line or the conference, and writes silence for the time the
 * recording ran. start() creates the file or resumes an existing recording, stop() pauses it so
 * that it can go on, and finish() ends it and forgets the key. Time is added to the file only when
 * a stretch ends.
 */
#include "kvph_recorder.h"

#include "kvph_wav.h"
#include "kvphcore.h"

#include <cstring>

namespace {

// The stand-in has no audio: silence stands for the voice, at most this much a
// stretch, so that a long test call still makes a small file.
const DWORD kMaxStretchMs = 10000;
const int kMaxTries = 1000;

bool ends_with_wav(const std::string& s) {
    return s.size() >= 4 && _stricmp(s.c_str() + s.size() - 4, ".wav") == 0;
}

// A name that stays a plain file in the folder.
std::string file_name_from(const std::string& proposed) {
    std::string name;
    for (char c : proposed) {
        const bool bad = static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"/\\|?*", c);
        name += bad ? '_' : c;
    }
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // unused_name() adds the extension again, so "a/b.wav" leaves here as "a_b" and becomes
    // "a_b.wav" on disk.
    if (ends_with_wav(name)) name.resize(name.size() - 4);
    return name;
}

bool file_exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool copy_out(const std::string& text, char* buffer, int size) {
    // Needs room for the ending zero: "call.wav" has 8 characters and fits from size 9 on.
    if (static_cast<int>(text.size()) >= size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

int KVPHRecorder::state(int key) const {
    auto it = recordings_.find(key);
    if (it == recordings_.end()) return KVPH_REC_NONE;
    return it->second.running ? KVPH_REC_RUNNING : KVPH_REC_STOPPED;
}

void KVPHRecorder::force_reply(const char* text) {
    forced_ = text != nullptr;
    forced_reply_ = text ? text : "";
}

int KVPHRecorder::start(int key, char* name, int size) {
    if (!name || size <= 0) return -1;
    // A forced reply is used once and starts no recording.
    if (forced_) {
        forced_ = false;
        const size_t n = forced_reply_.size() < static_cast<size_t>(size) ? forced_reply_.size() + 1
                                                                           : static_cast<size_t>(size);
        std::memcpy(name, forced_reply_.c_str(), n);
        return 0;
    }
    // A known key keeps its file and the proposed name is ignored; the caller gets the real one
    // back.
    if (recordings_.find(key) == recordings_.end() &&
        !create(key, std::string(name, strnlen(name, static_cast<size_t>(size)))))
        return -1;
    Recording& rec = recordings_[key];
    if (!copy_out(rec.name, name, size)) return -1;
    // Starting again while running keeps the first start time, so the stretch is counted in full.
    if (!rec.running) {
        rec.running = true;
        rec.since = GetTickCount();
    }
    return 0;
}

bool KVPHRecorder::create(int key, const std::string& proposed) {
    const std::string base = file_name_from(proposed);
    if (folder_.empty() || base.empty()) return false;
    const std::string name = unused_name(base);
    if (name.empty() || !kvph_wav_create(path_of(name))) return false;
    Recording rec;
    rec.name = name;
    rec.path = path_of(name);
    // Entered only once the file has been made, so a failure leaves the key unknown.
    recordings_[key] = rec;
    return true;
}

std::string KVPHRecorder::unused_name(const std::string& base) const {
    for (int n = 1; n <= kMaxTries; ++n) {
        // Gives "call.wav", then "call 2.wav" and so on up to "call 1000.wav".
        const std::string name = n == 1 ? base + ".wav" : base + " " + std::to_string(n) + ".wav";
        if (!name_taken(name) && !file_exists(path_of(name))) return name;
    }
    return "";
}

// Compares without regard to case, as Windows file names do.
bool KVPHRecorder::name_taken(const std::string& name) const {
    for (const auto& entry : recordings_)
        if (_stricmp(entry.second.name.c_str(), name.c_str()) == 0) return true;
    return false;
}

std::string KVPHRecorder::path_of(const std::string& name) const {
    const char last = folder_.empty() ? '\\' : folder_.back();
    return (last == '\\' || last == '/') ? folder_ + name : folder_ + "\\" + name;
}

void KVPHRecorder::pause(Recording& rec) {
    if (!rec.running) return;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
    // ms.
    DWORD ms = GetTickCount() - rec.since;
    kvph_wav_append_silence(rec.path, ms < kMaxStretchMs ? ms : kMaxStretchMs);
    rec.running = false;
}

int KVPHRecorder::stop(int key) {
    auto it = recordings_.find(key);
    if (it == recordings_.end()) return -1;
    pause(it->second);
    return 0;
}

void KVPHRecorder::finish(int key) {
    auto it = recordings_.find(key);
    if (it == recordings_.end()) return;
    pause(it->second);
    // From here state() gives KVPH_REC_NONE, and the next start() with this key makes a new file.
    recordings_.erase(it);
}

void KVPHRecorder::finish_all() {
    for (auto& entry : recordings_) pause(entry.second);
    recordings_.clear();
}
