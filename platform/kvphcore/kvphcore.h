/* kvphcore: the phone core's flat function table, its event record and constants.
 *
 * Every function and the event callback use the stdcall convention (KVPH_CALL);
 * the library exports them under their plain names. Functions that report an
 * outcome return 0 for success and -1 for failure unless told otherwise. */
#ifndef KVPHCORE_H
#define KVPHCORE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KVPH_CALL __stdcall

/* Event types that the core reports. */
#define KVPH_EVENT_TEXT     1
#define KVPH_EVENT_LEVELS   2
#define KVPH_EVENT_STATE    3
#define KVPH_EVENT_REGREPLY 7
#define KVPH_EVENT_ENCSTATE 11

/* Kinds of text events. */
#define KVPH_TEXT_STATUS       1
#define KVPH_TEXT_NOTICE       2
#define KVPH_TEXT_ERROR        3
#define KVPH_TEXT_CALL_ERROR   4 /* a call failed or ended for a reason the user sees */
#define KVPH_TEXT_PEER         5 /* text sent by the peer */
#define KVPH_TEXT_WARNING      6
#define KVPH_TEXT_FAILURE      7 /* a request failed, for example by a time-out */
#define KVPH_TEXT_CALL_WARNING 8
#define KVPH_TEXT_DEBUG        9

/* Call state bits; 0 means the line is free again (the call is gone). */
#define KVPH_CALL_STATE_FREE     0x000
#define KVPH_CALL_STATE_ACTIVE   0x001
#define KVPH_CALL_STATE_OUTGOING 0x002
#define KVPH_CALL_STATE_RINGING  0x004
#define KVPH_CALL_STATE_COMPLETE 0x008
#define KVPH_CALL_STATE_SELECTED 0x010
#define KVPH_CALL_STATE_VOICE    0x100

/* Registration replies. */
#define KVPH_REG_TIMEOUT     6
#define KVPH_REG_ACK         18
#define KVPH_REG_REJECT      30
#define KVPH_REG_ACK_NOCOUNT 33

/* Media format bits (IAX2). */
#define KVPH_FORMAT_GSM     0x002
#define KVPH_FORMAT_ULAW    0x004
#define KVPH_FORMAT_ALAW    0x008
#define KVPH_FORMAT_G726    0x010
#define KVPH_FORMAT_ADPCM   0x020
#define KVPH_FORMAT_SLINEAR 0x040
#define KVPH_FORMAT_LPC10   0x080
#define KVPH_FORMAT_G729A   0x100
#define KVPH_FORMAT_SPEEX   0x200
#define KVPH_FORMAT_ILBC    0x400

/* Audio device capability bits. */
#define KVPH_DEVCAPS_INPUT   0x1
#define KVPH_DEVCAPS_OUTPUT  0x2
#define KVPH_DEVCAPS_RINGING 0x4

/* Encryption slots. */
#define KVPH_ENC_ALL      0
#define KVPH_ENC_INCOMING 1
#define KVPH_ENC_OUTGOING 2

/* Recording states of kvph_call_rec_state and kvph_conf_rec_state. */
#define KVPH_REC_NONE    0
#define KVPH_REC_STOPPED 1
#define KVPH_REC_RUNNING 2

#define KVPH_EVENT_SIZE   1300
#define KVPH_PAYLOAD_SIZE 1292
#define KVPH_TEXT_MAX     256

#pragma pack(push, 1)

typedef struct kvph_text {
    int kind;
    int callno;           /* below 0: the text concerns no call */
    char message[KVPH_PAYLOAD_SIZE - 8];
} kvph_text;

typedef struct kvph_levels {
    double input;
    double output;
} kvph_levels;

typedef struct kvph_call_state {
    int callno;
    int state;            /* KVPH_CALL_STATE_ bits */
    int reserved;
    char remote[KVPH_TEXT_MAX];
    char remote_name[KVPH_TEXT_MAX];
    char remote_addr[KVPH_TEXT_MAX];
    char local[KVPH_TEXT_MAX];
    char local_context[KVPH_TEXT_MAX];
} kvph_call_state;

typedef struct kvph_regreply {
    int id;
    int reply;            /* KVPH_REG_ */
    int msgcount;
    char address[KVPH_PAYLOAD_SIZE - 12];
} kvph_regreply;

typedef struct kvph_encstate {
    int callno;
    char remote[KVPH_TEXT_MAX];               /* the peer's encryption state */
    char local[KVPH_PAYLOAD_SIZE - 4 - KVPH_TEXT_MAX]; /* the own side's */
} kvph_encstate;

typedef struct kvph_event {
    int reserved;
    int type;             /* KVPH_EVENT_ */
    union {
        kvph_text text;
        kvph_levels levels;
        kvph_call_state state;
        kvph_regreply regreply;
        kvph_encstate encstate;
        char raw[KVPH_PAYLOAD_SIZE];
    } u;
} kvph_event;

typedef struct kvph_audio_device {
    const char* name;
    int capabilities;     /* KVPH_DEVCAPS_ bits */
    int devid;
} kvph_audio_device;

#pragma pack(pop)

