// Small readers of TinyXML elements shared by the loader, the XML text functions and
// the savers.
#ifndef KVPX_XML_H
#define KVPX_XML_H

#include <string>

#include "tinyxml.h"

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
