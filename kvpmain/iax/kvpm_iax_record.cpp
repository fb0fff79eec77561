#include "kvpm_iax_record.h"

namespace {

// The core promises terminated texts; a record that breaks it must not lead a
// handler past the end of the field.
template <size_t N>
void end_inside(char (&field)[N]) {
    field[N - 1] = '\0';
}

void end_texts(kvph_event* event) {
    switch (event->type) {
    case KVPH_EVENT_TEXT:
        end_inside(event->u.text.message);
        break;
    case KVPH_EVENT_STATE:
        end_inside(event->u.state.remote);
        end_inside(event->u.state.remote_name);
        end_inside(event->u.state.remote_addr);
        end_inside(event->u.state.local);
        end_inside(event->u.state.local_context);
        break;
    case KVPH_EVENT_REGREPLY:
        end_inside(event->u.regreply.address);
        break;
    case KVPH_EVENT_ENCSTATE:
        end_inside(event->u.encstate.remote);
        end_inside(event->u.encstate.local);
        break;
    default:
        break;  // no text is read from other types
    }
}

}  // namespace

std::unique_ptr<KVPMIaxRecord> kvpm_copy_event(const kvph_event& event) {
    std::unique_ptr<KVPMIaxRecord> copy(new KVPMIaxRecord);
    copy->event = event;
    end_texts(&copy->event);
    return copy;
}

int kvpm_event_line(const kvph_event& event) {
    int line = -1;
    switch (event.type) {
    case KVPH_EVENT_TEXT: line = event.u.text.callno; break;
    case KVPH_EVENT_STATE: line = event.u.state.callno; break;
    case KVPH_EVENT_ENCSTATE: line = event.u.encstate.callno; break;
    default: break;  // levels and registrations concern no line
    }
    return line < 0 ? -1 : line;
}

void KVPMIaxRecords::push(std::unique_ptr<KVPMIaxRecord> record) {
    items.push_back(record.get());
    record.release();
}

uint32_t KVPMIaxRecords::clear() {
    const uint32_t count = items.size();
    for (KVPMIaxRecord* record : items) delete record;
    items.clear();
    return count;
}
