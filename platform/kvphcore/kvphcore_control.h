/* kvphcore's control surface for tests: scripts the far side of calls and
 * registrations, forces results and reads the journal of calls received.
 * The controller never binds these. The same commands arrive as text lines on
 * the pipe "\\.\pipe\kvphx-<process id>" (see kvphx_command). All stdcall. */
#ifndef KVPHCORE_CONTROL_H
#define KVPHCORE_CONTROL_H

#include "kvphcore.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KVPHX_PIPE_PREFIX "\\\\.\\pipe\\kvphx-"

/* Forced results, journal and settings back to their defaults. */
int KVPH_CALL kvphx_reset(void);
/* Settings: "ring_ms" (1000), "proceed_ms" (100), "reg_ms" (100), "reg_reply"
 * (18; 0 sends no automatic reply), "msg_count" (0), "remote_answer" (1),
 * "amode_shift" (0; added to every audio mode set, so the mode in force differs). */
int KVPH_CALL kvphx_set(const char* name, int value);

/* The far side. Each returns 0, or -1 when the core is not running or the line does not fit. */
int KVPH_CALL kvphx_incoming(const char* number, const char* name, const char* address); /* the line */
int KVPH_CALL kvphx_remote_answer(int line);
int KVPH_CALL kvphx_remote_busy(int line);
int KVPH_CALL kvphx_remote_reject(int line);
int KVPH_CALL kvphx_remote_hangup(int line);
int KVPH_CALL kvphx_reg_reply(int id, int reply, int msgcount, const char* address);
int KVPH_CALL kvphx_text(int kind, int line, const char* text);
int KVPH_CALL kvphx_levels(double input, double output);
int KVPH_CALL kvphx_enc_state(int line, const char* remote, const char* local);
int KVPH_CALL kvphx_enc_offer(const char* methods);
int KVPH_CALL kvphx_raw_event(int type); /* an event of this type with an empty payload */
/* The next recording start (call or conference) records nothing and hands back this
 * text as the file name, filling the whole buffer without an end when it is longer.
 * NULL takes it back. */
int KVPH_CALL kvphx_rec_reply(const char* name);

/* A kvph_ function returns this result without acting, the next `times` calls
 * (below 0: until changed; 0 ends the forcing). -1 for an unknown name. */
int KVPH_CALL kvphx_force(const char* function, int result, int times);

/* The journal of kvph_ calls, oldest first, as name(arg,...). Entries show
 * passwords only with reveal set; they are kept in memory only. */
int KVPH_CALL kvphx_journal_count(void);
int KVPH_CALL kvphx_journal_entry(int index, int reveal, char* buffer, int size); /* length, -1 */
int KVPH_CALL kvphx_journal_clear(void);

/* Runs one command line as the pipe does and writes the one-line reply ("ok ..."
 * or "err ..."); returns 0 for an "ok" reply, else -1. */
int KVPH_CALL kvphx_command(const char* line, char* reply, int size);

#ifdef __cplusplus
}
#endif

#endif
