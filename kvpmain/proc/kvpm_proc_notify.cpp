// Notifications to the user interface (message 2496) and request 2, which writes a
// client's notification to the log or the trace.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_mask.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMPROC");

namespace {

const char* const NOTIFY_TYPE = "notify";

KVPXObj* new_child(const char* name, const std::string& value) {
    KVPXObj* child = kvpx_create(name, "");
    if (child) kvpx_set_val(child, NULL, value.c_str());
    return child;
}

void add_text(KVPXObj* parent, const char* name, const std::string& value) {
    KVPXDetached child(new_child(name, value));
    child.attachTo(parent);
}

// The log tag of a notification's severity.
const char* log_tag(int severity) {
    // The log has fewer grades than there are severities: 1 and 2 share a tag, as do 4 and 5, and
    // a value outside 1 to 5 gets the neutral one.
    switch (severity) {
    case 1: case 2: return KVLT_TAG_ERROR;
    case 3: return KVLT_TAG_WARN;
    case 4: case 5: return KVLT_TAG_NOTE;
    default: return KVLT_TAG_NONE;
    }
}

// A client's text as one log line: line breaks would let it forge further lines.
std::string one_line(std::string text) {
    // The edit is made in place through the first character, so an empty text is left alone.
    if (!text.empty()) replace_chars(&text[0], "\r\n", ' ');
    return text;
}

}  // namespace

bool KVPMProc::outNotify(int severity, int target, const std::string& oid, int message_id,
                         int title_id, const std::string& details) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::outNotify", __LINE__);
    fe.print(KVPT_LV_LOW, __LINE__, "type=%d ; target=%d ; oid=%s ; msg=%d ; title=%d", severity,
             target, oid.c_str(), message_id, title_id);
    if (!core) return kvpt_ret(fe, __LINE__, false);
    KVPMMessage msg;
    // Everybody is the default; it also serves a dialog notice when there is no dialogs part to
    // look up the id.
    msg.type = KVPM_MT_ALL;
    if (target == KVPM_NT_DIALOG && core->dialogs) {
        msg.type = KVPM_MT_DIALOG;
        msg.sender = static_cast<uint32_t>(core->dialogs->getDlgId(oid));
        // Id 0 means that no dialog was found for the oid, and the notice is dropped rather than
        // sent to everybody.
        if (msg.sender == 0) return kvpt_ret(fe, __LINE__, false);
    }
    // Text id 0 means no text, and its child is left out further down. With an id but no language
    // part the child is still added, empty.
    const std::string message = message_id && core->lang ? core->lang->GetText(message_id) : "";
    const std::string title = title_id && core->lang ? core->lang->GetText(title_id) : "";

    KVPXLock lock;
    // The tree built here is only a carrier for the XML, so its changes must not be announced.
    KVPXEventsOff quiet;
    KVPXDetached notify(kvpx_create("", NOTIFY_TYPE));
    if (!notify.get()) return kvpt_ret(fe, __LINE__, false);
    add_text(notify.get(), "type", int_to_str(severity));
    {
        KVPXDetached where(kvpx_create("target", ""));
        if (where.get()) {
            add_text(where.get(), "code", int_to_str(target));
            add_text(where.get(), "oid", oid);
            where.attachTo(notify.get());
        }
    }
    if (message_id) add_text(notify.get(), "message", message);
    if (title_id) add_text(notify.get(), "title", title);
    if (!details.empty()) add_text(notify.get(), "details", details);
    const std::string xml = text_of(kvpx_to_xml(notify.get(), NULL, -1));
    if (xml.empty()) return kvpt_ret(fe, __LINE__, false);
    msg.code = KVPM_MSG_OUT_NOTIFY;
    // Severity, target and oid travel beside the XML as well as inside it, so a receiver can sort
    // the notice without parsing it.
    msg.params.push_back(int_to_str(severity));
    msg.params.push_back(int_to_str(target));
    msg.params.push_back(oid);
    msg.params.push_back(xml);
    return kvpt_ret(fe, __LINE__, postMsg(&msg));
}

void KVPMProc::doNotify(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::doNotify", __LINE__);
    const std::string& xml = msg.params.at(0);
    KVPXLock lock;
    KVPXEventsOff quiet;
    KVPXDetached notify(kvpx_to_obj(xml.c_str()));
    if (!notify.get()) {
        fe.print(KVPT_LV_LOW, __LINE__, "Unknown notify format: %s",
                 kvpm_mask_text(xml.c_str()).c_str());
        fe.exitln(__LINE__);
        return;
    }
    const std::string message = one_line(text_of(kvpx_obj_val(notify.get(), "message")));
    const int severity = str_to_int(text_of(kvpx_obj_val(notify.get(), "type")));
    // The names match what outNotify writes, with the code nested under target.
    const int target = str_to_int(text_of(kvpx_obj_val(notify.get(), "target.code")));
    if (target == KVPM_NT_LOG) {
        // The client's text is an argument of a fixed "%s" and not the format itself, so a percent
        // sign in it is printed as it stands.
        __kvpt_module.print(log_tag(severity), "%s", message.c_str());
        fe.print(KVPT_LV_INFO, __LINE__, "Log: %s", message.c_str());
    } else {
        // Here the client's severity is itself the trace level, with no mapping through log_tag.
        fe.print(severity, __LINE__, "Trace: %s", message.c_str());
    }
    fe.exitln(__LINE__);
}
