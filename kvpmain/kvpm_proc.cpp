/*
 * Routes outgoing messages to the dialogs and hook clients, and takes the requests drained by the
 * hook manager's thread, which it traces without acting on them.
 */
#include "kvpm_proc.h"

#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_plugin.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMPROC");

KVPMProc::KVPMProc(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

KVPMProc::~KVPMProc() {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::~KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

bool KVPMProc::postMsg(const KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::postMsg", __LINE__);
    if (!msg || !core || !core->running) return kvpm_ret(fe, __LINE__, false);
    // The text is built once for both receivers; true means routed, even if type and sender select
    // nobody.
    route(*msg, formatMsg(msg), core->dialogs, core->plugins.get());
    return kvpm_ret(fe, __LINE__, true);
}

bool KVPMProc::processMsg(KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::processMsg", __LINE__);
    // The caller keeps ownership; a drained message is freed with its batch.
    if (!msg) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Message is NULL");
        return kvpm_ret(fe, __LINE__, false);
    }
    fe.print(KVPT_LV_HIGH, __LINE__, "msg=%d ; from_type=%d ; from_handle=%d",
             static_cast<int>(msg->code), static_cast<int>(msg->type),
             static_cast<int>(msg->sender));
    return kvpm_ret(fe, __LINE__, true);
}
