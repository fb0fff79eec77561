// kvpm_start runs the dialog engine's loop on the calling thread until the main
// dialog is gone. Tests that start the controller over a data set and are not about
// the dialogs either let that loop end at once or run the controller without the
// engine, as it runs when the skin names none.
#ifndef KVPM_ENGINE_SUPPORT_H
#define KVPM_ENGINE_SUPPORT_H

#include <windows.h>

#include <string>

#include "kvtest_support.h"

namespace kvpmtest {

// For its scope: a quit message waits in the thread's queue and ends the first loop
// that meets it; one that no loop took is dropped at the end.
class EngineLoopEnds {
public:
    EngineLoopEnds() { PostQuitMessage(0); }
    ~EngineLoopEnds() {
        MSG msg;
        while (PeekMessageA(&msg, NULL, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    EngineLoopEnds(const EngineLoopEnds&) = delete;
    EngineLoopEnds& operator=(const EngineLoopEnds&) = delete;
};

// Empties the engine.lib of the skin in a copied data set: the controller then runs
// without dialogs, so that requests and settings changes are served at once.
inline bool without_engine(const std::string& root) {
    const std::string skin = root + "\\skins\\standard\\skin.xml";
    const std::string named = "<lib>kvpdfwin.dll</lib>";
    std::string text = kvtest::read_file(skin);
    const size_t at = text.find(named);
    if (at == std::string::npos) return false;
    text.replace(at, named.size(), "<lib />");
    return kvtest::write_file(skin, text);
}

}  // namespace kvpmtest

#endif
