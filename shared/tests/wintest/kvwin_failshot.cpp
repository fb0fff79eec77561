// The failure-screenshot listener.
#include "kvwin_failshot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "kvwin_screen.h"

namespace kvwin {

namespace {

// Runs after each test and acts on failed ones, while the process is still alive to capture the
// screen.
class Listener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (!info.result() || !info.result()->Failed()) return;
        std::string path = save_screenshot(std::string(info.test_suite_name()) + "." + info.name());
        printf("screenshot of the failure: %s\n", path.empty() ? "(none)" : path.c_str());
    }
};

}  // namespace

std::string screenshot_dir() {
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof cwd, cwd);
    std::string dir = std::string(cwd) + "\\screenshots";
    // An existing folder makes this call fail, which is fine; a folder that can't be made shows up
    // later as a failed save.
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir;
}

std::string save_screenshot(const std::string& name) {
    std::string file;
    // Parameterised test names contain "/", which would act as a folder separator, so "A/B.c/0"
    // becomes "A_B.c_0".
    for (char c : name) file += (isalnum((unsigned char)c) || c == '.' || c == '_' || c == '-') ? c : '_';
    std::string path = screenshot_dir() + "\\" + file + ".png";
    return save_png(capture_screen(), path) ? path : std::string();
}

// The listener list takes ownership of the object and deletes it.
void screenshot_failures() { ::testing::UnitTest::GetInstance()->listeners().Append(new Listener); }

}  // namespace kvwin
