// Recordings of calls and of the conference: one WAV file each in the folder
// given by kvph_set_rec_dir; a stopped recording can be continued.
#ifndef KVPH_RECORDER_H
#define KVPH_RECORDER_H

#include <windows.h>

#include <map>
#include <string>

class KVPHRecorder {
public:
    static const int kConference = -1;  // key of the conference; lines are 0 and up

    void set_folder(const std::string& folder) { folder_ = folder; }
    int state(int key) const;
    // The buffer holds the proposed name on entry and the file's name on success.
    int start(int key, char* name, int size);
    int stop(int key);
    // The call or conference is gone: the recording ends and is forgotten.
    void finish(int key);
    void finish_all();
    // The next start hands back this text as it stands; NULL takes it back.
    void force_reply(const char* text);

private:
    struct Recording {
        std::string name;
        std::string path;
        bool running = false;
        DWORD since = 0;
    };

    bool create(int key, const std::string& proposed);
    std::string unused_name(const std::string& base) const;
    bool name_taken(const std::string& name) const;
    std::string path_of(const std::string& name) const;
    static void pause(Recording& rec);

    std::string folder_;
    std::map<int, Recording> recordings_;
    bool forced_ = false;
    std::string forced_reply_;
};

#endif
