// The current user's name and number, handed to the core for outgoing calls.
#include "kvpm_iaxc.h"

#include "kvpm_paths.h"
#include "kvpm_text.h"
#include "kvpm_trace.h"
#include "kvpx_client.h"

#include <string>

// Reads the user that the tree refers to under the store lock, joins fname and lname into one name
// and passes it on with the number.
KVPT_MODULE(s_trace, "KVPMIAXC");

namespace {

std::string text_at(KVPXObj* obj, const char* key) {
    const char* s = kvpx_obj_val(obj, key);
    return s ? s : "";
}

}  // namespace

bool KVPMIax::update_caller_id() {
    KVTraceFuncEntry fe(&s_trace, "KVPMIax::update_caller_id", __LINE__);
    KVPXLock lock;
    KVPXObj* user = kvpx_get_ref(NULL, KVPM_OID_CORE_USER);
    // Without a current user both texts are empty and are still sent, replacing those of an
    // earlier user.
    const std::string name = user ? join_words(text_at(user, "fname"), text_at(user, "lname")) : "";
    const std::string number = user ? text_at(user, "number") : "";
    fe.print(KVPT_LV_LOW, __LINE__, "name=%s ; number=%s", name.c_str(), number.c_str());
    kvph_set_callerid(name.c_str(), number.c_str());
    return kvpt_ret(fe, __LINE__, true);
}
