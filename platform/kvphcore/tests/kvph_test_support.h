// Drives kvphcore.dll as its clients do: loaded by name, exports looked up by
// name, events collected from the core's own thread.
#ifndef KVPH_TEST_SUPPORT_H
#define KVPH_TEST_SUPPORT_H

#include "kvphcore.h"
#include "kvphcore_control.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kvphtest {

HMODULE core_module();  // kvphcore.dll, loaded once by name
FARPROC lookup(const char* name);

template <class F>
F fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(lookup(name)));
}

// KVPH(kvph_call)("...") calls the export found by that name.
#define KVPH(name) (::kvphtest::fn<decltype(&name)>(#name))

// Events as the core delivered them, in order.
class EventLog {
public:
    static int KVPH_CALL on_event(kvph_event* event);
    static void clear();
    static std::vector<kvph_event> events();
    // Waits until pred holds for the events so far; false after timeout_ms.
    static bool wait_for(const std::function<bool(const std::vector<kvph_event>&)>& pred,
                         unsigned timeout_ms = 3000);
    static bool wait_count(size_t n, unsigned timeout_ms = 3000);
    static void set_delay(unsigned ms);  // the callback sleeps this long per event
};

std::vector<kvph_event> of_type(const std::vector<kvph_event>& events, int type);
std::vector<int> states_of_line(const std::vector<kvph_event>& events, int line);
// Waits for a state event of this line with these bits; false after the timeout.
bool wait_state(int line, int bits, unsigned timeout_ms = 3000);

// A running core with short timings, shut down after each test.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // An outgoing call that the far side has answered.
    int answered_call(const char* dial = "alice@host.example/100");
};

std::string command(const std::string& line);  // kvphx_command's reply

}  // namespace kvphtest

#endif