#if defined(__cplusplus)
#define KVPH_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define KVPH_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#define KVPH_PAYLOAD_AT(member, at) \
    KVPH_STATIC_ASSERT(offsetof(kvph_event, u.member) == 8 + (at), "payload offset " #member)
KVPH_STATIC_ASSERT(sizeof(kvph_event) == KVPH_EVENT_SIZE, "event record size");
KVPH_STATIC_ASSERT(offsetof(kvph_event, type) == 4, "event type offset");
KVPH_STATIC_ASSERT(offsetof(kvph_event, u) == 8, "payload offset");
KVPH_STATIC_ASSERT(sizeof(kvph_call_state) == KVPH_PAYLOAD_SIZE, "call state size");
KVPH_STATIC_ASSERT(sizeof(kvph_audio_device) == 12, "device record size");
KVPH_PAYLOAD_AT(text.kind, 0);
KVPH_PAYLOAD_AT(text.callno, 4);
KVPH_PAYLOAD_AT(text.message, 8);
KVPH_PAYLOAD_AT(levels.input, 0);
KVPH_PAYLOAD_AT(levels.output, 8);
KVPH_PAYLOAD_AT(state.callno, 0);
KVPH_PAYLOAD_AT(state.state, 4);
KVPH_PAYLOAD_AT(state.reserved, 8);
KVPH_PAYLOAD_AT(state.remote, 12);
KVPH_PAYLOAD_AT(state.remote_name, 268);
KVPH_PAYLOAD_AT(state.remote_addr, 524);
KVPH_PAYLOAD_AT(state.local, 780);
KVPH_PAYLOAD_AT(state.local_context, 1036);
KVPH_PAYLOAD_AT(regreply.id, 0);
KVPH_PAYLOAD_AT(regreply.reply, 4);
KVPH_PAYLOAD_AT(regreply.msgcount, 8);
KVPH_PAYLOAD_AT(regreply.address, 12);
KVPH_PAYLOAD_AT(encstate.callno, 0);
KVPH_PAYLOAD_AT(encstate.remote, 4);
KVPH_PAYLOAD_AT(encstate.local, 260);
#undef KVPH_PAYLOAD_AT

/* Called on the core's own thread for each event, in order, until kvph_shutdown
 * returns. The record is valid during the call only; the result is not used. */
typedef int (KVPH_CALL *kvph_event_callback)(kvph_event* event);

/* Set-up and shut-down */
int KVPH_CALL kvph_initialize(kvph_event_callback callback, void* reserved, int frame_ms, int port);
int KVPH_CALL kvph_enc_initialize(void* reserved);
int KVPH_CALL kvph_start_processing_thread(void);
int KVPH_CALL kvph_change_port(int port);
int KVPH_CALL kvph_set_silence_threshold(double db);
int KVPH_CALL kvph_set_filters(int flags);
int KVPH_CALL kvph_set_rec_dir(const char* folder);
int KVPH_CALL kvph_dump_all_calls(void);
int KVPH_CALL kvph_shutdown(void);
int KVPH_CALL kvph_millisleep(int ms);

/* Registration: kvph_register returns the id that the replies carry (from 1), -1 if refused. */
int KVPH_CALL kvph_register(const char* login, const char* password, const char* host, int use_regsvr);
int KVPH_CALL kvph_unregister(int id);

/* Audio devices, levels (0.0 to 1.0), codecs, caller id. The device array stays
 * owned by the core until the next kvph_audio_devices_get or kvph_shutdown. */
int KVPH_CALL kvph_audio_devices_get(kvph_audio_device** devices, int* count,
                                     int* input, int* output, int* ring);
int KVPH_CALL kvph_audio_devices_set(int input, int output, int ring);
int KVPH_CALL kvph_input_level_set(double level);
int KVPH_CALL kvph_output_level_set(double level);
int KVPH_CALL kvph_set_formats(int preferred, int allowed);
int KVPH_CALL kvph_set_callerid(const char* name, const char* number);

/* Encryption: kvph_enc_get_methods writes a comma list into the buffer (slot 0:
 * every method offered); kvph_enc_get_mode returns the slot's mode, -1 for a bad slot. */
int KVPH_CALL kvph_enc_get_methods(int slot, char* buffer, int size);
int KVPH_CALL kvph_enc_set_methods(int slot, const char* names, int size);
int KVPH_CALL kvph_enc_set_mode(int slot, int mode);
int KVPH_CALL kvph_enc_get_mode(int slot);

/* Calls: kvph_call returns the new call's line (0 or more), -1 on failure.
 * kvph_selected_call returns the selected line or -1. */
int KVPH_CALL kvph_call(const char* dial);
int KVPH_CALL kvph_answer_call(int line);
int KVPH_CALL kvph_reject_call_number(int line);
int KVPH_CALL kvph_dump_one_call(int line);
int KVPH_CALL kvph_select_call(int line);
int KVPH_CALL kvph_selected_call(void);
int KVPH_CALL kvph_send_dtmf(int line, char digit);
int KVPH_CALL kvph_quelch(int line, int mute);

/* Conference: kvph_is_conf_call returns 1 for a member, else 0; kvph_conf_exists
 * returns 1 while the conference has a member. */
int KVPH_CALL kvph_add_to_conf(int line);
int KVPH_CALL kvph_remove_from_conf(int line);
int KVPH_CALL kvph_is_conf_call(int line);
int KVPH_CALL kvph_conf_exists(void);

/* Recordings: the states are KVPH_REC_; a start writes the file name (relative to
 * the folder of kvph_set_rec_dir) into the buffer. Starting an existing recording
 * continues it and returns its name, whatever the buffer held. */
int KVPH_CALL kvph_call_rec_state(int line);
int KVPH_CALL kvph_conf_rec_state(void);
int KVPH_CALL kvph_start_call_rec(int line, char* name, int size);
int KVPH_CALL kvph_start_conf_rec(char* name, int size);
int KVPH_CALL kvph_stop_call_rec(int line);
int KVPH_CALL kvph_stop_conf_rec(void);

/* Audio mode of a line, or with line -1 the mode for new calls; get returns the mode, -1 for a bad line. */
int KVPH_CALL kvph_get_audio_mode(int line);
int KVPH_CALL kvph_set_audio_mode(int line, int mode);

#ifdef __cplusplus
}
#endif

#endif
