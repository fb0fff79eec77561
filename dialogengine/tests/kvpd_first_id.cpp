// Loads the engine into a fresh process, makes one dialog and exits with its id.
#include <windows.h>

#include "kvpdfwin.h"

int main() {
    HMODULE module = LoadLibraryA("kvpdfwin");
    if (!module) return -1;
    // The cast goes through void* because compilers warn about a direct cast between unlike
    // function pointer types.
    auto init = reinterpret_cast<int(__stdcall*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(module, "kvpd_init")));
    auto create = reinterpret_cast<int(__stdcall*)(int, int, const char*, const char*, const char*,
                                                   const char*, int*)>(
        reinterpret_cast<void*>(GetProcAddress(module, "kvpd_create")));
    auto exit = reinterpret_cast<int(__stdcall*)(void)>(
        reinterpret_cast<void*>(GetProcAddress(module, "kvpd_exit")));
    // The tests run left to right, so init is called only with all three functions found.
    if (!init || !create || !exit || init(50) != KVPD_OK) return -2;
    int id = 0;
    if (create(0, 0, NULL, NULL, "first", "m", &id) != KVPD_OK) id = -3;
    // A failed creation still ends the engine; -3 then becomes the exit code.
    exit();
    return id;
}
