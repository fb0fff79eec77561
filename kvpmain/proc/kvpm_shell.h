// Addresses from the object tree that are handed to the shell. The shell starts
// whatever an address names, so only web pages and mail addresses may go.
#ifndef KVPM_SHELL_H
#define KVPM_SHELL_H

#include <string>

class KVPMShell {
public:
    // What actually opens an address; ctx is the opener's own object.
    typedef bool (*Opener)(void* ctx, const std::string& url);

    // True for an address that begins with "http://", "https://" or "mailto:" (case ignored).
    static bool allowed(const std::string& url);
    // Hands an allowed address to the opener; any other is traced and refused.
    // False when refused, without an opener, or when the opener fails.
    static bool open(const std::string& url, Opener opener, void* ctx);
};

#endif
