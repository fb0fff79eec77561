// Worker thread base of the controller, and the auto-save timer's place.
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
    // Guards the fields below; derived classes guard their own state with it too.
    KVCriticalSection lock;

private:
    static DWORD WINAPI threadProc(void* self);
    void finish(unsigned ms);

    KVHandle thread;
    DWORD thread_id;
    volatile bool stop_requested;
    volatile bool stopping;
};

class KVPMCore;

// The auto-save timer: not armed until the tree saver exists.
class KVPMSaveTimer {
public:
    explicit KVPMSaveTimer(KVPMCore* core) : core(core) {}
    bool arm(unsigned ms) { return false; }

private:
    KVPMCore* core;
};

#endif
