// The control pipe "\\.\pipe\kvphx-<process id>": a test outside the process
// sends command lines and reads one reply line each. Started when the library
// loads; clients are served one after the other.
#include "kvhandle.h"
#include "kvph_command.h"
#include "kvphcore_control.h"

#include <windows.h>

#include <string>

namespace {

const DWORD kBufferSize = 4096;
const size_t kMaxLine = 4096;
// Not defined by older headers; older systems refuse it and get a plain pipe.
const DWORD kRejectRemoteClients = 0x00000008;

std::string pipe_name() {
    return KVPHX_PIPE_PREFIX + std::to_string(GetCurrentProcessId());
}

// The pipe's handle; NULL when it cannot be made.
HANDLE create_pipe(const std::string& name) {
    const DWORD mode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;
    HANDLE h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, mode | kRejectRemoteClients,
                                PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        h = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, mode, PIPE_UNLIMITED_INSTANCES,
                             kBufferSize, kBufferSize, 0, nullptr);
    return h == INVALID_HANDLE_VALUE ? NULL : h;
}

bool write_all(HANDLE pipe, const std::string& text) {
    DWORD done = 0;
    return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
           done == text.size();
}

// Reads until the client goes away; an overlong line is answered once and skipped.
void serve(HANDLE pipe) {
    std::string line;
    bool overlong = false;
    char buffer[kBufferSize];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            const char c = buffer[i];
            if (c != '\n') {
                if (c != '\r' && !overlong) line += c;
                if (line.size() > kMaxLine) overlong = true;
                continue;
            }
            if (!write_all(pipe, (overlong ? std::string("err line too long") : kvph_run_command(line)) + "\n")) return;
            line.clear();
            overlong = false;
        }
    }
}

DWORD WINAPI pipe_thread(void*) {
    try {
        const std::string name = pipe_name();
        for (;;) {
            KVHandle pipe(create_pipe(name));
            if (!pipe.get()) return 1;
            if (ConnectNamedPipe(pipe.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED)
                serve(pipe.get());
            FlushFileBuffers(pipe.get());
            DisconnectNamedPipe(pipe.get());
        }
    } catch (...) {
        return 1;
    }
}

// The pipe's thread runs until the process ends, so the library stays loaded.
void start_pipe() {
    HMODULE pinned = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&pipe_thread), &pinned))
        return;
    KVHandle thread(CreateThread(nullptr, 0, &pipe_thread, nullptr, 0, nullptr));
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(self);
        start_pipe();
    }
    return TRUE;
}
