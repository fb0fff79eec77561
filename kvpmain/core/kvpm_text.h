// Small text routines of the controller: numbers, names, blanks, durations. They keep
// no state, do not trace and never fail; texts are single-byte.
#ifndef KVPM_TEXT_H
#define KVPM_TEXT_H

#include <string>

// The text, NULL as an empty one: what the store's getters give, as a string.
inline std::string text_of(const char* s) { return s ? s : ""; }

// In place: every character of `text` that occurs in `set` becomes `with`.
// NULL text or set: nothing changes. Returns text.
char* replace_chars(char* text, const char* set, char with);

// a, one blank when both are non-empty, b: display names from first and last name.
std::string join_words(const std::string& a, const std::string& b);

// A copy without the characters that format a phone number: blank ( ) + - " ' [ ]
// CR LF TAB and the non-breaking space (0xA0).
std::string strip_number(const std::string& text);

// A copy without blank, CR, LF, TAB or 0xA0.
std::string strip_blanks(const std::string& text);

// A copy from the first to the last character that is not a blank (only ' ' counts);
// an empty or all-blank text comes back unchanged.
std::string trim_blanks(const std::string& text);

// "%02d:%02d:%02d" of hours, minutes and seconds; hours may have more digits.
std::string format_hms(int seconds);

// In place through tolower of the current locale. NULL gives NULL.
char* lowercase_text(char* text);

#endif
