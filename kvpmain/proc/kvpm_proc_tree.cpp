// Object-tree requests 64 to 69. They run with store events on, so that each change
// reaches the store hook, which announces it as message 2113 and arms the auto-save.
#include "kvpm_proc.h"

#include "kv_pathstr.h"
#include "kvpm_core.h"
#include "kvpm_dlg.h"
#include "kvpm_mask.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"

KVPT_MODULE(s_trace, "KVPMPROC");

namespace {

const char* const STATUS_OK = "0";
const char* const STATUS_FAILED = "-1";

// The store gets NULL for an empty filter, as in the calls that ask for an object's whole XML.
const char* filter_of(const std::string& filter) { return filter.empty() ? NULL : filter.c_str(); }

// The XML with the values of encrypted objects left out, only when level 9 is traced.
void trace_xml_dump(KVTraceFuncEntry& fe, long line, const std::string& xml) {
    // The level is tested first so that the masking is not done for a dump nobody traces.
    if (fe.level() < KVPT_LV_HIGH) return;
    fe.print(KVPT_LV_HIGH, line, "XML Dump: %s", kvpm_mask_text(xml.c_str()).c_str());
}

}  // namespace

void KVPMProc::getObj(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::getObj", __LINE__);
    // The refresh runs before the store lock is taken here. For "dialogs" alone it gets an empty
    // name, for a longer oid such as "dialogs.x" the oid itself.
    const std::string& oid = msg.params.at(1);
    const std::string& filter = msg.params.at(2);
    // Off the engine thread the engine refuses, so this keeps the values last stored.
    if (oid.compare(0, 7, "dialogs") == 0 && core->dialogs)
        core->dialogs->updateDlgInfo(oid == "dialogs" ? std::string() : oid);
    // The reply is the status, the request's own parameters and the XML. Three parameters give
    // five entries, with the XML at index 4; on failure that entry stays the placeholder and the
    // status stays "-1".
    KVVector<std::string> params;
    params.push_back(STATUS_FAILED);
    for (const std::string& param : msg.params) params.push_back(param);
    params.push_back(KVPM_REPLY_PLACEHOLDER);
    {
        // The object pointer is used only under the lock: the XML is copied out before the block
        // ends, and the reply goes out after this lock is released.
        KVPXLock lock;
        KVPXObj* obj = kvpx_get(NULL, oid.c_str());
        const std::string xml = obj ? text_of(kvpx_to_xml(obj, filter_of(filter), -1)) : "";
        if (!xml.empty()) {
            params.at(0) = STATUS_OK;
            params.at(params.size() - 1) = xml;
        } else {
            fe.print(KVPT_LV_LOW, __LINE__, "Invalid obj request: oid=%s ; mask=%s", oid.c_str(),
                     filter.c_str());
        }
    }
    reply(msg, KVPM_MSG_OBJ_RESULT, params);
    fe.exitln(__LINE__);
}

void KVPMProc::updObj(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::updObj", __LINE__);
    const std::string& oid = msg.params.at(0);
    const std::string& xml = msg.params.at(1);
    KVPXLock lock;
    // Traced before the update, so the dump is there whatever the update does; addObj dumps only
    // what failed.
    trace_xml_dump(fe, __LINE__, xml);
    // The XML names its own targets; the oid only has to exist.
    const bool updated =
        kvpx_get(NULL, oid.c_str()) != NULL && kvpx_update_xml(xml.c_str()) == 0;
    if (!updated)
        fe.print(KVPT_LV_WARN, __LINE__, "Could not update object: xerr=%d", kvpx_error());
    fe.exitln(__LINE__);
}

// Like the other requests here that change the tree, it sends no reply: a failure shows up in the
// trace, a success through the store's change message.
void KVPMProc::clrObj(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::clrObj", __LINE__);
    const std::string& oid = msg.params.at(0);
    KVPXLock lock;
    const int xerr = kvpx_clear(NULL, oid.c_str());
    if (xerr != 0)
        fe.print(KVPT_LV_WARN, __LINE__, "Could not clear object: oid=%s ; xerr=%d", oid.c_str(),
                 xerr);
    fe.exitln(__LINE__);
}

void KVPMProc::addObj(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::addObj", __LINE__);
    const std::string& oid = msg.params.at(0);
    const std::string& xml = msg.params.at(1);
    KVPXLock lock;
    // The oid is not passed on to the adding call, so it is no more than a precondition: when it
    // is missing, nothing is added.
    const bool added = kvpx_get(NULL, oid.c_str()) != NULL && kvpx_add_xml(xml.c_str()) == 0;
    if (!added) {
        fe.print(KVPT_LV_WARN, __LINE__, "Could not add object: oid=%s ; xerr=%d", oid.c_str(),
                 kvpx_error());
        trace_xml_dump(fe, __LINE__, xml);
    }
    fe.exitln(__LINE__);
}

void KVPMProc::delObj(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::delObj", __LINE__);
    const std::string& oid = msg.params.at(0);
    KVPXLock lock;
    // The store refuses the root (an empty oid).
    const int xerr = kvpx_del(NULL, oid.c_str());
    if (xerr != 0)
        fe.print(KVPT_LV_WARN, __LINE__, "Could not delete object: oid=%s ; xerr=%d", oid.c_str(),
                 xerr);
    fe.exitln(__LINE__);
}

void KVPMProc::genOIID(const KVPMMessage& msg) {
    KVTraceFuncEntry fe(&s_trace, "KVPMProc::genOIID", __LINE__);
    int oiid = 0;
    {
        // Locked just for drawing the number, and released before the reply is built.
        KVPXLock lock;
        oiid = kvpx_gen_oiid();
    }
    KVVector<std::string> params;
    // 0 is the failure value: the asker then gets "-1", its own first parameter and "0".
    params.push_back(oiid != 0 ? STATUS_OK : STATUS_FAILED);
    params.push_back(msg.params.at(0));
    params.push_back(int_to_str(oiid));
    reply(msg, KVPM_MSG_OIID_RESULT, params);
    fe.exitln(__LINE__);
}
