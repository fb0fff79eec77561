// The store's callbacks for encrypted values.
#ifndef KVPM_ENCDEC_H
#define KVPM_ENCDEC_H

#include "kvpx_client.h"

struct KVPMValueCipher {
    kvpx_encdec encrypt;
    kvpx_encdec decrypt;
};

// What kvpm_init registers with kvpx_set_encdec.
KVPMValueCipher value_cipher_callbacks();

#endif
