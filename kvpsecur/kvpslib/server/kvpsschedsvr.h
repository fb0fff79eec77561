// The proxy's clock and its scheduler thread, which runs timed callbacks in the
// order of their due times.
#ifndef KVPSSCHEDSVR_H
#define KVPSSCHEDSVR_H

#include <windows.h>

#include <atomic>
#include <list>
#include <memory>

#include "kvhandle.h"

// Seconds and microseconds (0 to 999999) since the library was loaded.
struct kvps_time {
    long sec;
    long usec;
};

typedef DWORD(WINAPI* kvps_tick_source)();

// The process-wide clock over the millisecond tick counter; the counter's wrap is harmless.
class kvps_clock {
public:
    static kvps_clock& instance();

    kvps_time now();
    // Tests give their own tick counter; nullptr brings the system's back. Time goes on
    // from the present reading.
    void set_tick_source(kvps_tick_source source);

    kvps_clock();
    kvps_clock(const kvps_clock&) = delete;
    kvps_clock& operator=(const kvps_clock&) = delete;

private:
    KVCriticalSection m_lock;
    kvps_tick_source m_source;
    DWORD m_last;
    kvps_time m_elapsed;
};

inline kvps_time kvps_now() { return kvps_clock::instance().now(); }
// Milliseconds from a to b, negative when b is earlier.
long kvps_time_diff(const kvps_time& a, const kvps_time& b);
// Milliseconds from t to now.
inline long kvps_elapsed(const kvps_time& t) { return kvps_time_diff(t, kvps_now()); }
// t moved on by ms milliseconds.
void kvps_time_add(kvps_time& t, long ms);

typedef int (*kvps_sched_callback)(void* context, int value);

struct kvps_sched_item {
    int id;  // -1 until first scheduled
    kvps_time due;
    int interval;
    int value;
    void* context;
    kvps_sched_callback callback;
};

class kvps_sched_server {
public:
    kvps_sched_server();
    ~kvps_sched_server();
    kvps_sched_server(const kvps_sched_server&) = delete;
    kvps_sched_server& operator=(const kvps_sched_server&) = delete;

    // A new item due interval ms from now; its id, or -1 when it was freed unrun.
    int add(int interval, void* context, kvps_sched_callback callback, int value);
    // Due delay ms from now; a delay of 0 or less frees the item unrun (-1). The item's id.
    int schedule(std::unique_ptr<kvps_sched_item> item, int delay);
    // Removes and frees the item; -1 when none has this id.
    int cancel(int id);
    // Runs every item that is due; the number run. A callback's result above 0 runs it
    // again one interval later.
    int run();

    // The thread; never from DllMain. 0 or -1.
    int start();
    // Ends the thread and frees the items that are left, unrun.
    void stop();

    size_t pending();

private:
    static DWORD WINAPI thread_main(void* self);
    void loop();
    DWORD wait_ms();
    std::unique_ptr<kvps_sched_item> take_due();
    void free_pending();

    KVCriticalSection m_loop_lock;
    KVHandle m_wake;
    std::atomic<bool> m_running;
    KVHandle m_thread;
    KVCriticalSection m_list_lock;
    std::list<std::unique_ptr<kvps_sched_item>> m_list;
    int m_next_id;
};

#endif
