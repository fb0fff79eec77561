// Dial texts: the parts of a number text, and the dial string for the phone core.
#include "kvpm_call.h"

#include "kvpm_text.h"

namespace {

// Splits a dial text into its parts and joins parts into the string for the phone core.
// parse_number reads from the right, so the phases run from the number back to the protocol, and
// each separator moves on to the next part: "iax:joe:pw@srv/55" gives 55, srv, pw, joe and iax in
// that order.
enum Phase { NUMBER, HOST, PASS, LOGIN, PROTO };

// The phase after ch, or the same phase when ch belongs to the current part.
Phase next_phase(Phase phase, char ch) {
    switch (phase) {
    case NUMBER: return ch == '/' ? HOST : NUMBER;
    case HOST: return ch == '@' ? PASS : ch == '/' ? PROTO : HOST;
    case PASS: return ch == ':' ? LOGIN : ch == '/' ? PROTO : PASS;
    case LOGIN: return ch == ':' || ch == '/' ? PROTO : LOGIN;
    default: return PROTO;
    }
}

std::string* part_of(KVPMDialParts* parts, Phase phase) {
    switch (phase) {
    case NUMBER: return &parts->number;
    case HOST: return &parts->host;
    case PASS: return &parts->pass;
    case LOGIN: return &parts->login;
    default: return &parts->proto;
    }
}

}  // namespace

bool KVPMCalls::parse_number(const std::string& text, KVPMDialParts* parts) {
    *parts = KVPMDialParts();
    if (text.empty()) return false;
    Phase phase = NUMBER;
    for (std::string::size_type i = text.size(); i-- > 0;) {
        const char ch = text[i];
        const Phase next = next_phase(phase, ch);
        if (next != phase) {
            // The separator itself is dropped and belongs to no part.
            phase = next;
            continue;
        }
        if (phase == PROTO && (ch == ':' || ch == '/')) continue;
        part_of(parts, phase)->insert(0, 1, ch);
    }
    if (parts->host.empty()) {
        if (parts->number.empty()) return false;
        // A lone text with a dot, such as "pbx.local", is a host without a number.
        if (parts->number.find('.') != std::string::npos) {
            parts->host = strip_blanks(parts->number);
            parts->number.clear();
        }
    }
    if (parts->proto.empty()) parts->proto = "iax";
    // "joe@srv/55" has no ':', so "joe" was collected as the password and moves to the login.
    if (parts->login.empty() && !parts->pass.empty()) parts->login.swap(parts->pass);
    return true;
}

std::string KVPMCalls::make_dial_string(const KVPMDialParts& parts) {
    std::string dial;
    // A password without a login is left out, and the protocol is not part of the string.
    if (!parts.login.empty()) {
        dial = parts.login;
        if (!parts.pass.empty()) dial += ":" + parts.pass;
        dial += "@";
    }
    dial += parts.host;
    if (!parts.number.empty()) {
        if (!dial.empty()) dial += "/";
        dial += strip_number(parts.number);
    }
    return dial;
}
