// The wizard's reach into the object store: the module it loads, and small readers.
#ifndef KVPI_STORE_H
#define KVPI_STORE_H

#include <windows.h>

#include "kvpx_client.h"

#include <string>

// This library's own module.
HINSTANCE kvpi_module();
// The value of the key below the object; "" when it is missing.
std::string kvpi_value(KVPXObj* base, const char* key);
// True when the key exists below the object.
bool kvpi_has(KVPXObj* base, const char* key);

#endif
