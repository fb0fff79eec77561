// Object addresses (oids) and object names.
#ifndef KVPX_OID_H
#define KVPX_OID_H

#include <string>

#include "kvvector.h"

// Splits a dotted oid into its names. False for an oid with a blank, "<" or ">",
// an empty name (leading dot, two dots in a row) or the bare "."; one trailing
// "." is ignored and the empty oid gives no names. `names` is replaced.
bool split_oid(const std::string& oid, KVVector<std::string>& names);

// True when the name can be written as an XML tag that the loader reads back:
// a letter, "_" or a byte from 127 on first, then also digits, "-", "." and ":".
bool kvpx_is_xml_name(const std::string& name);

#endif
