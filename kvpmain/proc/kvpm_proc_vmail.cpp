// Requests 384 to 389: voice-mail count and mailbox, call recordings, volumes.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_lang.h"
#include "kvpm_paths.h"
#include "kvpm_shell.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMPROC");

namespace {

// Ways to reach a voice mailbox.
const int VMBOX_CALL = 0;
const int VMBOX_WEB = 1;
const int VMBOX_DIALOG = 2;
// Dialled when no mailbox object exists, and when the one found asks for a call but has an empty
// param.
const char* const VMBOX_NUMBER = "80";
const char* const VMBOX_REASON = "vmbox";
const char* const VMBOX_INVALID = "Invalid parameter.";
const char* const DLGCMD_ACTIVATE = "8";

// The stored value is copied to a string first and then expanded, so a setting may hold something
// the store has to resolve. The caller holds the store lock.
std::string expanded(KVPXObj* base, const char* oid) {
    const std::string value = text_of(kvpx_obj_val(base, oid));
    return text_of(kvpx_expand_val(value.c_str()));
}

// An account without a session counts as 0, like a missing account.
int vmcount_of(KVPXObj* account) {
    KVPXObj* session = account ? kvpx_get(account, "session") : NULL;
    return session ? str_to_int(text_of(kvpx_obj_val(session, "vmcount"))) : 0;
}

int vmcount_of_all() {
    KVPXObj* accounts = kvpx_get(NULL, KVPM_OID_VOIP_ACCOUNTS);
    int count = 0;
    // A missing account list gives 0. Accounts with 2 messages, no session and 3 messages give 5.
    for (int i = 0; accounts && i < kvpx_get_count(accounts, NULL); ++i)
        count += vmcount_of(kvpx_get_idx(accounts, i));
    return count;
}

// The void pointer must be a KVPMDialogs, as goToVMBox passes it; a null one counts as a failed
// opening.
bool open_with_engine(void* dialogs, const std::string& url) {
    return dialogs && static_cast<KVPMDialogs*>(dialogs)->openUrl(url);
}

}  // namespace

void KVPMProc::getVMCount(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::getVMCount", __LINE__);
    const std::string& account = msg.params.at(1);
    KVPXLock lock;
    const int count = account.empty() ? vmcount_of_all()
                                      : vmcount_of(kvpx_get(NULL, account.c_str()));
    KVPMMessage answer;  // to everybody, with the asker's tag
    answer.code = KVPM_MSG_VM_COUNT;
    // The count goes out twice. Five messages over all accounts give "0", the tag, "", "5" and
    // "5".
    for (const std::string& p : {std::string("0"), msg.params.at(0), account, int_to_str(count),
                                 int_to_str(count)})
        answer.params.push_back(p);
    postMsg(&answer);
    fe.exitln(__LINE__);
}

void KVPMProc::makeVRec(const KVPMMessage& msg) {
    if (!core->calls) return;
    const KVVector<std::string>& p = msg.params;
    // The number in front is optional and shifts the rest: three parameters "2", a, b give (2, a,
    // b), while two parameters a, b give (0, a, b). endVRec follows the same rule with one
    // parameter less.
    if (p.size() >= 3)
        core->calls->makeVRec(str_to_int(p.at(0)), p.at(1), p.at(2));
    else
        core->calls->makeVRec(0, p.at(0), p.at(1));
}

void KVPMProc::endVRec(const KVPMMessage& msg) {
    if (!core->calls) return;
    const KVVector<std::string>& p = msg.params;
    if (p.size() >= 2)
        core->calls->endVRec(str_to_int(p.at(0)), p.at(1));
    else
        core->calls->endVRec(0, p.at(0));
}

void KVPMProc::setVLevels(const KVPMMessage& msg) {
    if (core->iax) core->iax->set_volumes(str_to_int(msg.params.at(0)), str_to_int(msg.params.at(1)));
}

void KVPMProc::getVLevels(const KVPMMessage& msg) {
    // Without this part no reply is sent at all; otherwise the output level comes first and the
    // input level second.
    if (!core->iax) return;
    KVVector<std::string> levels;
    levels.push_back(int_to_str(core->iax->outputVolume()));
    levels.push_back(int_to_str(core->iax->inputVolume()));
    reply(msg, KVPM_MSG_VLEVELS, levels);
}

void KVPMProc::goToVMBox(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::goToVMBox", __LINE__);
    KVPMDialogs* dialogs = core->dialogs;
    // Held to the end of the method. notifyVMBoxFailed reaches outNotify, which takes the same
    // lock again, so the lock must allow re-entry by its own thread.
    KVPXLock lock;
    std::string account = msg.params.at(0);
    if (account.empty()) account = text_of(kvpx_obj_val(NULL, KVPM_OID_CORE_ACCOUNT));
    if (account.empty()) {
        notifyVMBoxFailed();
        fe.exitln(__LINE__);
        return;
    }
    // The account's own mailbox goes first, then the common one, then the built-in call to "80".
    KVPXObj* box = kvpx_get(NULL, (account + ".vmbox").c_str());
    if (!box) box = kvpx_get(NULL, KVPM_OID_CORE_VMBOX);
    const int method = box ? str_to_int(expanded(box, "method")) : VMBOX_CALL;
    std::string param = box ? expanded(box, "param") : VMBOX_NUMBER;
    // Stays false for a method other than 0, 1 and 2, which then ends in the failure notice.
    bool done = false;
    if (method == VMBOX_CALL) {
        if (param.empty()) param = VMBOX_NUMBER;
        if (core->calls)
            core->calls->makeCall(VMBOX_REASON, "", param, account, NULL, NULL);
        if (dialogs) dialogs->doDlgCmd(dialogs->getMainDlgOid(), DLGCMD_ACTIVATE);
        done = true;
    } else if (method == VMBOX_WEB) {
        // The address comes from the tree: nothing but a web page or mail goes to the shell.
        done = KVPMShell::open(param, open_with_engine, dialogs);
    } else if (method == VMBOX_DIALOG) {
        done = dialogs && dialogs->makeDlg(VMBOX_REASON, param, "0", "0", "", "1", account);
    }
    if (!done) notifyVMBoxFailed();
    fe.exitln(__LINE__);
}

void KVPMProc::notifyVMBoxFailed() {
    KVPMDialogs* dialogs = core->dialogs;
    if (!dialogs) {
        outNotify(KVPM_NOTIFY_SEVERITY, KVPM_NT_LOG, "", KVPM_TXT_VMBOX_FAILED, KVPM_TXT_TITLE,
                  VMBOX_INVALID);
        return;
    }
    // One lookup serves both steps, so the notice and the activation go to the same dialog.
    const std::string main_oid = dialogs->getMainDlgOid();
    outNotify(KVPM_NOTIFY_SEVERITY, KVPM_NT_DIALOG, main_oid, KVPM_TXT_VMBOX_FAILED,
              KVPM_TXT_TITLE, VMBOX_INVALID);
    dialogs->doDlgCmd(main_oid, DLGCMD_ACTIVATE);
}
