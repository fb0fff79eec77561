// Test-only stand-in for kvpmlib: records each call of the launcher as one line in the
// file that KVPM_STANDIN_LOG names; kvpm_init returns KVPM_STANDIN_INIT (default 0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string env(const char* name) {
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // On success n is the length without the NUL; for a value that does not fit it is the size
    // needed. Unset, empty and too long values all give an empty text.
    return n && n < sizeof buf ? std::string(buf, n) : std::string();
}

void record(const std::string& line) {
    const std::string path = env("KVPM_STANDIN_LOG");
    if (path.empty()) return;
    // Opening in append mode and closing after each line keeps what was recorded even if the
    // process is terminated later, and lets several runs add to one log.
    if (FILE* f = fopen(path.c_str(), "a")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

std::string text(const char* s) { return s ? s : "(null)"; }

// The launcher's own variable starts at 0, so 77 in the exit line can only come from kvpm_init.
const int CLIENT = 77;

}  // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) record("load");
    if (reason == DLL_PROCESS_DETACH) record("unload");
    return TRUE;
}

extern "C" {

int __stdcall kvpm_init(int mode, int* client) {
    record("init mode=" + std::to_string(mode));
    const std::string result = env("KVPM_STANDIN_INIT");
    // The client number is set even when the forced result is a failure.
    if (client) *client = CLIENT;
    return result.empty() ? 0 : atoi(result.c_str());
}
int __stdcall kvpm_exit(int client) {
    record("exit client=" + std::to_string(client));
    // The launcher ignores this result, so its exit code stays 0.
    return -1;
}
int __stdcall kvpm_start(const char* root_dir, const char* config_file, const char* log_file) {
    record("start root=" + text(root_dir) + " config=" + text(config_file) + " log=" + text(log_file));
    return 0;
}
int __stdcall kvpm_stop(void) {
    record("stop");
    return 0;
}
// These five complete the nine names that binding looks for. The launcher calls none of them, and
// a line from one would break the tests' exact comparison.
int __stdcall kvpm_ver(int*, const char**) { record("ver"); return 0; }
int __stdcall kvpm_add_hook(int, void*, void**) { record("add_hook"); return 0; }
int __stdcall kvpm_release_hook(int, void*) { record("release_hook"); return 0; }
int __stdcall kvpm_send_msg(int, const char*) { record("send_msg"); return 0; }
int __stdcall kvpm_get_msg(int, unsigned, const char**) { record("get_msg"); return 2; }

}
