/*
 * Answers the dialog interface without an engine: initDialogs yields NULL, the dialog requests
 * return false, and the id lookups give 0 or an empty string. Two methods still act on messages:
 * isDlgMsg decides from code and type whether one belongs to the dialogs, and addInMsg disposes of
 * the one it is given. No method here keeps state between calls, so their order does not matter.
 */
#include "kvpm_dlg.h"

#include "kvpm_proc.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMDLG");

int __stdcall kvpd_open_file_dlg(int, const char*, const char*, const char*, unsigned, char*, int,
                                 char*, int) {
    // This is the code that kvpd_call gives for an empty table entry, so callers can handle both
    // alike. The two text buffers are left untouched and must not be read after it.
    return KVPD_ERR_UNBOUND;
}

KVPMDialogs* KVPMDialogs::initDialogs(KVPMCore* core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::initDialogs", __LINE__);
    // The cast keeps the result typed as a pointer, because a bare NULL can be taken as an integer
    // constant.
    return kvpt_ret(fe, __LINE__, static_cast<KVPMDialogs*>(NULL));
}

void KVPMDialogs::destroyDialogs() {
    KVTraceFuncEntry fe(&s_trace, "KVPMDialogs::destroyDialogs", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMDialogs::isDlgMsg(const KVPMMessage* msg) const {
    if (!msg) return false;
    const unsigned code = msg->code;
    // The range includes both ends: 320 and 383 match, 319 and 384 do not. Codes 389 and 8 match
    // whatever the type, while 7 needs KVPM_MT_DIALOG.
    return (code >= 320 && code <= 383) || code == 389 || code == 8 ||
           (code == 7 && msg->type == KVPM_MT_DIALOG);
}

bool KVPMDialogs::addInMsg(KVPMMessage* msg) {
    // Ownership ends here at once, so the caller must not touch msg after the call, although the
    // result is true.
    delete msg;
    return true;
}

void KVPMDialogs::addOutMsg(unsigned sender, unsigned code, const std::string& text) {}

void KVPMDialogs::RefreshSettings(int bits) {}

void KVPMDialogs::main_loop() {}

bool KVPMDialogs::makeDlg(const std::string&, const std::string&, const std::string&,
                          const std::string&, const std::string&, const std::string&,
                          const std::string&) {
    return false;
}
bool KVPMDialogs::makeDlgEx(const std::string&, const std::string&) { return false; }
bool KVPMDialogs::doDlgCmd(const std::string&, const std::string&) { return false; }
bool KVPMDialogs::setDlgPos(const std::string&, const std::string&, const std::string&) {
    return false;
}
bool KVPMDialogs::setDlgSize(const std::string&, const std::string&, const std::string&) {
    return false;
}
bool KVPMDialogs::moveDlg(const std::string&, const std::string&, const std::string&) {
    return false;
}
bool KVPMDialogs::updateDlg(const std::string&) { return false; }
bool KVPMDialogs::setDlgTrans(const std::string&, const std::string&, const std::string&) {
    return false;
}
bool KVPMDialogs::setDlgAlpha(const std::string&, const std::string&) { return false; }
bool KVPMDialogs::sendDlgMsg(int, const std::string&, const std::string&, const std::string&,
                             const std::string&) {
    return false;
}
bool KVPMDialogs::setSkinZoom(const std::string&) { return false; }
bool KVPMDialogs::doAppCmd(const std::string&) { return false; }
bool KVPMDialogs::showHint(const std::string&, const std::string&, const std::string&,
                           const std::string&) {
    return false;
}
bool KVPMDialogs::hideHint(const std::string&) { return false; }
bool KVPMDialogs::setDlgHook(const std::string&, const std::string&) { return false; }

int KVPMDialogs::getDlgId(const std::string&) { return 0; }
std::string KVPMDialogs::getDlgOid(int) { return std::string(); }
std::string KVPMDialogs::getMainDlgOid() { return std::string(); }
bool KVPMDialogs::openUrl(const std::string&) { return false; }
