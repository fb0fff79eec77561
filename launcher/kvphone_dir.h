// The folder the phone runs from.
#ifndef KVPHONE_DIR_H
#define KVPHONE_DIR_H

// The folder part of the program path, or the current directory for a path that
// begins with "." or has no folder part; NULL (buffer untouched) without a path.
char* get_program_dir(char* buffer, int size, int keep_separator);
// The current directory, with or without a final "\"; the empty text on failure.
char* get_current_dir(char* buffer, int size, int keep_separator);

#endif
