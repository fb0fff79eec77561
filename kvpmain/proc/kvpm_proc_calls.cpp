// Call and conference requests (128 to 135, 256) and request 10: handed to the call model.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"

// KVPMProc::handle has already checked that the core is running and that three parameters are
// present, but not the call model. Without one the request ends here and the dialog is not
// notified.
void KVPMProc::makeCall(const KVPMMessage& msg) {
    if (!core->calls) return;
    // Starts at 0, which stands for "no text", so a failure that sets no id stays silent.
    int text_id = 0;
    const KVVector<std::string>& p = msg.params;
    // A failure with a text is shown to the dialog that asked; hook clients see no 2176.
    if (!core->calls->makeCall(p.at(0), p.at(1), p.at(2), "", NULL, &text_id) && text_id != 0)
        notifySender(msg, text_id);
}

// The parameter is passed on as text; KVPM_PC_CALL_OID guarantees that index 0 exists.
void KVPMProc::rejectCall(const KVPMMessage& msg) {
    if (core->calls) core->calls->rejectCall(msg.params.at(0));
}

void KVPMProc::answerCall(const KVPMMessage& msg) {
    if (core->calls) core->calls->answerCall(msg.params.at(0));
}

void KVPMProc::hangupCall(const KVPMMessage& msg) {
    if (core->calls) core->calls->hangupCall(msg.params.at(0));
}

void KVPMProc::holdCall(const KVPMMessage& msg) {
    if (core->calls) core->calls->holdCall(msg.params.at(0));
}

void KVPMProc::activateCall(const KVPMMessage& msg) {
    if (core->calls) core->calls->activateCall(msg.params.at(0));
}

// The second parameter stays text, so leading zeros and characters such as * and # are kept.
void KVPMProc::sendDTMF(const KVPMMessage& msg) {
    if (core->calls) core->calls->sendDTMF(msg.params.at(0), msg.params.at(1));
}

void KVPMProc::setCallAudio(const KVPMMessage& msg) {
    if (core->calls) core->calls->setCallAudio(msg.params.at(0), str_to_int(msg.params.at(1)));
}

void KVPMProc::setConfState(const KVPMMessage& msg) {
    if (core->calls) core->calls->setConfState(msg.params.at(0), str_to_int(msg.params.at(1)));
}

// Unlike setCallAudio this takes no call id, so its number is parameter 0 instead of 1.
void KVPMProc::setLocalAudio(const KVPMMessage& msg) {
    if (core->calls) core->calls->setLocalAudio(str_to_int(msg.params.at(0)));
}
