// Start-up of the phone: from the start of kvphone.exe to its main dialog on the
// screen, over a copy of the program folder with the default data set. The
// reference is a second start of the same program, which finds the running one and
// exits at once: the cost of starting a process under this system.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kvp_program_copy.h"
#include "kvtest_support.h"

namespace {

const char* const CAPTION = "ZevuDevod 2.0";
const int ROUNDS = 5;
const DWORD SHOW_LIMIT_MS = 30000;

double now_ms() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return 1000.0 * static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

HWND shown_main_dialog() {
    HWND w = FindWindowA("#32770", CAPTION);
    return w && IsWindowVisible(w) ? w : NULL;
}

bool start(const std::string& exe, const std::string& dir, PROCESS_INFORMATION* pi) {
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    std::string line = kvtest::quote(exe);
    return CreateProcessA(exe.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, dir.c_str(), &si, pi) != 0;
}

void close_handles(PROCESS_INFORMATION& pi) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

// One round: the time to the main dialog, and the time of a second start beside it.
bool round_trip(const std::string& dir, double* to_dialog, double* second_start) {
    const std::string exe = dir + "\\kvphone.exe";
    PROCESS_INFORMATION pi;
    const double t0 = now_ms();
    if (!start(exe, dir, &pi)) return false;
    HWND dialog = NULL;
    while (!(dialog = shown_main_dialog()) && now_ms() - t0 < SHOW_LIMIT_MS) {
        if (WaitForSingleObject(pi.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    *to_dialog = now_ms() - t0;
    bool ok = dialog != NULL;
    if (ok) {
        PROCESS_INFORMATION again;
        const double t1 = now_ms();
        ok = start(exe, dir, &again) && WaitForSingleObject(again.hProcess, SHOW_LIMIT_MS) == WAIT_OBJECT_0;
        *second_start = now_ms() - t1;
        if (again.hProcess) close_handles(again);
        PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, SHOW_LIMIT_MS) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        ok = false;
    }
    close_handles(pi);
    return ok;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    kvtest::TempDir dir;
    if (!kvtest::copy_program(dir.path())) {
        std::printf("could not copy the program folder\n");
        return 1;
    }
    std::vector<double> shown, reference;
    for (int i = 0; i < ROUNDS; ++i) {
        double a = 0, b = 0;
        if (!round_trip(dir.path(), &a, &b)) {
            std::printf("round %d: no main dialog within %lu ms\n", i + 1, SHOW_LIMIT_MS);
            return 1;
        }
        std::printf("round %d: main dialog shown after %.0f ms; a second start ends after %.0f ms\n", i + 1, a, b);
        shown.push_back(a);
        reference.push_back(b);
    }
    const double best = *std::min_element(shown.begin(), shown.end());
    std::printf("start-up to the main dialog: best %.0f ms, median %.0f ms (goal under 1000 ms)\n", best,
                median(shown));
    std::printf("ratio: start-up to the main dialog %.2f x a second start (%.0f ms)\n",
                median(shown) / median(reference), median(reference));
    return 0;
}
