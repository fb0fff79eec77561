// The core's own thread: delivers queued event records to the callback in order
// and runs timed actions (the far side's answers) between deliveries.
#ifndef KVPH_EVENT_PUMP_H
#define KVPH_EVENT_PUMP_H

#include "kvphcore.h"

#include <windows.h>

#include <deque>
#include <functional>
#include <vector>

class KVPHEventPump {
public:
    using Action = std::function<void()>;

    KVPHEventPump();
    ~KVPHEventPump();
    KVPHEventPump(const KVPHEventPump&) = delete;
    KVPHEventPump& operator=(const KVPHEventPump&) = delete;

    // Accepts events for this callback from now on; they wait until start().
    void open(kvph_event_callback callback);
    bool start();
    // Drops what is queued; when it returns no further event is delivered
    // (called from the callback itself, none after the current one).
    void close();

    void post(const kvph_event& event);
    void schedule(unsigned delay_ms, Action action);

private:
    struct Timer {
        DWORD due;
        unsigned long seq;
        Action action;
    };

    static DWORD WINAPI thread_proc(void* self);
    void run();
    bool deliver_one();
    bool run_due_timers();
    DWORD next_wait();
    void join_thread();

    CRITICAL_SECTION lock_;
    HANDLE wake_;
    HANDLE thread_ = nullptr;
    DWORD thread_id_ = 0;
    bool accepting_ = false;
    bool stop_ = false;
    kvph_event_callback callback_ = nullptr;
    std::deque<kvph_event> queue_;
    std::vector<Timer> timers_;
    unsigned long next_seq_ = 0;
};

#endif
