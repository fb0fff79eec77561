/*
 * Runs the core library for the tests and records what it reports. The core's thread calls
 * on_event, which copies each event into one process-wide log under a lock and then signals; the
 * test thread takes snapshots of that log and waits on the signal until a condition holds.
 * CoreTest resets and starts the core before each test and shuts it down afterwards, so the shared
 * log begins empty each time.
 */
#include "kvph_test_support.h"

#include "kvlock.h"

namespace kvphtest {

namespace {

struct Collected {
    CRITICAL_SECTION lock;
    HANDLE changed;
    std::vector<kvph_event> events;
    unsigned delay_ms = 0;
    Collected() {
        InitializeCriticalSection(&lock);
        // Auto-reset: a signal set while nobody waits is kept for the next wait, and one wait uses
        // it up. That suits a single waiting thread.
        changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
};

Collected& collected() {
    // Allocated once and never freed, so the log outlives static destruction and a late callback
    // still finds it.
    static Collected* c = new Collected;
    return *c;
}

}  // namespace

// Loaded on first use and kept for the life of the process. A failed load is remembered as null
// and not tried again.
HMODULE core_module() {
    static HMODULE module = LoadLibraryA("kvphcore.dll");
    return module;
}

FARPROC lookup(const char* name) {
    FARPROC p = core_module() ? GetProcAddress(core_module(), name) : nullptr;
    if (!p) ADD_FAILURE() << "export not found: " << name;
    return p;
}

int KVPH_CALL EventLog::on_event(kvph_event* event) {
    Collected& c = collected();
    // The delay is copied under the lock and slept after it is released, so a slow callback holds
    // up the core's thread but not a test reading the log.
    unsigned delay;
    {
        KVLock lock(&c.lock);
        c.events.push_back(*event);
        delay = c.delay_ms;
    }
    SetEvent(c.changed);
    if (delay) Sleep(delay);
    return 1;
}

void EventLog::clear() {
    KVLock lock(&collected().lock);
    collected().events.clear();
}

// Returns a copy, so callers can walk it while the core keeps adding events.
std::vector<kvph_event> EventLog::events() {
    KVLock lock(&collected().lock);
    return collected().events;
}

void EventLog::set_delay(unsigned ms) {
    KVLock lock(&collected().lock);
    collected().delay_ms = ms;
}

bool EventLog::wait_for(const std::function<bool(const std::vector<kvph_event>&)>& pred, unsigned timeout_ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (pred(events())) return true;
        // Unsigned subtraction keeps the elapsed time right even when the tick counter wraps past
        // zero.
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeout_ms) return false;
        // An event arriving after the check above leaves the signal set, so this returns at once.
        // Several events may share one signal, which is harmless because the predicate looks at
        // the whole log again.
        WaitForSingleObject(collected().changed, timeout_ms - spent);
    }
}

bool EventLog::wait_count(size_t n, unsigned timeout_ms) {
    return wait_for([n](const std::vector<kvph_event>& e) { return e.size() >= n; }, timeout_ms);
}

std::vector<kvph_event> of_type(const std::vector<kvph_event>& events, int type) {
    std::vector<kvph_event> out;
    for (const kvph_event& e : events)
        if (e.type == type) out.push_back(e);
    return out;
}

std::vector<int> states_of_line(const std::vector<kvph_event>& events, int line) {
    std::vector<int> out;
    for (const kvph_event& e : of_type(events, KVPH_EVENT_STATE))
        if (e.u.state.callno == line) out.push_back(e.u.state.state);
    return out;
}

bool wait_state(int line, int bits, unsigned timeout_ms) {
    return EventLog::wait_for([=](const std::vector<kvph_event>& events) {
        for (int s : states_of_line(events, line))
            if (s == bits) return true;
        return false;
    }, timeout_ms);
}

void CoreTest::SetUp() {
    ASSERT_NE(nullptr, core_module());
    KVPH(kvphx_reset)();
    KVPH(kvphx_set)("ring_ms", 50);
    KVPH(kvphx_set)("proceed_ms", 10);
    KVPH(kvphx_set)("reg_ms", 10);
    EventLog::set_delay(0);
    // The log is emptied before the core gets its callback, so no event of the new run can be
    // lost.
    EventLog::clear();
    ASSERT_EQ(0, KVPH(kvph_initialize)(&EventLog::on_event, nullptr, 20, 0));
    ASSERT_EQ(0, KVPH(kvph_start_processing_thread)());
}

void CoreTest::TearDown() {
    KVPH(kvph_shutdown)();
}

int CoreTest::answered_call(const char* dial) {
    const int line = KVPH(kvph_call)(dial);
    EXPECT_GE(line, 0);
    const int answered = KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_OUTGOING | KVPH_CALL_STATE_COMPLETE |
                         KVPH_CALL_STATE_SELECTED | KVPH_CALL_STATE_VOICE;
    // Waits for the full set of bits, so on success the call is connected and selected. A timeout
    // only marks the failure, and the line is returned anyway.
    EXPECT_TRUE(wait_state(line, answered));
    return line;
}

std::string command(const std::string& line) {
    char reply[4096] = "";
    KVPH(kvphx_command)(line.c_str(), reply, sizeof reply);
    return reply;
}

}  // namespace kvphtest
