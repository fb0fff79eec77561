#include "kvpm_thread.h"

#include "kvlock.h"
#include "kvpx_client.h"

#include <climits>

namespace {

const unsigned WAIT_STEP_MS = 25;
const unsigned STOP_WAIT_MS = 60000;
const unsigned TIMER_STOP_WAIT_MS = 30000;
const int IDLE = -1;

// A suspended thread could never see its stop request.
void resume_fully(HANDLE thread) {
    for (;;) {
        DWORD previous = ResumeThread(thread);
        if (previous == static_cast<DWORD>(-1) || previous <= 1) return;
    }
}

}  // namespace

KVPMThread::KVPMThread() : thread_id(0), stop_requested(false), stopping(false) {}

void KVPMThread::run() {}

KVPMThread::~KVPMThread() {
    if (thread.get()) {
        stop_requested = true;
        finish(STOP_WAIT_MS);
    }
}

bool KVPMThread::start() {
    KVLock guard(lock.get());
    if (thread.get()) return false;
    stop_requested = false;
    stopping = false;
    thread.reset(CreateThread(NULL, 0, threadProc, this, CREATE_SUSPENDED, &thread_id));
    if (thread.get()) SetThreadPriority(thread.get(), THREAD_PRIORITY_NORMAL);
    return thread.get() != NULL;
}

void KVPMThread::resume() {
    KVLock guard(lock.get());
    if (thread.get()) ResumeThread(thread.get());
}

int KVPMThread::waitStop(unsigned ms) {
    if (stopping) return -1;
    HANDLE handle;
    {
        KVLock guard(lock.get());
        if (stopping) return -1;
        stopping = true;
        handle = thread.get();
    }
    if (!handle) return WAIT_TIMEOUT;
    DWORD result = WAIT_TIMEOUT;
    while (result == WAIT_TIMEOUT && ms > 0) {
        resume_fully(handle);
        result = WaitForSingleObject(handle, WAIT_STEP_MS);
        ms = ms > WAIT_STEP_MS ? ms - WAIT_STEP_MS : 0;
        if (!thread.get()) break;
    }
    return static_cast<int>(result);
}

bool KVPMThread::stop() {
    {
        KVLock guard(lock.get());
        if (!thread.get() || stopping) return false;
        stop_requested = true;
    }
    // The lock is left before the wait: the thread may take it on its way out.
    finish(STOP_WAIT_MS);
    return true;
}

// The object is going away after this: a thread that outlives its wait is still
// awaited, never left running on freed memory.
void KVPMThread::finish(unsigned ms) {
    if (waitStop(ms) != 0 && thread.get()) {
        resume_fully(thread.get());
        WaitForSingleObject(thread.get(), INFINITE);
    }
    KVLock guard(lock.get());
    thread.reset();
}

DWORD WINAPI KVPMThread::threadProc(void* self) {
    try {
        static_cast<KVPMThread*>(self)->run();
    } catch (...) {
        // An escaping exception just ends the thread.
    }
    return 0;
}

KVPMTimer::KVPMTimer() : wake(CreateEventA(NULL, FALSE, FALSE, NULL)), interval(IDLE), enabled(true) {
    if (wake.get() && start()) resume();
}

KVPMTimer::~KVPMTimer() { shutdown(); }

void KVPMTimer::shutdown() {
    {
        KVLock guard(lock.get());
        enabled = false;
        interval = 1;
    }
    requestStop();
    if (wake.get()) SetEvent(wake.get());
    finish(TIMER_STOP_WAIT_MS);
}

// Fires only when a whole interval has passed; a wake-up means that the arming
// changed, and the wait starts over with the interval as it is now.
void KVPMTimer::run() {
    while (!stopRequested()) {
        int ms;
        {
            KVLock guard(lock.get());
            ms = interval;
        }
        const DWORD r = WaitForSingleObject(wake.get(), ms == IDLE ? INFINITE : static_cast<DWORD>(ms));
        // The work runs outside the timer's lock: it may take the store lock, which
        // is always taken before this one.
        if (r == WAIT_TIMEOUT && due()) on_timer();
    }
}

bool KVPMTimer::due() {
    KVLock guard(lock.get());
    return enabled && interval != IDLE;
}

bool KVPMTimer::arm(unsigned ms) {
    KVLock guard(lock.get());
    if (!enabled || interval != IDLE) return false;
    interval = ms > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    SetEvent(wake.get());
    return true;
}

bool KVPMTimer::cancel() {
    KVLock guard(lock.get());
    interval = IDLE;
    SetEvent(wake.get());
    return true;
}

KVPMSaveTimer::KVPMSaveTimer(const volatile bool* running) : running(running) {}

KVPMSaveTimer::~KVPMSaveTimer() { shutdown(); }

void KVPMSaveTimer::on_timer() {
    if (!running || !*running) {
        cancel();
        return;
    }
    KVPXLock store;
    // Idle before the save, under the store lock: a change made from now on is either
    // in this save or, once the lock is left, arms the next one.
    cancel();
    kvpx_save(NULL);
}
