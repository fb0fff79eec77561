/*
 * Counts each hook call before throwing; the count never resets, so callers compare differences.
 */
#include "kvpx_hook_dll.h"

#include <stdexcept>

namespace {
int s_calls = 0;
}

int __stdcall throwing_hook(int, KVPXObj*, int, void*) {
    ++s_calls;
    throw std::runtime_error("hook failed");
}

int throwing_hook_calls() { return s_calls; }
