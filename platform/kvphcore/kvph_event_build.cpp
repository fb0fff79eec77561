/*
 * Builds event records by value, ready to be queued by the pump. Each typed builder starts from
 * kvph_make_raw_event, which zeroes the record and sets its type, and then fills the union member
 * that belongs to that type. Since texts are copied into fixed arrays, a record holds no pointer
 * to the caller's strings and can outlive them.
 */
#include "kvph_event_build.h"

#include <cstring>

namespace {

// N comes from the array itself, so a plain pointer does not compile. With N = 8 a text of 10
// bytes gives 7 bytes and a NUL at index 7. The cut counts bytes, so it can split a multi-byte
// character.
template <size_t N>
void put_text(char (&field)[N], const std::string& text) {
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

kvph_event kvph_make_raw_event(int type) {
    kvph_event event;
    // Clears the whole union as well, so fields a builder does not set, and the bytes behind short
    // texts, reach the client as zero.
    std::memset(&event, 0, sizeof event);
    event.type = type;
    return event;
}

kvph_event kvph_make_text_event(int kind, int callno, const std::string& message) {
    kvph_event event = kvph_make_raw_event(KVPH_EVENT_TEXT);
    event.u.text.kind = kind;
    event.u.text.callno = callno;
    put_text(event.u.text.message, message);
    return event;
}

kvph_event kvph_make_levels_event(double input, double output) {
    kvph_event event = kvph_make_raw_event(KVPH_EVENT_LEVELS);
    event.u.levels.input = input;
    event.u.levels.output = output;
    return event;
}

kvph_event kvph_make_state_event(int callno, int state, const KVPHCallTexts& texts) {
    kvph_event event = kvph_make_raw_event(KVPH_EVENT_STATE);
    kvph_call_state& s = event.u.state;
    s.callno = callno;
    s.state = state;
    put_text(s.remote, texts.remote);
    put_text(s.remote_name, texts.remote_name);
    put_text(s.remote_addr, texts.remote_addr);
    put_text(s.local, texts.local);
    put_text(s.local_context, texts.local_context);
    return event;
}

kvph_event kvph_make_regreply_event(int id, int reply, int msgcount, const std::string& address) {
    kvph_event event = kvph_make_raw_event(KVPH_EVENT_REGREPLY);
    event.u.regreply.id = id;
    event.u.regreply.reply = reply;
    event.u.regreply.msgcount = msgcount;
    put_text(event.u.regreply.address, address);
    return event;
}

kvph_event kvph_make_encstate_event(int callno, const std::string& remote, const std::string& local) {
    kvph_event event = kvph_make_raw_event(KVPH_EVENT_ENCSTATE);
    event.u.encstate.callno = callno;
    put_text(event.u.encstate.remote, remote);
    put_text(event.u.encstate.local, local);
    return event;
}
