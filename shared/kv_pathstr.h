// Path and number routines shared by the store, the controller and the launcher.
#ifndef KV_PATHSTR_H
#define KV_PATHSTR_H

#include <string>

// Cuts `path` in place behind its last "\", "/" or ":". A slash goes too unless
// `keep` is non-zero; a ":" always stays. False (text unchanged) when there is none.
bool cut_file_name(char* path, int keep);

// Folder part of `path` as cut_file_name gives it; a path without separator comes back whole.
std::string get_file_dir(const std::string& path, int keep);

// atoi of the text: leading blanks skipped, digits up to the first other character.
int str_to_int(const std::string& text);

// Decimal text of the number.
std::string int_to_str(int value);

#endif
