// kvpslib.dll: the exported functions over the proxy's core. Nothing is started
// while the library loads; the host's server creation starts the work.
#include <windows.h>

#include "kvpslib.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
