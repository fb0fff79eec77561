// The launcher's table of the phone controller's nine exports.
#ifndef KVPHONE_BIND_H
#define KVPHONE_BIND_H

#include "kvpm_client.h"

#include <windows.h>

extern KVPMApi kvpm_api;

// 0 when all nine names were found; -3 for a NULL module; -1 at the first missing name.
int bind_kvpm(HMODULE module);

#endif
