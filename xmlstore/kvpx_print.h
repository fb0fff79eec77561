// XML text of TinyXML nodes in a string: the layout of TinyXML's printing into a file
// from a start depth, or its compact stream form.
#ifndef KVPX_PRINT_H
#define KVPX_PRINT_H

#include "tinyxml.h"

// Appends the node's text to `out`. A depth of 0 or more gives the layout that TinyXML
// prints into a file (Print(FILE*, depth)), indented by four blanks per level; a negative
// depth gives TinyXML's stream form without indentation or line breaks, and a document
// then streams its nodes up to and including its first element. NULL does nothing.
void PrintToString(const TiXmlNode* node, TIXML_STRING* out, int depth);

// An attribute as an element prints it: name="value", or name='value' when the value
// holds a double quote.
void PrintToString(const TiXmlAttribute* attribute, TIXML_STRING* out, int depth);

#endif
