// The phone as a person uses it: kvphone.exe started from a copy of the program
// folder, its dialogs found on the screen, real clicks and keys at the places of
// the movies' elements, the far side played through the stand-in core's pipe, and
// what a movie shows read back through the movie control's probe.
#ifndef KVPM_SKIN_APP_H
#define KVPM_SKIN_APP_H

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kvp_program_copy.h"
#include "kvphcore_control.h"
#include "kvtest_support.h"
#include "kvwin_input.h"
#include "kvwin_movie.h"

namespace kvskin {

const char* const MAIN_CAPTION = "ZevuDevod 2.0";

inline bool wait_for(unsigned ms, const std::function<bool()>& pred) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start > ms) return false;
        Sleep(25);
    }
}

// The element boxes of one movie file, by id, in stage pixels.
class MovieLayout {
public:
    MovieLayout() {}
    explicit MovieLayout(const std::string& path) {
        std::ifstream in(path.c_str());
        std::string line;
        while (std::getline(in, line)) read_line(line);
    }
    bool has(const std::string& id) const { return boxes_.count(id) != 0; }
    RECT box(const std::string& id) const {
        auto it = boxes_.find(id);
        return it == boxes_.end() ? RECT{0, 0, 0, 0} : it->second;
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    static std::string attr(const std::string& line, const char* name) {
        const std::string key = std::string(" ") + name + "=";
        const size_t at = line.find(key);
        if (at == std::string::npos) return "";
        const size_t from = at + key.size();
        return line.substr(from, line.find_first_of(" \t", from) - from);
    }
    void read_line(const std::string& line) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword == "stage") {
            width_ = atoi(attr(line, "width").c_str());
            height_ = atoi(attr(line, "height").c_str());
            return;
        }
        const std::string id = attr(line, "id");
        if (id.empty() || boxes_.count(id)) return;
        const int x = atoi(attr(line, "x").c_str()), y = atoi(attr(line, "y").c_str());
        boxes_[id] = RECT{x, y, x + atoi(attr(line, "w").c_str()), y + atoi(attr(line, "h").c_str())};
    }
    std::map<std::string, RECT> boxes_;
    int width_ = 0;
    int height_ = 0;
};

// A dialog on the screen and the movie it shows.
class Dialog {
public:
    Dialog() {}
    Dialog(HWND wnd, const std::string& movie) : wnd_(wnd), layout_(movie) {}
    HWND wnd() const { return wnd_; }
    bool visible() const { return wnd_ && IsWindow(wnd_) && IsWindowVisible(wnd_); }
    bool has(const std::string& id) const { return layout_.has(id); }

