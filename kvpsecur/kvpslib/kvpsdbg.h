// The proxy's messages: formatted into one buffer and handed to the host's log
// callback; dropped while no callback is set.
#ifndef KVPSDBG_H
#define KVPSDBG_H

#include <windows.h>

#include <string>

#include "kvpslib.h"

// Longest message text; a longer one is cut.
const int kvps_log_buffer_size = 4096;

// The host's callback that receives the messages; NULL drops them.
void kvps_set_log_callback(kvps_log_callback cb);
kvps_log_callback kvps_get_log_callback();

void kvps_log(int level, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

// A failed consistency check: reported at trace level, the program goes on.
void kvps_assert_failed(const char* expression, const char* file, int line);

// The system's text for a Windows error code, without the line end.
std::string kvps_error_text(DWORD error);

#define KVPS_ASSERT(expr) \
    ((expr) ? (void)0 : kvps_assert_failed(#expr, __FILE__, __LINE__))

#endif
