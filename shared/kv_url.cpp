/*
 * Compares the start of an address with a fixed list of prefixes; NULL or a text matching none of
 * them is refused.
 */
#include "kv_url.h"

#include <string.h>

namespace {

const char* const OPENABLE[] = {"http://", "https://", "mailto:"};

}  // namespace

bool kv_url_openable(const char* url) {
    if (!url) return false;
    for (const char* prefix : OPENABLE)
        if (_strnicmp(url, prefix, strlen(prefix)) == 0) return true;
    return false;
}
