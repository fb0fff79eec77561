// The call model: current calls, history and recordings as objects of the tree,
// the phone core's call operations and the messages that tell clients what changed.
// Every operation runs under the store lock with store events off.
#ifndef KVPM_CALL_H
#define KVPM_CALL_H

#include "kvpm_iax_record.h"

#include <cstdint>
#include <ctime>
#include <map>
#include <string>

class KVPMCore;
struct KVPXObj;
struct kvph_call_state;

// u-times of calls and records are seconds since this moment.
#define KVPM_TIME_BASE 1149000000

enum {
    KVPM_CALLSTATE_DIALING = 1,
    KVPM_CALLSTATE_OUTGOING = 2,
    KVPM_CALLSTATE_RINGING = 3,
    KVPM_CALLSTATE_ANSWERED = 4,
    KVPM_CALLSTATE_ACTIVE = 5,
    KVPM_CALLSTATE_CONFERENCE = 6,
    KVPM_CALLSTATE_HOLD = 7,
    KVPM_CALLSTATE_REJECTED = 8,
    KVPM_CALLSTATE_ENDED = 9,
    KVPM_CALLSTATE_GONE = 10,
    KVPM_CALLSTATE_HISTORY = 11,
};

// The clock of the call times: time() unless replaced; NULL puts time() back.
// Returns the one before.
typedef time_t (*kvpm_call_clock_fn)();
kvpm_call_clock_fn kvpm_set_call_clock(kvpm_call_clock_fn fn);

// The parts of a dial text.
// Kinds of recording: one call, or the conference (any other value).
enum { KVPM_VREC_CALL = 0, KVPM_VREC_CONF = 1 };

struct KVPMDialParts {
    std::string proto, login, pass, host, number;
};

class KVPMCalls {
public:
    explicit KVPMCalls(KVPMCore* core);
    ~KVPMCalls();
    // Removes the current calls and the conference from the tree before it is saved.
    void cleanup();

    // Request 128 and the voice-mail call. text_id gets 0 or the failure's text.
    bool makeCall(const std::string& reason, const std::string& oid, const std::string& number,
                  const std::string& account, std::string* oid_out, int* text_id);
    bool rejectCall(const std::string& oid);
    bool answerCall(const std::string& oid);
    bool hangupCall(const std::string& oid);
    bool holdCall(const std::string& oid);
    bool activateCall(const std::string& oid);
    bool sendDTMF(const std::string& oid, const std::string& digits);
    bool setCallAudio(const std::string& oid, int mode);
    bool setLocalAudio(int mode);
    bool setConfState(const std::string& oid, int state);
    bool makeVRec(int kind, const std::string& oid, const std::string& name);
    bool endVRec(int kind, const std::string& oid);
    // Events of the phone core come with their mark from the binding's queue: an event
    // concerns the listed call of its line only when it was queued for that call (a
    // mark without a number always does).
    // The phone core's encryption state of the call on that line (own side, peer).
    void setCallEncState(int line, const std::string& local, const std::string& remote,
                         const KVPMEventMark& mark = KVPMEventMark());
    // A call-state event of the phone core; "unknown" texts are cleared in place.
    bool processCallState(kvph_call_state& event, const KVPMEventMark& mark);

    // Services for the phone core's text events.
    // The oid of the current call on that phone core line, "" when none.
    std::string oid_by_line(int line, const KVPMEventMark& mark = KVPMEventMark());
    // The line of the first call in state 5, -1 when none.
    static int active_line();
    void set_sound_by_oid(const std::string& oid, int action);

    // Shared routines: the caller holds the store lock with events off.
    static KVPXObj* find_call_by_line(int line);
    static KVPXObj* find_active_call();
    static int line_of(KVPXObj* call);
    static KVPXObj* new_call();
    static void set_user_info(KVPXObj* call);
    static bool in_conference(KVPXObj* call);
    static bool is_established(int state);
    // The line of the call at oid; otherwise the object goes, 2177 {oid, "10"} is
    // sent and -1 comes back.
    int live_line(const std::string& oid);
    bool set_state(KVPXObj* call, int state, bool store);
    bool announce(KVPXObj* obj, int kind);
    bool announce_gone(const std::string& oid);
    // The object at oid goes, and clients hear that it has gone.
    void drop_call(const std::string& oid);
    void set_sound(KVPXObj* call, int action);
    void state_sound(KVPXObj* call, int event, bool other_active);
    void stop_sound(KVPXObj* call);
    static void start_call_times(KVPXObj* call);
    static void bill_call_times(KVPXObj* call);
    static void stop_call_times(KVPXObj* call);

