#include "flash_dlg.h"

#include "kvptlib.h"

KVPT_MODULE(s_trace, "FLASHDLG");

namespace {

// The movie player control is not part of this library yet: every machine
// counts as having it in a version that will do.
bool player_installed(KVPDDialog*) { return true; }

KVPDPlayerCheck s_check = player_installed;

}  // namespace

void kvpd_set_player_check(KVPDPlayerCheck check) { s_check = check ? check : player_installed; }

bool CheckShockwaveFlashVersion(KVPDDialog* dialog) {
    KVTraceFuncEntry fe(&s_trace, "CheckShockwaveFlashVersion", __LINE__);
    const bool ok = s_check(dialog);
    fe.print(KVPT_LV_LOW, __LINE__, "Ret=%s", ok ? KVLT_TRUE : KVLT_FALSE);
    fe.exitln(__LINE__);
    return ok;
}
