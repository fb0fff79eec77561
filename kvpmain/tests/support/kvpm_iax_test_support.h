// Reading the trace and the stand-in core's journal in the binding's tests.
#ifndef KVPM_IAX_TEST_SUPPORT_H
#define KVPM_IAX_TEST_SUPPORT_H

#include "kvphcore_control.h"
#include "kvtest_support.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kvpmiaxtest {

using Lines = std::vector<std::string>;

// The machines that run the tests have no sound device, and a real PlaySound there can
// hold the controller's thread for seconds: tests of calls play nothing.
inline BOOL WINAPI quiet_play(LPCSTR, HMODULE, DWORD) { return TRUE; }

using kvtest::ends_with;

// Polls until pred holds for the lines; false after timeout_ms.
inline bool wait_for(const std::function<Lines()>& read, const std::function<bool(const Lines&)>& pred,
                     unsigned timeout_ms = 3000) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred(read())) return true;
        if (GetTickCount() - start >= timeout_ms) return false;
        Sleep(10);
    }
}

// Waits until a line of the file contains the text.
inline bool wait_for_line(const std::string& path, const std::string& text, unsigned timeout_ms = 3000) {
    return wait_for([&] { return kvtest::read_lines(path); },
                    [&](const Lines& lines) { return !kvtest::grep(lines, text).empty(); }, timeout_ms);
}

// The stand-in's journal, secrets shown when reveal is 1.
inline Lines read_journal(int reveal) {
    Lines out;
    char buffer[4096];
    for (int i = 0; i < kvphx_journal_count(); ++i)
        if (kvphx_journal_entry(i, reveal, buffer, sizeof buffer) >= 0) out.push_back(buffer);
    return out;
}

// The stand-in's journal, secrets masked.
inline Lines journal() { return read_journal(0); }

}  // namespace kvpmiaxtest

#endif
