// Values marked for encryption pass through the clients' encrypt and decrypt
// callbacks, with the callbacks' two-call size protocol.
#ifndef KVPX_ENCVAL_H
#define KVPX_ENCVAL_H

#include <string>

class KVPXObj;

// False (out untouched) when there is no callback or it fails.
bool encrypt_value(const std::string& in, std::string& out);
bool decrypt_value(const std::string& in, std::string& out);

// What a trace line shows of an object's value: a marked value never in the clear.
const char* kvpx_traced_value(KVPXObj* obj, const char* value);

#endif
