// Small readers of TinyXML elements shared by the loader, the XML text functions and
// the savers.
#ifndef KVPX_XML_H
#define KVPX_XML_H

#include <stddef.h>

#include <string>

#include "kvptlib.h"
#include "kvvector.h"
#include "tinyxml.h"

// Deeper than any real data reaches. Texts whose elements nest deeper, and oids of
// xObjEnt elements with more names, are refused before anything recurses over them:
// the parser and the tree's walks go down one call per level.
const int KVPX_MAX_DEPTH = 256;

// True when no element of the XML text (up to `length` bytes or its first NUL) lies
// more than KVPX_MAX_DEPTH levels deep. One pass over the text, no recursion; it
// counts at least as deep as the parser would go.
bool kvpx_nesting_within_limit(const char* text, size_t length);

// split_oid for the oid of an xObjEnt: an oid of more than KVPX_MAX_DEPTH names is
// refused too, with a trace line in the caller's entry.
bool kvpx_split_element_oid(KVTraceFuncEntry& fe, const std::string& oid,
                            KVVector<std::string>& names);

// The attribute's value; "" when absent.
inline const char* kvpx_attr(const TiXmlElement* elem, const char* name) {
    const char* value = elem->Attribute(name);
    return value ? value : "";
}

// The element's text: its first child when that is a text node; NULL otherwise.
inline const TiXmlText* kvpx_first_text(const TiXmlElement* elem) {
    const TiXmlNode* first = elem->FirstChild();
    return first ? first->ToText() : NULL;
}

// True when the element names an array item by a non-empty "oiid".
inline bool kvpx_has_oiid(const TiXmlElement* elem) { return *kvpx_attr(elem, "oiid") != '\0'; }

#endif
