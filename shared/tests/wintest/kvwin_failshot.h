// A screenshot of the screen, saved into the test's output folder, for every
// failed test of a window test program.
#ifndef KVWIN_FAILSHOT_H
#define KVWIN_FAILSHOT_H

#include <string>

namespace kvwin {

// The folder for screenshots ("screenshots" below the working folder), made when missing.
std::string screenshot_dir();
// Saves the screen as <screenshot_dir>\<name>.png; the path, or "" on failure.
std::string save_screenshot(const std::string& name);
// Installs the listener that saves "<suite>.<test>.png" when a test fails.
void screenshot_failures();

}  // namespace kvwin

// In one source of a test program: every failed test leaves a screenshot.
#define KVWIN_SCREENSHOT_FAILURES() \
    static const bool kvwin_failshot_installed = (kvwin::screenshot_failures(), true)

#endif
