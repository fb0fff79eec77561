// The one core of the process: its lock, its run from kvph_initialize to
// kvph_shutdown, and the parts that hold its state.
#ifndef KVPH_CORE_H
#define KVPH_CORE_H

#include "kvph_encryption.h"
#include "kvph_event_pump.h"
#include "kvph_host.h"
#include "kvph_lines.h"
#include "kvph_media.h"
#include "kvph_recorder.h"
#include "kvph_registry.h"
#include "kvph_settings.h"
#include "kvlock.h"

class KVPHCore : public KVPHHost {
public:
    KVPHCore();
    ~KVPHCore() override;

    int initialize(kvph_event_callback callback, int frame_ms, int port);
    int start_processing();
    int shutdown();
    int change_port(int port);
    int set_rec_dir(const char* folder);
    int call_rec_state(int line);
    int start_call_rec(int line, char* name, int size);
    int start_conf_rec(char* name, int size);

    // Runs f under the lock while the core runs; -1 when it does not.
    template <class F>
    int running(F f) {
        KVLock lock(&lock_);
        return running_ ? f() : -1;
    }
    // Runs f under the lock whether or not the core runs.
    template <class F>
    int locked(F f) {
        KVLock lock(&lock_);
        return f();
    }

    // Control surface: survives shut-down, cleared by reset_control.
    void reset_control();

    void post(const kvph_event& event) override;
    void later(int delay_ms, std::function<void()> action) override;

    KVPHSettings settings;
    KVPHRecorder recorder;
    KVPHLines lines;
    KVPHRegistry registry;
    KVPHMedia media;
    KVPHEncryption encryption;

private:
    void reset_state();

    CRITICAL_SECTION lock_;
    KVPHEventPump pump_;
    bool running_ = false;
    int port_ = 0;
    int frame_ms_ = 0;
};

// Never destroyed: at process exit the core's threads are gone already.
KVPHCore& kvph_core();

#endif