    // Call control and the conference.
    bool activate_call(KVPXObj* call, bool activate);
    bool set_call_audio(KVPXObj* call, int line, int mode);
    bool set_enc_state(KVPXObj* call, const std::string& local, const std::string& remote);
    bool set_conf_state(KVPXObj* call, int state, bool send);
    void activate_conf();

    // Recordings.
    bool start_vrec(int kind, KVPXObj* call, int line, const std::string& name);
    bool stop_vrec(int kind, KVPXObj* call, int line);
    KVPXObj* open_record(int kind, KVPXObj* call, const std::string& file,
                         const std::string& display, const std::string& number);
    KVPXObj* close_record(int kind, KVPXObj* call);
    void check_record();
    static KVPXObj* running_record(int kind, KVPXObj* call);
    static void record_time_start(int kind, KVPXObj* call, bool is_new);
    static void record_time_pause(KVPXObj* rec);
    static void pause_record(int kind, KVPXObj* call);
    static void record_name(int kind, KVPXObj* call, std::string* file, std::string* display,
                            std::string* number);

    // Placing calls. When listed is given, dial_call puts into it the number of the
    // last event queued before the phone core got the call.
    int dial_call(KVPXObj* call, KVPMEventMark* listed = NULL);
    // listed: the ring's mark for an incoming call; for a placed one the number alone,
    // and the call owns the first call of its line that starts after that event.
    bool add_active(KVPXObj* call, const std::string& reason, const KVPMEventMark& listed);
    static bool parse_number(const std::string& text, KVPMDialParts* parts);
    static std::string make_dial_string(const KVPMDialParts& parts);

    KVPMCalls(const KVPMCalls&) = delete;
    KVPMCalls& operator=(const KVPMCalls&) = delete;

private:
    // Which call of a line an event was queued for, against the line's listed call.
    enum EventOwner { EVENT_OF_CALL, EVENT_OF_EARLIER_CALL, EVENT_OF_LATER_CALL };
    // What the call model knows of a listed call's place among its line's calls: it
    // owns the line's call that starts with event `start`, or, while that is 0, the
    // first one that starts after event `after`.
    struct KVPMListing {
        std::string oid;
        uint32_t after;
        uint32_t start;
    };
    EventOwner event_owner(KVPXObj* call, const KVPMEventMark& mark);
    // The number of the last event the binding has queued; 0 without a binding.
    uint32_t queued_events() const;
    // A state event that shows another line selected in the core steps the active call back.
    void follow_selection(const kvph_call_state& event);
    static void make_conference();
    // The operations of a call-state event.
    void ringing_outgoing(const kvph_call_state& event);
    void ringing_incoming(const kvph_call_state& event, const KVPMEventMark& mark);
    void established(const kvph_call_state& event);
    void disconnected(const kvph_call_state& event);
    // The end of a listed call: filed into the history, announced and deleted.
    void end_call(KVPXObj* call);
    void outgoing(const kvph_call_state& event);
    // A copy of the ended call into its history list; rec is the call's recording.
    void file_history(KVPXObj* call, int state, KVPXObj* rec);
    static KVPXObj* find_account_by_addr(const std::string& addr);
    // Automatic recording when the settings' key (recin, recout, recconf) says so.
    static bool auto_record(const char* key);
    bool post(unsigned code, const std::string& a, const std::string& b, const std::string& c,
              int count, const std::string& d = "");
    // name NULL: stop, else start.
    bool vrec_request(int kind, const std::string& oid, const std::string* name);
    KVPXObj* create_record(int kind, KVPXObj* call, const std::string& file,
                           const std::string& display, const std::string& number);
    static void record_clock(int* u, std::string* stamp);
    static bool make_from_text(const std::string& text, const std::string& account, KVPXObj** out);
    static KVPXObj* call_from_object(KVPXObj* obj);
    static KVPXObj* find_contact_by_number(const std::string& number);
    static KVPXObj* find_contact_by_name(const std::string& name);
    static bool compare_numbers(const std::string& a, const std::string& b);
    static bool prepare_to_dial(KVPXObj* call);
    // The account's oid, login, password, server and protocol become the call's.
    static void copy_account(KVPXObj* call, KVPXObj* account);
    // The server, login, password and protocol of a dial text become the call's account.
    static void set_account_from(KVPXObj* call, const KVPMDialParts& parts);
    static int make_dial_command(KVPXObj* call, std::string* dial);
    static int failure_text(KVPXObj* call, int line);

    KVPMCore* core;
    // By line; used under the store lock like everything else here.
    std::map<int, KVPMListing> listings;
};

#endif
