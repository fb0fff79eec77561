// A copy of the program folder that a test may change and remove: the deliverables
// run from it, with their data beside them, while the program folder stays as built.
#ifndef KVP_PROGRAM_COPY_H
#define KVP_PROGRAM_COPY_H

#include <windows.h>

#include "kvtest_support.h"

#include <string>

namespace kvtest {

inline bool copy_tree(const std::string& from, const std::string& to) {
    CreateDirectoryA(to.c_str(), NULL);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((from + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = copy_tree(from + "\\" + name, to + "\\" + name) && ok;
        else
            ok = copy_file(from + "\\" + name, to + "\\" + name) && ok;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return ok;
}

// The data folders of the program folder (settings, skins, languages, sounds).
inline bool copy_data_set(const std::string& to) {
    bool ok = true;
    for (const char* folder : {"settings", "skins", "languages", "sounds"})
        ok = copy_tree(program_dir() + "\\" + folder, to + "\\" + folder) && ok;
    return ok;
}

// The modules and the data folders of the program folder, but nothing that a run
// left there (logs, traces, records).
inline bool copy_program(const std::string& to) {
    const std::string prog = program_dir();
    CreateDirectoryA(to.c_str(), NULL);
    bool ok = true;
    for (const char* pattern : {"*.dll", "*.exe"}) {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((prog + "\\" + pattern).c_str(), &fd);
        if (h == INVALID_HANDLE_VALUE) return false;
        do ok = copy_file(prog + "\\" + fd.cFileName, to + "\\" + fd.cFileName) && ok;
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    return copy_data_set(to) && ok;
}

}  // namespace kvtest

#endif
