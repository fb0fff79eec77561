/*
 * Simulates phone calls on a fixed set of lines and posts a state event whenever a call's state
 * bits change. An outgoing call is opened, selected and then moved on by delayed actions that make
 * it ring and, if the settings ask for it, answer; an incoming call waits for answer(). Reject,
 * hangup and an end from the far side all go through end_line(), which also closes the recording
 * and leaves the conference. A serial number ties delayed actions to the call they were scheduled
 * for.
 */
#include "kvph_lines.h"

#include <cstring>

namespace {

const char* const kContext = "default";

// [login[:password]@]host[/number]: the far side is the host, the party the number.
KVPHCallTexts dial_texts(const std::string& dial) {
    std::string rest = dial;
    const size_t at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    KVPHCallTexts texts;
    // For "bob:pw@host/12" the far side is "host" and the party "12"; without a slash the host
    // serves as both.
    const size_t slash = rest.find('/');
    texts.remote_addr = rest.substr(0, slash);
    texts.remote = slash == std::string::npos ? texts.remote_addr : rest.substr(slash + 1);
    return texts;
}

bool is_dtmf_digit(char digit) {
    // strchr also finds the terminating zero, so '\0' has to be ruled out first.
    return digit != '\0' && std::strchr("0123456789*#ABCDabcd", digit) != nullptr;
}

}  // namespace

// Posts no events and leaves the recorder alone. next_serial_ runs on, so delayed actions from
// before the reset match no later call.
void KVPHLines::reset() {
    for (Line& l : lines_) l = Line();
    selected_ = -1;
    default_mode_ = 0;
    caller_name_.clear();
    caller_number_.clear();
}

void KVPHLines::set_callerid(const std::string& name, const std::string& number) {
    caller_name_ = name;
    caller_number_ = number;
}

bool KVPHLines::in_use(int line) const {
    return line >= 0 && line < kMaxLines && lines_[line].used;
}

bool KVPHLines::still(int line, unsigned serial) const {
    return in_use(line) && lines_[line].serial == serial;
}

int KVPHLines::free_line() const {
    for (int i = 0; i < kMaxLines; ++i)
        if (!lines_[i].used) return i;
    return -1;
}

int KVPHLines::open_line(bool incoming, int bits, const KVPHCallTexts& texts) {
    const int line = free_line();
    if (line < 0) return -1;
    Line& l = lines_[line];
    // Clears what the previous call left, since end_line() keeps its texts and audio mode.
    l = Line();
    l.used = true;
    l.serial = next_serial_++;
    l.incoming = incoming;
    l.bits = bits;
    l.audio_mode = default_mode_;
    l.texts = texts;
    l.texts.local = caller_number_;
    l.texts.local_context = kContext;
    return line;
}

void KVPHLines::report(int line) {
    const Line& l = lines_[line];
    // The selected bit is worked out here and not stored in l.bits, so moving the selection needs
    // only new reports.
    const int bits = l.used ? l.bits | (selected_ == line ? KVPH_CALL_STATE_SELECTED : 0)
                            : KVPH_CALL_STATE_FREE;
    host_.post(kvph_make_state_event(line, bits, l.texts));
}

void KVPHLines::change_bits(int line, int set, int clear) {
    // Clearing comes first, so a bit named in both masks ends up set.
    lines_[line].bits = (lines_[line].bits & ~clear) | set;
    report(line);
}

int KVPHLines::call(const std::string& dial) {
    if (dial.empty()) return -1;
    const int line = open_line(false, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_OUTGOING, dial_texts(dial));
    if (line < 0) return -1;
    select(line);  // the new call gets the audio; reports both lines
    ring_later(line);
    return line;
}

void KVPHLines::ring_later(int line) {
    const unsigned serial = lines_[line].serial;
    host_.later(settings_.proceed_ms, [this, line, serial] {
        const int waiting = KVPH_CALL_STATE_RINGING | KVPH_CALL_STATE_COMPLETE;
        // The call may have ended, or been answered through remote_answer() before the delay ran
        // out; ringing would then be a step back.
        if (!still(line, serial) || (lines_[line].bits & waiting)) return;
        change_bits(line, KVPH_CALL_STATE_RINGING, 0);
        if (settings_.remote_answer) answer_later(line);
    });
}

void KVPHLines::answer_later(int line) {
    const unsigned serial = lines_[line].serial;
    host_.later(settings_.ring_ms, [this, line, serial] {
        // remote_answer() refuses a call that is already complete, so an earlier answer is not
        // reported twice.
        if (still(line, serial)) remote_answer(line);
    });
}

