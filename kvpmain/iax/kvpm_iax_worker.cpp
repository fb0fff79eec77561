// The binding's worker: drains the event queue and hands each record to the
// handler of its type, outside the queue lock so the core is never held up.
#include "kvpm_iaxc.h"

#include "kvpm_trace.h"
#include "kvpt_guard.h"

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const int NOT_RUNNING_SLEEP_MS = 1000;

}  // namespace

void KVPMIax::run() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::run", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "port=%d", port.load());
    kvpt_guard(fe, __LINE__, "Exception ends the IAX worker", [this] {
        if (port == -1)
            kvph_millisleep(NOT_RUNNING_SLEEP_MS);
        else
            register_all();
        while (!stopRequested()) {
            process_events();
            queue.wait();
        }
    });
    fe.exitln(__LINE__);
}

void KVPMIax::process_events() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::process_events", __LINE__);
    KVPMIaxRecords batch;
    queue.take_all(&batch);
    fe.print(KVPT_LV_HIGH, __LINE__, "count=%u", static_cast<unsigned>(batch.size()));
    // One failing record must not cost the ones behind it.
    for (uint32_t i = 0; i < batch.size(); ++i)
        kvpt_guard(fe, __LINE__, "Exception while handling an IAX event", [&] { dispatch_event(batch.at(i)); });
    fe.exitln(__LINE__);
}

void KVPMIax::dispatch_event(const KVPMIaxRecord& record) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::dispatch_event", __LINE__);
    const kvph_event& event = record.event;
    fe.print(KVPT_LV_LOW, __LINE__, "type=%d", event.type);
    switch (event.type) {
    case KVPH_EVENT_TEXT: iax_text_handler(&event.u.text, record.mark); break;
    case KVPH_EVENT_LEVELS: iax_levels_handler(&event.u.levels); break;
    case KVPH_EVENT_STATE: iax_state_handler(&event.u.state, record.mark); break;
    case KVPH_EVENT_REGREPLY: iax_regreply_handler(&event.u.regreply); break;
    case KVPH_EVENT_ENCSTATE: iax_encstate_handler(&event.u.encstate, record.mark); break;
    default: break;  // dropped
    }
    fe.exitln(__LINE__);
}
