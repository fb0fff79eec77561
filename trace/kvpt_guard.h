// The guard of every boundary that must not let an exception out (an export, a worker
// step, a shut-down step): the exception ends the guarded step only and leaves a
// level-2 trace line.
#ifndef KVPT_GUARD_H
#define KVPT_GUARD_H

#include "kvptlib.h"

#include <exception>

// Runs step(); true when it ended normally. An exception gives false and the line
// "<what> : <its text>" for a standard exception, else `other` (NULL: `what`).
template <class Step>
bool kvpt_guard(KVTraceFuncEntry& fe, long line, const char* what, Step step, const char* other = NULL) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        fe.print(KVPT_LV_ERROR, line, "%s : %s", what, e.what());
    } catch (...) {
        fe.print(KVPT_LV_ERROR, line, "%s", other ? other : what);
    }
    return false;
}

#endif
