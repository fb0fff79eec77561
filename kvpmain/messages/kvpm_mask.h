// Copies of texts for trace and log lines with the secrets left out: the values of
// objects whose names the store keeps encrypted, and the password of a dial text.
// Only what is traced or logged is masked; texts that are sent or stored keep them.
#ifndef KVPM_MASK_H
#define KVPM_MASK_H

#include <string>

// The value names that the store is told to keep encrypted.
const int KVPM_SECRET_NAME_COUNT = 4;
extern const char* const KVPM_SECRET_NAMES[KVPM_SECRET_NAME_COUNT];

// True when the last name of the oid is one of them. An oid cannot tell an array
// item, whose value is never encrypted, so its value counts as a secret too.
bool kvpm_is_secret(const char* oid);
// The value of the object at oid as a trace line may show it: empty for a secret.
std::string kvpm_mask_value(const char* oid, const char* value);
// A dial text ("proto:login:pass@host/number" and its short forms) without the pass.
std::string kvpm_mask_dial(const std::string& dial);
// A message text, store XML or any other traced text: the value of every element
// that describes an encrypted object is left out, and in the plain text the password
// of each comma-separated dial text.
std::string kvpm_mask_text(const char* text);

#endif
