// Exports never let an exception out: a failure inside becomes -1.
#ifndef KVPH_GUARD_H
#define KVPH_GUARD_H

#include "kvph_journal.h"

template <class Body>
int kvph_guard(Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return -1;
    }
}

// A kvph_ export: journal the call, return a forced result or run the body.
template <class Args, class Body>
int kvph_forward(const char* function, Args args, Body body) noexcept {
    return kvph_guard([&] {
        int forced = 0;
        if (kvph_journal().record(function, args(), &forced)) return forced;
        return body();
    });
}

#endif
