/*
 * Sorts out which messages belong to the dialogs and disposes of those handed over. initDialogs
 * gives NULL, so callers have to test the pointer before they use it.
 */
#include "kvpm_dlg.h"

#include "kvpm_proc.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMDLG");

KVPMDialogs* KVPMDialogs::initDialogs(KVPMCore* core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::initDialogs", __LINE__);
    return kvpm_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
}

void KVPMDialogs::destroyDialogs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::destroyDialogs", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMDialogs::isDlgMsg(const KVPMMessage* msg) const {
    if (!msg) return false;
    const unsigned code = msg->code;
    // Codes 320 to 383, 389 and 8 count whatever their type; code 7 counts only with type
    // KVPM_MT_DIALOG.
    return (code >= 320 && code <= 383) || code == 389 || code == 8 ||
           (code == 7 && msg->type == KVPM_MT_DIALOG);
}

bool KVPMDialogs::addInMsg(KVPMMessage* msg) {
    delete msg;
    return true;
}

void KVPMDialogs::addOutMsg(unsigned sender, unsigned code, const std::string& text) {}

void KVPMDialogs::RefreshSettings(int bits) {}

void KVPMDialogs::main_loop() {}
