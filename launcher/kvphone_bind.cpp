/*
 * Holds the launcher's one function table and fills it from the controller module.
 */
#include "kvphone_bind.h"

KVPMApi kvpm_api;

int bind_kvpm(HMODULE module) { return kvpm_bind_api(module, &kvpm_api); }
