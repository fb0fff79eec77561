// Trace copies of message texts without secrets.
#ifndef KVPM_MASK_H
#define KVPM_MASK_H

#include <string>

// The text with the values of encrypted elements ("pass", "host", "ip", "url") and
// the password part of dial texts ("login:password@host") left out.
std::string mask_secrets(const char* text);

#endif
