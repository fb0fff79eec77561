#include "kvpm_encdec.h"

namespace {

// Until the settings value cipher is in, every value is refused: the store then
// saves marked values as plain text and keeps stored ones as they are.
int __stdcall refuse_value(const char* in, int inlen, char* out, int outsize) { return -1; }

}  // namespace

KVPMValueCipher value_cipher_callbacks() { return {refuse_value, refuse_value}; }
