/*
 * Creates a suspended thread, lets it run, and ends it by raising a flag that run() must poll
 * through stopRequested(). stop() and the destructor share finish(), which waits for the thread's
 * end before it closes the handle, so a later start() can create a new one. The lock is not held
 * during the waits, so the thread itself can still take it.
 */
#include "kvpm_thread.h"

#include "kvlock.h"

namespace {

const unsigned WAIT_STEP_MS = 25;
const unsigned STOP_WAIT_MS = 60000;

// A suspended thread could never see its stop request.
void resume_fully(HANDLE thread) {
    for (;;) {
        DWORD previous = ResumeThread(thread);
        // ResumeThread returns the suspend count from before the call: at 2 the loop calls again,
        // at 1 or 0 the thread runs.
        if (previous == static_cast<DWORD>(-1) || previous <= 1) return;
    }
}

}  // namespace

KVPMThread::KVPMThread() : thread_id(0), stop_requested(false), stopping(false) {}

void KVPMThread::run() {}

KVPMThread::~KVPMThread() {
    if (thread.get()) {
        // A derived class whose run() uses its own members has to call stop() in its destructor,
        // because they are gone by now.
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
        // Time is counted in whole steps: 60 leaves 35, then 10, then 0, so there are up to three
        // waits of 25 ms.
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
