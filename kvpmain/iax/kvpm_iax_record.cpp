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

std::unique_ptr<kvph_event> kvpm_copy_event(const kvph_event& event) {
    std::unique_ptr<kvph_event> copy(new kvph_event(event));
    end_texts(copy.get());
    return copy;
}

void KVPMIaxRecords::push(std::unique_ptr<kvph_event> record) {
    items.push_back(record.get());
    record.release();
}

uint32_t KVPMIaxRecords::clear() {
    const uint32_t count = items.size();
    for (kvph_event* record : items) delete record;
    items.clear();
    return count;
}