    bool click(const std::string& id) const {
        if (!has(id) || !visible()) return false;
        const RECT b = layout_.box(id);
        return click_stage((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }
    // A row of a list, counted from 0 at the list's top (rows of `row_height` pixels).
    bool click_row(const std::string& list, int index, int row_height) const {
        if (!has(list) || !visible()) return false;
        const RECT b = layout_.box(list);
        return click_stage((b.left + b.right) / 2, b.top + row_height * index + row_height / 2);
    }
    // The screen point of a stage point.
    POINT stage_point(int x, int y) const {
        RECT client = {0, 0, 0, 0};
        GetClientRect(wnd_, &client);
        const int sw = layout_.width() ? layout_.width() : 1, sh = layout_.height() ? layout_.height() : 1;
        return kvwin::client_to_screen(wnd_, x * client.right / sw, y * client.bottom / sh);
    }
    POINT centre_of(const std::string& id) const {
        const RECT b = layout_.box(id);
        return stage_point((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    }
    bool click_stage(int x, int y) const {
        SetForegroundWindow(wnd_);
        const POINT p = stage_point(x, y);
        const bool done = kvwin::click(p.x, p.y);
        Sleep(120);
        return done;
    }
    bool type(const std::string& field, const std::string& text) const {
        return click(field) && kvwin::type_text(text);
    }
    std::string var(const std::string& name) const {
        std::string value;
        kvp_movie_var(wnd_, name.c_str(), &value, 2000);
        return value;
    }
    bool wait_var(const std::string& name, const std::string& value, unsigned ms = 5000) const {
        return wait_for(ms, [&] { return var(name) == value; });
    }

private:
    HWND wnd_ = NULL;
    MovieLayout layout_;
};

// kvphone.exe over its own copy of the program folder.
class PhoneApp {
public:
    PhoneApp() { copied_ = kvtest::copy_program(dir_.path()); }
    ~PhoneApp() {
        if (pi_.hProcess) {
            if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
        }
    }
    PhoneApp(const PhoneApp&) = delete;
    PhoneApp& operator=(const PhoneApp&) = delete;

    const std::string& root() const { return dir_.path(); }
    std::string file(const std::string& rel) const { return dir_.path() + "\\" + rel; }
    std::string skin_file(const std::string& name) const { return file("skins\\standard\\" + name); }

    bool start() {
        if (!copied_) return false;
        const std::string exe = file("kvphone.exe");
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        std::string line = kvtest::quote(exe);
        if (!CreateProcessA(exe.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, root().c_str(), &si, &pi_))
            return false;
        return wait_for(20000, [&] { return find(MAIN_CAPTION).visible(); });
    }
    // A shown top-level dialog of the phone with this caption, and its movie.
    Dialog find(const std::string& caption, const std::string& movie = "main.kvm") const {
        HWND w = FindWindowA("#32770", caption.c_str());
        DWORD pid = 0;
        if (w) GetWindowThreadProcessId(w, &pid);
        return w && pid == pi_.dwProcessId ? Dialog(w, skin_file(movie)) : Dialog();
    }
    Dialog main() const { return find(MAIN_CAPTION); }
    // The dialog once it is shown and has come to rest (a popup slides in first).
    Dialog wait_dialog(const std::string& caption, const std::string& movie, unsigned ms = 8000) const {
        Dialog d;
        RECT last = {0, 0, 0, 0};
        int still = 0;
        wait_for(ms, [&] {
            if (!(d = find(caption, movie)).visible()) return false;
            RECT now;
            GetWindowRect(d.wnd(), &now);
            still = EqualRect(&now, &last) ? still + 1 : 0;
            last = now;
            return still >= 4;
        });
        return d;
    }

    // One line of the stand-in core's control pipe; its reply ("ok ..." or "err ...").
    std::string core(const std::string& command) const {
        const std::string pipe = KVPHX_PIPE_PREFIX + std::to_string(pi_.dwProcessId);
        HANDLE h = INVALID_HANDLE_VALUE;
        wait_for(5000, [&] {
            h = CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
            return h != INVALID_HANDLE_VALUE;
        });
        if (h == INVALID_HANDLE_VALUE) return "err no pipe";
        const std::string line = command + "\n";
        DWORD done = 0;
        std::string text;
        if (WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &done, NULL)) {
            char c = 0;
            while (ReadFile(h, &c, 1, &done, NULL) && done == 1 && c != '\n')
                if (c != '\r') text += c;
        }
        CloseHandle(h);
        return text;
    }
    // Journal entries of the core that contain the text.
    bool journal_has(const std::string& text) const {
        const std::string count = core("journal");
        const int n = count.compare(0, 3, "ok ") == 0 ? atoi(count.c_str() + 3) : 0;
        for (int i = 0; i < n; ++i)
            if (core("journal " + std::to_string(i)).find(text) != std::string::npos) return true;
        return false;
    }

    // Waits for the process to end; its exit code, or -1 when it did not end.
    int wait_exit(unsigned ms = 20000) {
        if (!pi_.hProcess || WaitForSingleObject(pi_.hProcess, ms) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<int>(code);
    }

private:
    kvtest::TempDir dir_;
    bool copied_ = false;
    PROCESS_INFORMATION pi_ = {};
};

}  // namespace kvskin

#endif
