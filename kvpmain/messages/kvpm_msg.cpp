// Message text: "code,param,param,...", where from the first "<?" on the rest of the
// text is one last parameter (an XML document). Nothing is quoted or escaped.
#include "kvpm_proc.h"

#include "kvpm_trace.h"

#include <cstdlib>
#include <memory>

KVPT_MODULE(s_trace, "KVPMMSG");

namespace {

// The code as atoi reads it (blanks and a sign first, digits up to the first other
// character), without atoi's undefined overflow.
uint32_t code_of(const std::string& token) {
    return static_cast<uint32_t>(static_cast<int32_t>(strtol(token.c_str(), NULL, 10)));
}

bool xml_starts(const char* p) { return p[0] == '<' && p[1] == '?'; }

}  // namespace

KVPMMessage* KVPMProc::parseMsg(const char* text) {
    if (!text || !*text) return NULL;
    std::unique_ptr<KVPMMessage> msg(new KVPMMessage);
    std::string code_text;
    std::string* token = &code_text;
    for (const char* p = text;; ++p) {
        const bool xml = xml_starts(p);
        if (xml) {
            *token = p;  // what the token held before is dropped
        } else if (*p != ',' && *p != '\0') {
            *token += *p;
            continue;
        }
        if (token == &code_text) {
            msg->code = code_of(code_text);
            if (msg->code == 0) return NULL;
        }
        if (xml || *p == '\0') break;
        msg->params.push_back(std::string());
        token = &msg->params.back();
    }
    return msg.release();
}

std::string KVPMProc::formatMsg(const KVPMMessage* msg) {
    if (!msg) return std::string();
    std::string text = std::to_string(static_cast<int32_t>(msg->code));
    for (const std::string& p : msg->params) {
        text += ',';
        text += p;
    }
    return text;
}

bool KVPMProc::check_pcount(const KVPMMessage* msg, int expected) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::check_pcount", __LINE__);
    if (!msg) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Message is NULL ");
        return kvpt_ret(fe, __LINE__, false);
    }
    const int count = static_cast<int>(msg->params.size());
    const int code = static_cast<int>(msg->code);
    if (count < expected) {
        fe.print(KVPT_LV_ERROR, __LINE__, "Invalid params count: msg=%d ; expected=%d ;count=%d",
                 code, expected, count);
        return kvpt_ret(fe, __LINE__, false);
    }
    if (count > expected)
        fe.print(KVPT_LV_WARN, __LINE__, "Too many params: msg=%d ; expected=%d ;count=%d", code,
                 expected, count);
    return kvpt_ret(fe, __LINE__, true);
}
