// The phone core's texts: traced by kind, errors logged, and the ones a user must
// see turned into notifications for the call or the main dialog.
#include "kvpm_iaxc.h"

#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_lang.h"
#include "kvpm_proc.h"
#include "kvpm_sound.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"

#include <cstring>
#include <string>

KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

const int NOTIFY_SEVERITY = 2;
// A row with this level would get no trace line in iax_text_handler; the error log is decided by
// the logged flag alone.
const int NO_LEVEL = 0;

// One routing rule: how a text of the given kind is traced, what stands before it in the trace,
// and whether it also goes to the log.
struct TextKind {
    int kind;
    int level;
    const char* prefix;
    bool logged;
};

// A kind without a row is neither traced nor logged. Whether a user sees the text is decided apart
// from this table, by is_shown.
const TextKind TEXT_KINDS[] = {
    {KVPH_TEXT_STATUS, KVPT_LV_INFO, "IAX_STATUS : ", false},
    {KVPH_TEXT_NOTICE, KVPT_LV_INFO, "IAX_NOTICE : ", false},
    {KVPH_TEXT_ERROR, KVPT_LV_ERROR, "", true},
    {KVPH_TEXT_CALL_ERROR, KVPT_LV_ERROR, "", true},
    {KVPH_TEXT_FAILURE, KVPT_LV_ERROR, "", true},
    {KVPH_TEXT_PEER, KVPT_LV_INFO, "IAX_TXT : ", false},
    {KVPH_TEXT_WARNING, KVPT_LV_WARN, "", false},
    {KVPH_TEXT_CALL_WARNING, KVPT_LV_WARN, "", false},
    {KVPH_TEXT_DEBUG, KVPT_LV_NORMAL, "", false},
};

// The result points into the static table, so it stays valid and is not to be freed. NULL means an
// unlisted kind, which the caller has to test for.
const TextKind* kind_of(int kind) {
    for (const TextKind& k : TEXT_KINDS)
        if (k.kind == kind) return &k;
    return NULL;
}

// Narrower than the logged flag: KVPH_TEXT_ERROR is logged as an error but raises no notification.
bool is_shown(int kind) { return kind == KVPH_TEXT_CALL_ERROR || kind == KVPH_TEXT_FAILURE; }

// A log line is one line: the core's CR and LF become blanks.
std::string one_line(std::string text) {
    // The parameter is a copy of its own, so the edit in place leaves the caller's message with
    // its line breaks.
    replace_chars(&text[0], "\r\n", ' ');
    return text;
}

}  // namespace

// Trace, log and notification are three separate decisions on the same text. The mark is passed on
// to notify_call, which needs it to tell which call held the line when the event was queued.
void KVPMIax::iax_text_handler(const kvph_text* text, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::iax_text_handler", __LINE__);
    if (!text) {
        fe.exitln(__LINE__);
        return;
    }
    // The length is bounded by the field, so a message that fills it without a closing NUL is not
    // read past its end.
    const std::string message(text->message, strnlen(text->message, sizeof text->message));
    const TextKind* kind = kind_of(text->kind);
    if (kind && kind->level != NO_LEVEL)
        fe.print(kind->level, __LINE__, "%sCallNo = %d ; Msg = %s ", kind->prefix, text->callno,
                 message.c_str());
    if (kind && kind->logged)
        __kvpt_module.print(KVLT_TAG_ERROR, "CallNo = %d ; Msg = %s ", text->callno,
                            one_line(message).c_str());
    // The notification carries a text id and not the core's own words, so without the language
    // object nothing can be raised.
    if (is_shown(text->kind) && owner && owner->lang) {
        const int text_id = owner->lang->GetCoreTextId(message.c_str());
        fe.print(KVPT_LV_LOW, __LINE__, "text_id=%d", text_id);
        // An id of 0 means that there is no text to show and ends the matter here. Otherwise the
        // line decides: callno 0 or above goes to that call, while a negative one such as -1
        // belongs to no call and goes to the main dialog.
        if (text_id && text->callno >= 0)
            notify_call(text->callno, text_id, mark);
        else if (text_id)
            notify_main(text_id);
    }
    fe.exitln(__LINE__);
}

// A text about a call that is no longer current raises nothing, also when its line
// carries a new call by now.
void KVPMIax::notify_call(int line, int text_id, const KVPMEventMark& mark) {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::notify_call", __LINE__);
    // Without a call model the oid stays empty, and the check below then leaves before
    // owner->calls is used.
    const std::string oid = owner->calls ? owner->calls->oid_by_line(line, mark) : "";
    fe.print(KVPT_LV_LOW, __LINE__, "line=%d ; oid=%s", line, oid.c_str());
    if (oid.empty() || !owner->proc) {
        fe.exitln(__LINE__);
        return;
    }
    owner->proc->outNotify(NOTIFY_SEVERITY, KVPM_NT_CALL, oid, text_id, KVPM_TXT_TITLE, "");
    // The sound depends on the text and on whether a call is active at this moment; active_line
    // gives -1 when none is. An action of 0 leaves the call's sound as it is.
    const int action = KVPMSounds::endSoundAction(text_id, KVPMCalls::active_line() != -1);
    if (action) owner->calls->set_sound_by_oid(oid, action);
    fe.exitln(__LINE__);
}

// With dialogs the notification is tied to the main dialog's oid; without them it goes out as
// KVPM_NT_LOG with an empty oid, so the text still reaches the clients' side.
void KVPMIax::notify_main(int text_id) {
    if (!owner->proc) return;
    if (owner->dialogs)
        owner->proc->outNotify(NOTIFY_SEVERITY, KVPM_NT_DIALOG, owner->dialogs->getMainDlgOid(), text_id,
                               KVPM_TXT_TITLE, "");
    else
        owner->proc->outNotify(NOTIFY_SEVERITY, KVPM_NT_LOG, "", text_id, KVPM_TXT_TITLE, "");
}
