// File names of the file requests: the names that are refused, and the free name
// that a file copied into an array's folder takes.
#ifndef KVPM_PROC_FNAME_H
#define KVPM_PROC_FNAME_H

#include <string>

// True for an empty name, a "\\.\" device path and a name whose last part is a DOS
// device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), with or
// without an extension: such a name opens a device, not a file.
bool kvpm_refused_file_name(const std::string& path);

// The title with the decimal n before its first "." (appended when it has none).
std::string kvpm_numbered_name(const std::string& title, int n);

// The title, else title1, title2, ...: the first name not present in the folder
// (which ends in a separator). Only a status query that fails with ENOENT means free;
// "" when no name up to title9999 is.
std::string kvpm_free_name(const std::string& folder, const std::string& title);

#endif
