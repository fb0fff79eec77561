// The engine as the controller drives it: kvpdfwin.dll loaded by name, its 40
// names bound with GetProcAddress, and a hook that records every event.
#ifndef KVPD_DRIVER_H
#define KVPD_DRIVER_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvpdfwin.h"

struct KVPDDriver {
#define KVPD_DRIVER_SLOT(name, params, args) int(__stdcall* name) params;
    KVPD_TABLE(KVPD_DRIVER_SLOT)
#undef KVPD_DRIVER_SLOT
};

// The bound table; the library stays loaded for the whole test program.
const KVPDDriver& kvpd();
// The 40 names in table order.
const std::vector<std::string>& kvpd_names();
// Binds every name of the table into a fresh driver: the count bound.
int kvpd_bind_all(HMODULE module, KVPDDriver* out);

struct KVPDEvent {
    int hDlg;
    int ev;
    std::string text;
};

// The recording hook and what it heard.
int __stdcall kvpd_record(int hDlg, int ev, int pdata);
std::vector<KVPDEvent>& kvpd_events();
// The events of one dialog in arrival order.
std::vector<int> kvpd_events_of(int hDlg);
int kvpd_count_of(int hDlg, int ev);
// Whether `wanted` appears in `seen` in order (other events between allowed).
bool kvpd_in_order(const std::vector<int>& seen, const std::vector<int>& wanted);

// Runs the engine's loop for about ms milliseconds (a thread timer keeps
// messages coming when no dialog ticks).
void kvpd_pump(unsigned ms);
// Removes quit messages that destroyed main dialogs left behind.
void kvpd_drain_quit();

// The engine initialised with the 50 ms tick and the recording hook.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // A new dialog's id (titled uniquely); fails the test when it cannot be made.
    int create(int style, int parent = 0);
    // The window of a dialog made by create, found by its title.
    HWND window_of(int hDlg);
    // The state bits, -1 when the call fails.
    int state(int hDlg);

private:
    std::map<int, std::string> titles_;
};

#endif
