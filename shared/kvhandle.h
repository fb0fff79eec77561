// Owners of kernel objects: each closes its object on destruction.
#ifndef KVHANDLE_H
#define KVHANDLE_H

#include <windows.h>

// A kernel handle (event, semaphore, thread); NULL when there is none.
class KVHandle {
public:
    explicit KVHandle(HANDLE h = NULL) : h_(h) {}
    ~KVHandle() { reset(); }
    HANDLE get() const { return h_; }
    void reset(HANDLE h = NULL) {
        if (h_) CloseHandle(h_);
        h_ = h;
    }
    KVHandle(const KVHandle&) = delete;
    KVHandle& operator=(const KVHandle&) = delete;

private:
    HANDLE h_;
};

// A loaded module, unloaded on destruction.
class KVModule {
public:
    explicit KVModule(HMODULE h = NULL) : h_(h) {}
    ~KVModule() { reset(); }
    HMODULE get() const { return h_; }
    void reset(HMODULE h = NULL) {
        if (h_) FreeLibrary(h_);
        h_ = h;
    }
    KVModule(const KVModule&) = delete;
    KVModule& operator=(const KVModule&) = delete;

private:
    HMODULE h_;
};

// A critical section that lives as long as its owner; KVLock enters it.
class KVCriticalSection {
public:
    KVCriticalSection() { InitializeCriticalSection(&cs_); }
    ~KVCriticalSection() { DeleteCriticalSection(&cs_); }
    CRITICAL_SECTION* get() { return &cs_; }
    KVCriticalSection(const KVCriticalSection&) = delete;
    KVCriticalSection& operator=(const KVCriticalSection&) = delete;

private:
    CRITICAL_SECTION cs_;
};

#endif
