#include "kvpm_proc.h"

#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_plugin.h"
#include "kvpm_trace.h"

#include <cstdlib>
#include <memory>

KVPT_MODULE(s_trace, "KVPMPROC");

KVPMProc::KVPMProc(KVPMCore* core) : core(core) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

KVPMProc::~KVPMProc() {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::~KVPMProc", __LINE__);
    fe.exitln(__LINE__);
}

KVPMMessage* KVPMProc::parseMsg(const char* text) {
    if (!text || !*text) return NULL;
    std::unique_ptr<KVPMMessage> msg(new KVPMMessage);
    std::string code_text;
    bool code_set = false;
    auto current = [&]() -> std::string& { return code_set ? msg->params.back() : code_text; };
    for (const char* p = text;; ++p) {
        // From "<?" on the rest is one XML parameter; what the token held is dropped.
        const bool xml = p[0] == '<' && p[1] == '?';
        if (xml) current() = p;
        if (!xml && *p != ',' && *p != '\0') {
            current() += *p;
            continue;
        }
        if (!code_set) {
            msg->code = static_cast<uint32_t>(atoi(code_text.c_str()));
            if (msg->code == 0) return NULL;
            code_set = true;
        }
        if (xml || *p == '\0') break;
        msg->params.emplace_back();
    }
    return msg.release();
}

std::string KVPMProc::formatMsg(const KVPMMessage* msg) {
    if (!msg) return std::string();
    std::string text = std::to_string(static_cast<int32_t>(msg->code));
    for (const auto& p : msg->params) text += "," + p;
    return text;
}

bool KVPMProc::postMsg(const KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::postMsg", __LINE__);
    if (!msg || !core || !core->running) return kvpm_ret(fe, __LINE__, false);
    const std::string text = formatMsg(msg);
    const bool to_all = msg->sender == 0;
    if (core->dialogs && msg->type != KVPM_MT_HOOK && (to_all || msg->type == KVPM_MT_DIALOG))
        core->dialogs->addOutMsg(msg->sender, msg->code, text);
    if (core->plugins && msg->type != KVPM_MT_DIALOG && (to_all || msg->type == KVPM_MT_HOOK))
        core->plugins->sendMsg(msg->sender, msg->code, text);
    return kvpm_ret(fe, __LINE__, true);
}

bool KVPMProc::processMsg(KVPMMessage* msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::processMsg", __LINE__);
    fe.print(KVPT_LV_NORMAL, __LINE__, "code=%u", msg ? static_cast<unsigned>(msg->code) : 0u);
    return kvpm_ret(fe, __LINE__, false);
}
