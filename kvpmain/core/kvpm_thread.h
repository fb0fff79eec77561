// Worker thread base of the controller, its one-shot timer and the auto-save timer.
#ifndef KVPM_THREAD_H
#define KVPM_THREAD_H

#include "kvhandle.h"

#include <windows.h>

// A thread that is created suspended, resumed by its owner once the derived object
// is complete, and stopped by request.
class KVPMThread {
public:
    KVPMThread();
    virtual void run();
    virtual ~KVPMThread();

    // Creates the thread suspended; false when one exists or creation failed.
    bool start();
    // Lets a started thread run.
    void resume();
    // 0 ended; 258 still running after ms, or no thread; -1 a wait has begun before.
    int waitStop(unsigned ms);
    // Requests the stop and waits for the end; false without a thread or when a wait has begun.
    bool stop();

    KVPMThread(const KVPMThread&) = delete;
    KVPMThread& operator=(const KVPMThread&) = delete;

protected:
    bool stopRequested() const { return stop_requested; }
    void requestStop() { stop_requested = true; }
    // Waits up to ms for the end and forgets the thread. Never called under `lock`:
    // the thread may need it to get to its end.
    void finish(unsigned ms);
    // Guards the fields below; derived classes guard their own state with it too.
    KVCriticalSection lock;

private:
    static DWORD WINAPI threadProc(void* self);

    KVHandle thread;
    DWORD thread_id;
    volatile bool stop_requested;
    volatile bool stopping;
};

// A timer that runs on_timer once its armed interval has passed. An armed timer keeps
// its first interval; the work sets it idle again (cancel) when it is done.
class KVPMTimer : public KVPMThread {
public:
    KVPMTimer();
    void run() override;
    ~KVPMTimer() override;
    virtual void on_timer() = 0;

    // True when the timer was enabled and idle and is now armed.
    bool arm(unsigned ms);
    bool cancel();

protected:
    // Derived destructors call it first, so that no work runs on a half-destroyed object.
    void shutdown();

private:
    bool due();

    KVHandle wake;       // auto-reset: the arming changed, start the wait over
    int interval;        // ms; -1 idle
    bool enabled;
};

// Saves the whole tree once the armed interval has passed, while the core runs.
class KVPMSaveTimer : public KVPMTimer {
public:
    // `running` is the core's running flag.
    explicit KVPMSaveTimer(const volatile bool* running);
    ~KVPMSaveTimer() override;
    void on_timer() override;

private:
    const volatile bool* running;
};

// The delay of the auto-save after the change that armed it.
const unsigned KVPM_AUTO_SAVE_MS = 15000;

#endif
