// The store's callbacks for encrypted values: the settings value cipher with the
// installation's value pass phrase.
#ifndef KVPM_ENCDEC_H
#define KVPM_ENCDEC_H

#include "kvpx_client.h"

struct KVPMValueCipher {
    kvpx_encdec encrypt;
    kvpx_encdec decrypt;
};

// What kvpm_init registers with kvpx_set_encdec. The first call reads the value pass
// phrase from "kvphone.ini" beside this module; later calls keep what it read.
KVPMValueCipher value_cipher_callbacks();

#endif
