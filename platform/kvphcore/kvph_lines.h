// The core's call lines: outgoing and incoming calls with their state bits,
// the selection, conference membership, audio modes and the far side's part.
// Every method runs under the core's lock.
#ifndef KVPH_LINES_H
#define KVPH_LINES_H

#include "kvph_event_build.h"
#include "kvph_host.h"
#include "kvph_recorder.h"
#include "kvph_settings.h"

#include <string>

// Holds the fixed array of lines and hands out their indexes, 0 to 7, as call numbers. Methods
// that act on a line, such as answer() and hangup(), return -1 when it is not in use or the step
// does not fit its state. Delayed actions capture this object, so it has to outlive those it
// passed to the host.
class KVPHLines {
public:
    static const int kMaxLines = 8;

    KVPHLines(KVPHHost& host, const KVPHSettings& settings, KVPHRecorder& recorder)
        : host_(host), settings_(settings), recorder_(recorder) {}

    void reset();
    void set_callerid(const std::string& name, const std::string& number);

    int call(const std::string& dial);
    int answer(int line);
    int reject(int line);
    int hangup(int line);
    void hangup_all();
    int select(int line);
    int selected() const { return selected_; }
    int send_dtmf(int line, char digit);
    int quelch(int line, int mute);

    int add_to_conf(int line);
    int remove_from_conf(int line);
    int is_conf_call(int line) const;
    int conf_exists() const;

    int audio_mode(int line) const;
    int set_audio_mode(int line, int mode);

    // Also checks the range, so it comes before any indexing with a caller's number.
    bool in_use(int line) const;

    // The far side.
    int incoming(const std::string& number, const std::string& name, const std::string& address);
    int remote_answer(int line);
    int remote_end(int line, int kind, const std::string& reason);

private:
    struct Line {
        bool used = false;
        // Tells one call from the next on the same line; 0 in a cleared line, as numbering starts
        // at 1.
        unsigned serial = 0;
        bool incoming = false;
        // State flags without the selected one, which report() adds.
        int bits = 0;
        bool member = false;
        bool muted = false;
        int audio_mode = 0;
        KVPHCallTexts texts;
    };

    int free_line() const;
    int open_line(bool incoming, int bits, const KVPHCallTexts& texts);
    void report(int line);
    void change_bits(int line, int set, int clear);
    void end_line(int line, int kind, const std::string& reason);
    void leave_conference(Line& l);
    void ring_later(int line);
    void answer_later(int line);
    bool still(int line, unsigned serial) const;

    KVPHHost& host_;
    // A reference, so changed settings apply to the next step scheduled, not to delays already
    // running.
    const KVPHSettings& settings_;
    KVPHRecorder& recorder_;
    Line lines_[kMaxLines];
    unsigned next_serial_ = 1;
    // -1 when no line is selected.
    int selected_ = -1;
    int default_mode_ = 0;
    std::string caller_name_;
    std::string caller_number_;
};

#endif
