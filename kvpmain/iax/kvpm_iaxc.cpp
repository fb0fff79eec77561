#include "kvpm_iaxc.h"

#include "kv_pathstr.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <stdexcept>
#include <string>

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const int FRAME_MS = 20;
const double SILENCE_THRESHOLD = -99.0;
const unsigned WORKER_STOP_WAIT_MS = 30000;
const char* const SECOND_INSTANCE = "Could not start second IAX instance";

// The one binding of the process; the core's callback finds it here.
std::atomic<KVPMIax*> s_instance(nullptr);

// An empty object `name` under the object at `oid`; NULL when it cannot be added.
KVPXObj* add_child(const char* oid, const char* name) {
    KVPXObj* child = kvpx_create(name, NULL);
    if (!child) return NULL;
    if (kvpx_add(NULL, oid, child) != 0) {
        kvpx_del(child, NULL);  // still ours while detached
        return NULL;
    }
    return child;
}

}  // namespace

KVPMIax::KVPMIax(KVPMCore* owner)
    : input_volume(100), output_volume(100), port(-1), owner(owner), worker_started(false) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::KVPMIax", __LINE__);
    KVPMIax* none = nullptr;
    if (!s_instance.compare_exchange_strong(none, this)) {
        fe.print(KVPT_LV_ERROR, __LINE__, "%s", SECOND_INSTANCE);
        fe.exitln(__LINE__);
        throw std::runtime_error(SECOND_INSTANCE);
    }
    fe.exitln(__LINE__);
}

KVPMIax::~KVPMIax() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::~KVPMIax", __LINE__);
    Stop();
    s_instance = nullptr;
    fe.exitln(__LINE__);
}

bool KVPMIax::Start() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::Start", __LINE__);
    read_port();
    fe.print(KVPT_LV_LOW, __LINE__, "port=%d", port.load());
    bool with_worker = true;
    if (kvph_initialize(&KVPMIax::on_core_event, NULL, FRAME_MS, port) != 0)
        port = -1;  // the worker runs all the same; a later change of options may move the core
    else
        with_worker = start_core();
    if (with_worker) start_worker();
    return kvpt_ret(fe, __LINE__, port != -1);
}

// The port object is made when missing, so that the settings show where it goes.
void KVPMIax::read_port() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::read_port", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXObj* obj = kvpx_get(NULL, "voip.options.port");
    if (!obj) {
        if (!kvpx_get(NULL, "voip.options")) add_child("voip", "options");
        obj = add_child("voip.options", "port");
    }
    port = obj ? str_to_int(text_of(kvpx_obj_val(obj, NULL))) : 0;
    fe.exitln(__LINE__);
}

// The steps after a successful kvph_initialize; false when the processing thread
// failed, which takes the core down again and leaves no worker.
bool KVPMIax::start_core() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::start_core", __LINE__);
    if (kvph_enc_initialize(NULL) != 0)
        KVPM_TRACE_LOG(fe, KVPT_LV_ERROR, KVLT_TAG_ERROR, "Could not initialize encryption library");
    reset_encryption();
    reset_audio();
    reset_voip_codecs();
    kvph_set_silence_threshold(SILENCE_THRESHOLD);
    kvph_set_filters(0);
    if (kvph_start_processing_thread() != 0) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not start processing thread");
        port = -1;
        kvph_shutdown();
        return kvpt_ret(fe, __LINE__, false);
    }
    unregister_all(true);
    update_caller_id();
    set_records_dir();
    return kvpt_ret(fe, __LINE__, true);
}

void KVPMIax::set_records_dir() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::set_records_dir", __LINE__);
    KVPXLock lock;
    KVPXEventsOff quiet;
    const std::string folder = text_of(kvpx_get_path(NULL, "env.recordsDir"));
    fe.print(KVPT_LV_LOW, __LINE__, "folder=%s", folder.c_str());
    if (!folder.empty()) {
        CreateDirectoryA(folder.c_str(), NULL);  // an existing folder is fine
        kvph_set_rec_dir(folder.c_str());
    }
    fe.exitln(__LINE__);
}

void KVPMIax::start_worker() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::start_worker", __LINE__);
    worker_started = start();
    if (worker_started)
        resume();
    else
        fe.print(KVPT_LV_ERROR, __LINE__, "Could not create the IAX worker thread");
    fe.exitln(__LINE__);
}

bool KVPMIax::Stop() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::Stop", __LINE__);
    kvph_dump_all_calls();
    queue.wake_for_stop();
    requestStop();
    const int waited = waitStop(WORKER_STOP_WAIT_MS);
    if (waited == WAIT_TIMEOUT && worker_started)
        fe.print(KVPT_LV_ERROR, __LINE__, "IAX worker did not stop in %u ms", WORKER_STOP_WAIT_MS);
    unregister_all(true);
    kvph_shutdown();
    port = -1;
    const uint32_t dropped = queue.clear();
    fe.print(KVPT_LV_LOW, __LINE__, "Freed %u queued events", static_cast<unsigned>(dropped));
    // The object goes away after Stop: a worker still running is awaited to its end.
    if (waited == WAIT_TIMEOUT) finish(0);
    return kvpt_ret(fe, __LINE__, true);
}

// Types 6 and 10 carry nothing the controller uses.
int KVPH_CALL KVPMIax::on_core_event(kvph_event* event) {
    if (!event || event->type == 6 || event->type == 10) return -1;
    KVPMIax* self = s_instance;
    if (!self) return -1;
    return self->queue.push(*event) ? 1 : -1;
}
