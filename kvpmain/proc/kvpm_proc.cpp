/*
 * Finds the member function that serves a request code, runs it, and sends the controller's own
 * messages out as text. A request goes from processMsg through the table in request_of to handle,
 * which makes the shared checks so that handlers can use the core and their parameters without
 * repeating them. Answers go the other way, from reply to postMsg, which formats the record once
 * and routes the text to dialogs and hook clients. Both directions depend on the core's running
 * flag: while it is off, requests are dropped and nothing is posted.
 */
#include "kvpm_proc.h"

#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_lang.h"
#include "kvpm_plugin.h"
#include "kvpm_trace.h"
#include "kvpt_guard.h"

#include <string>

KVPT_MODULE(s_trace, "KVPMPROC");

// The core is kept as a plain pointer and is not released by the destructor. It may be NULL, which
// postMsg and handle test before they use it.
KVPMProc::KVPMProc(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

KVPMProc::~KVPMProc() {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::~KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

// The record stays with the caller and is only read. True means the text was handed to route, not
// that anyone received it: type 0 with sender 5 selects no target and still gives true.
bool KVPMProc::postMsg(const KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::postMsg", __LINE__);
    if (!msg || !core || !core->running) return kvpt_ret(fe, __LINE__, false);
    // Both targets get the same text, for example "2177,7,1" for code 2177 with the parameters 7
    // and 1. Either pointer may be NULL, and route then skips that side.
    route(*msg, formatMsg(msg), core->dialogs, core->plugins.get());
    return kvpt_ret(fe, __LINE__, true);
}

// Serving a new request takes a row here with its code, its minimum parameter count, its handler
// and whether the handler needs the dialog engine.
const KVPMProc::Request* KVPMProc::request_of(uint32_t code) {
    // Static, because the caller gets a pointer to a row and uses it after this method has
    // returned.
    static const Request requests[] = {
        {KVPM_MSG_NOTIFY, KVPM_PC_NOTIFY, &KVPMProc::doNotify, false},
        {KVPM_MSG_LOAD_FILE, KVPM_PC_LOAD_FILE, &KVPMProc::loadFile, false},
        {KVPM_MSG_SAVE_FILE, KVPM_PC_SAVE_FILE, &KVPMProc::saveFile, false},
        {KVPM_MSG_PLAY_SOUND, KVPM_PC_PLAY_SOUND, &KVPMProc::playSound, false},
        {KVPM_MSG_STOP_SOUND, KVPM_PC_STOP_SOUND, &KVPMProc::stopSound, false},
        {KVPM_MSG_SELECT_FILE, KVPM_PC_SELECT_FILE, &KVPMProc::selectFile, false},
        {KVPM_MSG_DEL_FILE, KVPM_PC_DEL_FILE, &KVPMProc::delFile, false},
        {KVPM_MSG_SET_LOCAL_AUDIO, KVPM_PC_SET_LOCAL_AUDIO, &KVPMProc::setLocalAudio, false},
        {KVPM_MSG_GET_OBJ, KVPM_PC_GET_OBJ, &KVPMProc::getObj, false},
        {KVPM_MSG_UPD_OBJ, KVPM_PC_UPD_OBJ, &KVPMProc::updObj, false},
        {KVPM_MSG_CLR_OBJ, KVPM_PC_CLR_OBJ, &KVPMProc::clrObj, false},
        {KVPM_MSG_ADD_OBJ, KVPM_PC_ADD_OBJ, &KVPMProc::addObj, false},
        {KVPM_MSG_DEL_OBJ, KVPM_PC_DEL_OBJ, &KVPMProc::delObj, false},
        {KVPM_MSG_GEN_OIID, KVPM_PC_GEN_OIID, &KVPMProc::genOIID, false},
        {KVPM_MSG_MAKE_CALL, KVPM_PC_MAKE_CALL, &KVPMProc::makeCall, false},
        {KVPM_MSG_REJECT_CALL, KVPM_PC_CALL_OID, &KVPMProc::rejectCall, false},
        {KVPM_MSG_ANSWER_CALL, KVPM_PC_CALL_OID, &KVPMProc::answerCall, false},
        {KVPM_MSG_HANGUP_CALL, KVPM_PC_CALL_OID, &KVPMProc::hangupCall, false},
        {KVPM_MSG_HOLD_CALL, KVPM_PC_CALL_OID, &KVPMProc::holdCall, false},
        {KVPM_MSG_ACTIVATE_CALL, KVPM_PC_CALL_OID, &KVPMProc::activateCall, false},
        {KVPM_MSG_SEND_DTMF, KVPM_PC_SEND_DTMF, &KVPMProc::sendDTMF, false},
        {KVPM_MSG_SET_CALL_AUDIO, KVPM_PC_SET_CALL_AUDIO, &KVPMProc::setCallAudio, false},
        {KVPM_MSG_SET_CONF_STATE, KVPM_PC_SET_CONF_STATE, &KVPMProc::setConfState, false},
        {KVPM_MSG_MAKE_DLG, KVPM_PC_MAKE_DLG, &KVPMProc::makeDlg, true},
        {KVPM_MSG_MAKE_DLG_EX, KVPM_PC_MAKE_DLG_EX, &KVPMProc::makeDlgEx, true},
        {KVPM_MSG_DO_DLG_CMD, KVPM_PC_DO_DLG_CMD, &KVPMProc::doDlgCmd, true},
        {KVPM_MSG_SET_DLG_POS, KVPM_PC_SET_DLG_POS, &KVPMProc::setDlgPos, true},
        {KVPM_MSG_SET_DLG_SIZE, KVPM_PC_SET_DLG_SIZE, &KVPMProc::setDlgSize, true},
        {KVPM_MSG_MOVE_DLG, KVPM_PC_MOVE_DLG, &KVPMProc::moveDlg, true},
        {KVPM_MSG_UPDATE_DLG, KVPM_PC_UPDATE_DLG, &KVPMProc::updateDlg, true},
        {KVPM_MSG_SET_DLG_TRANS, KVPM_PC_SET_DLG_TRANS, &KVPMProc::setDlgTrans, true},
        {KVPM_MSG_SET_DLG_ALPHA, KVPM_PC_SET_DLG_ALPHA, &KVPMProc::setDlgAlpha, true},
        {KVPM_MSG_SEND_DLG_MSG, KVPM_PC_SEND_DLG_MSG, &KVPMProc::sendDlgMsg, true},
        {KVPM_MSG_SET_SKIN_ZOOM, KVPM_PC_SET_SKIN_ZOOM, &KVPMProc::setSkinZoom, true},
        {KVPM_MSG_DO_APP_CMD, KVPM_PC_DO_APP_CMD, &KVPMProc::doAppCmd, true},
        {KVPM_MSG_SHOW_HINT, KVPM_PC_SHOW_HINT, &KVPMProc::showHint, true},
        {KVPM_MSG_HIDE_HINT, KVPM_PC_HIDE_HINT, &KVPMProc::hideHint, true},
        {KVPM_MSG_SET_DLG_HOOK, KVPM_PC_SET_DLG_HOOK, &KVPMProc::setDlgHook, true},
        {KVPM_MSG_GET_VM_COUNT, KVPM_PC_GET_VM_COUNT, &KVPMProc::getVMCount, false},
        {KVPM_MSG_MAKE_VREC, KVPM_PC_MAKE_VREC, &KVPMProc::makeVRec, false},
        {KVPM_MSG_END_VREC, KVPM_PC_END_VREC, &KVPMProc::endVRec, false},
        {KVPM_MSG_SET_VLEVELS, KVPM_PC_SET_VLEVELS, &KVPMProc::setVLevels, false},
        {KVPM_MSG_GET_VLEVELS, KVPM_PC_GET_VLEVELS, &KVPMProc::getVLevels, false},
        {KVPM_MSG_GO_TO_VMBOX, KVPM_PC_GO_TO_VMBOX, &KVPMProc::goToVMBox, false},
    };
    // The loop variable has to be a reference: the address of a copy would be invalid once the
    // loop is left.
    for (const Request& r : requests)
        if (r.code == code) return &r;
    return NULL;
}

// True says only that there was a record. An unknown code or a request that handle turns down
// gives true as well. On the hook path KVPMPlugins::processMsgs frees the batch after its loop, so
// a handler must copy whatever it wants to keep from the message.
bool KVPMProc::processMsg(KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::processMsg", __LINE__);
    if (!msg) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Message is NULL");
        return kvpt_ret(fe, __LINE__, false);
    }
    // The unsigned fields are cast to match %d. A text starting with "-5" is stored as code
    // 4294967291 and is traced as -5 again.
    fe.print(KVPT_LV_HIGH, __LINE__, "msg=%d ; from_type=%d ; from_handle=%d",
             static_cast<int>(msg->code), static_cast<int>(msg->type),
             static_cast<int>(msg->sender));
    // Codes without a handler (7 from a hook client, 192 to 197, unknown ones) do nothing.
    if (const Request* request = request_of(msg->code)) {
        // Held in a named string so that the pointer from c_str() stays valid throughout the
        // guarded call.
        const std::string what = "Exception in request " + std::to_string(static_cast<int>(msg->code));
        kvpt_guard(fe, __LINE__, what.c_str(), [&] { handle(*request, *msg); });
    }
    return kvpt_ret(fe, __LINE__, true);
}

// The start that every handler shares.
void KVPMProc::handle(const Request& request, const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::handle", __LINE__);
    // The order matters: the core pointer is tested before its flag is read, and the count comes
    // last, so a stopped core causes no trace about parameters. For the text "130" the count is 0
    // where 1 is expected, and answerCall never gets to read params.at(0).
    if (!core || !core->running || !check_pcount(&msg, request.pcount)) {
        fe.exitln(__LINE__);
        return;
    }
    fe.print(KVPT_LV_LOW, __LINE__, "Msg: code=%d ; sender=%d ; type=%d",
             static_cast<int>(msg.code), static_cast<int>(msg.sender),
             static_cast<int>(msg.type));
    // Only flagged rows stop here. Call requests such as 128 go on without the dialog engine, so
    // their handlers cannot assume that core->dialogs is set. The sender gets no reply about the
    // dropped request.
    if (request.needs_dialogs && !core->dialogs) {
        fe.print(KVPT_LV_WARN, __LINE__, "Dialog engine is not started");
        fe.exitln(__LINE__);
        return;
    }
    (this->*request.handler)(msg);
    fe.exitln(__LINE__);
}

// Copying type and sender sends the answer back where the request came from: a request of type 2
// from client 40 is answered to client 40 alone. A request with sender 0 would be answered to
// every target of its kind.
bool KVPMProc::reply(const KVPMMessage& request, uint32_t code,
                     const KVVector<std::string>& params) {
    // A local record is enough, because postMsg turns it into text before it returns and the
    // targets are given that text.
    KVPMMessage msg;
    msg.type = request.type;
    msg.sender = request.sender;
    msg.code = code;
    msg.params = params;
    return postMsg(&msg);
}

void KVPMProc::notifySender(const KVPMMessage& request, int message_id) {
    // The engine is tested again because makeCall, whose table row does not require dialogs, also
    // ends up here.
    if (request.type != KVPM_MT_DIALOG || !core->dialogs) return;
    // For a dialog request the sender is the dialog's handle, which is translated here into the
    // object id that the notification refers to.
    const std::string oid = core->dialogs->getDlgOid(static_cast<int>(request.sender));
    outNotify(KVPM_NOTIFY_SEVERITY, KVPM_NT_DIALOG, oid, message_id, KVPM_TXT_TITLE, std::string());
}