int KVPHLines::remote_answer(int line) {
    if (!in_use(line) || lines_[line].incoming || (lines_[line].bits & KVPH_CALL_STATE_COMPLETE)) return -1;
    change_bits(line, KVPH_CALL_STATE_COMPLETE | KVPH_CALL_STATE_VOICE, KVPH_CALL_STATE_RINGING);
    return 0;
}

int KVPHLines::incoming(const std::string& number, const std::string& name, const std::string& address) {
    KVPHCallTexts texts;
    texts.remote = number;
    texts.remote_name = name;
    texts.remote_addr = address;
    const int line = open_line(true, KVPH_CALL_STATE_ACTIVE | KVPH_CALL_STATE_RINGING, texts);
    if (line >= 0) report(line);
    return line;
}

int KVPHLines::answer(int line) {
    if (!in_use(line)) return -1;
    const Line& l = lines_[line];
    if (!l.incoming || (l.bits & KVPH_CALL_STATE_COMPLETE)) return -1;
    change_bits(line, KVPH_CALL_STATE_COMPLETE | KVPH_CALL_STATE_VOICE, KVPH_CALL_STATE_RINGING);
    return 0;
}

int KVPHLines::reject(int line) {
    if (!in_use(line)) return -1;
    end_line(line, KVPH_TEXT_STATUS, "Call rejected");
    return 0;
}

int KVPHLines::hangup(int line) {
    if (!in_use(line)) return -1;
    end_line(line, KVPH_TEXT_STATUS, "Call ended");
    return 0;
}

void KVPHLines::hangup_all() {
    for (int i = 0; i < kMaxLines; ++i)
        if (lines_[i].used) hangup(i);
}

int KVPHLines::remote_end(int line, int kind, const std::string& reason) {
    if (!in_use(line)) return -1;
    end_line(line, kind, reason);
    return 0;
}

// The reason comes first, while the line is still known to the client.
void KVPHLines::end_line(int line, int kind, const std::string& reason) {
    host_.post(kvph_make_text_event(kind, line, reason));
    Line& l = lines_[line];
    recorder_.finish(line);
    leave_conference(l);
    // Otherwise the next call on this line would find itself already selected, and select() would
    // return without a report.
    if (selected_ == line) selected_ = -1;
    l.used = false;
    l.bits = 0;
    // used is already false, so this sends the free state along with the ended call's texts.
    report(line);
}

int KVPHLines::select(int line) {
    if (line != -1 && !in_use(line)) return -1;
    const int previous = selected_;
    if (previous == line) return 0;
    // Set before the reports, so the old line is shown without the selected bit and the new one
    // with it.
    selected_ = line;
    if (previous >= 0) report(previous);
    if (line >= 0) report(line);
    return 0;
}

int KVPHLines::send_dtmf(int line, char digit) {
    return in_use(line) && is_dtmf_digit(digit) ? 0 : -1;
}

int KVPHLines::quelch(int line, int mute) {
    if (!in_use(line)) return -1;
    lines_[line].muted = mute != 0;
    return 0;
}

int KVPHLines::add_to_conf(int line) {
    if (!in_use(line) || !(lines_[line].bits & KVPH_CALL_STATE_COMPLETE)) return -1;
    lines_[line].member = true;
    return 0;
}

int KVPHLines::remove_from_conf(int line) {
    if (!in_use(line) || !lines_[line].member) return -1;
    leave_conference(lines_[line]);
    return 0;
}

void KVPHLines::leave_conference(Line& l) {
    if (!l.member) return;
    l.member = false;
    // member is cleared first, so conf_exists() counts only those left; the last one to leave ends
    // the conference recording.
    if (!conf_exists()) recorder_.finish(KVPHRecorder::kConference);
}

int KVPHLines::is_conf_call(int line) const {
    return in_use(line) && lines_[line].member ? 1 : 0;
}

int KVPHLines::conf_exists() const {
    for (const Line& l : lines_)
        if (l.used && l.member) return 1;
    return 0;
}

int KVPHLines::audio_mode(int line) const {
    if (line == -1) return default_mode_;
    return in_use(line) ? lines_[line].audio_mode : -1;
}

int KVPHLines::set_audio_mode(int line, int mode) {
    // Modes are stored shifted: with amode_shift 1, setting 2 reads back as 3. Line -1 stands for
    // the default, which only lines opened later take over.
    mode += settings_.amode_shift;
    if (line == -1) {
        default_mode_ = mode;
        return 0;
    }
    if (!in_use(line)) return -1;
    lines_[line].audio_mode = mode;
    return 0;
}
