#include "kvpm_encdec.h"

#include "kvp_cipher.h"

#include <mutex>

// The module this code is linked into, whatever the module's name or folder.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

std::once_flag s_pass_phrase_loaded;

// The pass phrase is a setting of the installation: it is read before the store is
// bound and never traced.
void load_pass_phrase() { load_value_pass_phrase(reinterpret_cast<HMODULE>(&__ImageBase)); }

}  // namespace

KVPMValueCipher value_cipher_callbacks() {
    std::call_once(s_pass_phrase_loaded, load_pass_phrase);
    return {encrypt_setting, decrypt_setting};
}
