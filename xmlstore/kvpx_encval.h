// Values marked for encryption pass through the clients' encrypt and decrypt
// callbacks, with the callbacks' two-call size protocol.
#ifndef KVPX_ENCVAL_H
#define KVPX_ENCVAL_H

#include <string>

// False (out untouched) when there is no callback or it fails.
bool encrypt_value(const std::string& in, std::string& out);
bool decrypt_value(const std::string& in, std::string& out);

#endif
