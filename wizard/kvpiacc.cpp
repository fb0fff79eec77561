// The export: the installer's post-install step.
#include "kvpiacc.h"

#include "kvpi_accdlg.h"
#include "kvpi_store.h"
#include "kvpi_text.h"

extern "C" int __stdcall SPRunPostInstall(HWND parent, const char* install_folder, const char* text, int value) {
    // No exception may cross the C interface into the installer, so whatever is thrown becomes a
    // result code. A dialog that never started counts as not saved.
    try {
        KVPIAccDlg dialog(kvpi_module(), parent, kvpi_root_folder(install_folder));
        dialog.runModal();
        return dialog.started() && !dialog.saveFailed() ? KVPI_OK : KVPI_NOT_SAVED;
    } catch (...) {
        return KVPI_NOT_SAVED;
    }
}
