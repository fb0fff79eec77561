/*
 * Takes the core from initialize through start_processing to shutdown and keeps calls,
 * registrations, recordings, media and encryption behind one lock. Work enters through running,
 * which answers -1 while running_ is false, or through locked, which does not ask. Events leave
 * through post to the pump, whose thread calls the client; delayed actions come back through later
 * and take the core lock again. Where both locks are needed, the core's is taken before the
 * pump's.
 */
#include "kvph_core.h"

namespace {

// Stands in for port 0, which valid_port accepts: initialize with port 0 stores 4569, while 65536
// is refused.
const int kDefaultPort = 4569;

bool valid_port(int port) { return port >= 0 && port <= 65535; }

}  // namespace

KVPHCore& kvph_core() {
    static KVPHCore* core = new KVPHCore;
    return *core;
}

// The header declares settings and recorder before lines and registry, so the references are to
// finished objects. The pump and the lock come later, so neither constructor may post or schedule.
KVPHCore::KVPHCore() : lines(*this, settings, recorder), registry(*this, settings) {
    InitializeCriticalSection(&lock_);
}

KVPHCore::~KVPHCore() {
    shutdown();
    DeleteCriticalSection(&lock_);
}

// The caller holds the lock. Settings, the encryption offer and a forced recorder reply are left
// alone, because they belong to the control surface.
void KVPHCore::reset_state() {
    recorder.finish_all();
    recorder.set_folder("");
    lines.reset();
    registry.reset();
    media.reset();
    encryption.reset_choice();
}

int KVPHCore::initialize(kvph_event_callback callback, int frame_ms, int port) {
    if (!callback || !valid_port(port)) return -1;
    KVLock lock(&lock_);
    if (running_) return -1;
    reset_state();
    pump_.open(callback);
    port_ = port ? port : kDefaultPort;
    frame_ms_ = frame_ms;
    running_ = true;
    return 0;
}

int KVPHCore::start_processing() {
    return running([this] { return pump_.start() ? 0 : -1; });
}

// The pump is closed outside the lock: its thread may be waiting for the lock
// in a timed action.
int KVPHCore::shutdown() {
    {
        KVLock lock(&lock_);
        if (!running_) return 0;
        running_ = false;
    }
    pump_.close();
    KVLock lock(&lock_);
    // The lock was free during the close, so a new initialize may have set running_ again; that
    // run's state must not be wiped.
    if (!running_) reset_state();
    return 0;
}

int KVPHCore::change_port(int port) {
    if (!valid_port(port)) return -1;
    return running([this, port] {
        port_ = port ? port : kDefaultPort;
        return 0;
    });
}

int KVPHCore::set_rec_dir(const char* folder) {
    if (!folder) return -1;
    const std::string text = folder;
    return running([this, &text] {
        recorder.set_folder(text);
        return 0;
    });
}

// Recordings belong to calls in use and to a conference that exists.
int KVPHCore::call_rec_state(int line) {
    return running([this, line] { return lines.in_use(line) ? recorder.state(line) : -1; });
}

int KVPHCore::start_call_rec(int line, char* name, int size) {
    return running([&] { return lines.in_use(line) ? recorder.start(line, name, size) : -1; });
}

int KVPHCore::start_conf_rec(char* name, int size) {
    return running([&] { return lines.conf_exists() ? recorder.start(KVPHRecorder::kConference, name, size) : -1; });
}

void KVPHCore::reset_control() {
    KVLock lock(&lock_);
    settings = KVPHSettings();
    encryption.set_offer(KVPHEncryption::kDefaultOffer);
    recorder.force_reply(nullptr);
}

void KVPHCore::post(const kvph_event& event) {
    pump_.post(event);
}

// The action runs on the pump's thread. running_ is tested again there because the core may have
// shut down after the pump took the timer out of its list.
void KVPHCore::later(int delay_ms, std::function<void()> action) {
    pump_.schedule(delay_ms < 0 ? 0 : static_cast<unsigned>(delay_ms), [this, action] {
        KVLock lock(&lock_);
        if (running_) action();
    });
}
