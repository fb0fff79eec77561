// kvpiacc: the account wizard that an installer runs after installation. One export.
#ifndef KVPIACC_H
#define KVPIACC_H

#include <windows.h>

// Results of SPRunPostInstall.
#define KVPI_OK 0             // the account was saved, or the user skipped it
#define KVPI_NOT_SAVED 1      // the settings could not be opened or saved: nothing was written

// Shows the account dialog over the installer's window and writes what the user
// entered into the settings under install_folder. text and value are not used.
extern "C" int __stdcall SPRunPostInstall(HWND parent, const char* install_folder, const char* text,
                                          int value);
typedef int(__stdcall* kvpi_run_post_install_fn)(HWND, const char*, const char*, int);

#endif
