// Small text routines of the account wizard.
#ifndef KVPI_TEXT_H
#define KVPI_TEXT_H

#include <string>

// The text without white space at both ends; double-byte characters are never split.
std::string kvpi_trim(const std::string& text);
// The installation folder as the wizard keeps it: trimmed, with a trailing "\" unless
// empty. NULL counts as empty.
std::string kvpi_root_folder(const char* install_folder);
// True only for an address that starts with "http://" or "https://" (case ignored).
bool kvpi_is_web_address(const std::string& url);
// Case-insensitive comparison of two texts.
bool kvpi_same_text(const std::string& a, const std::string& b);

#endif
