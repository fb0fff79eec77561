// Printing of TinyXML nodes into a string, indented like TinyXML's file output or compact.
#include "kvpx_print.h"

namespace {

void indent(TIXML_STRING* out, int depth) {
    for (int i = 0; i < depth; ++i) out->append("    ");
}

// TinyXML prints raw values with "%s": a value ends at its first NUL.
void append_raw(TIXML_STRING* out, const TIXML_STRING& value) { out->append(value.c_str()); }

// Documents and elements print their children through this function, so the nesting of the nodes
// is also the nesting of the calls.
void print_indented(const TiXmlNode* node, TIXML_STRING* out, int depth);

// Children keep the document's own depth, and each one is followed by a line break, the last one
// too. The break is a bare line feed because file_bytes in kvpx_save.cpp puts a CR before each
// one; a CR added here would be doubled in the store file.
void print_document(const TiXmlDocument* doc, TIXML_STRING* out, int depth) {
    for (const TiXmlNode* child = doc->FirstChild(); child; child = child->NextSibling()) {
        print_indented(child, out, depth);
        out->append("\n");
    }
}

void print_element(const TiXmlElement* element, TIXML_STRING* out, int depth) {
    indent(out, depth);
    out->append("<");
    append_raw(out, element->ValueTStr());
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
        out->append(" ");
        PrintToString(a, out, depth);
    }

    const TiXmlNode* first = element->FirstChild();
    if (!first) {
        out->append(" />");
        return;
    }
    out->append(">");
    // A lone text child stays on the line of its tags, since a break around it would add white
    // space to the element's text.
    if (first == element->LastChild() && first->ToText()) {
        print_indented(first, out, depth + 1);
    } else {
        for (const TiXmlNode* child = first; child; child = child->NextSibling()) {
            // Text follows its sibling directly. An element at depth 0 holding an element b and
            // then the text x gives b on a new line behind four blanks, x right after it, and the
            // closing tag on the next line.
            if (!child->ToText()) out->append("\n");
            print_indented(child, out, depth + 1);
        }
        out->append("\n");
        indent(out, depth);
    }
    out->append("</");
    append_raw(out, element->ValueTStr());
    out->append(">");
}

void print_text(const TiXmlText* text, TIXML_STRING* out, int depth) {
    if (text->CDATA()) {
        // Character data keeps its raw text on a line of its own.
        out->append("\n");
        indent(out, depth);
        out->append("<![CDATA[");
        append_raw(out, text->ValueTStr());
        out->append("]]>\n");
        return;
    }
    // Markup characters become entities here, so an ampersand in the value reads back as one. The
    // CDATA branch must stay raw, as entities are not decoded inside it.
    TiXmlBase::EncodeString(text->ValueTStr(), out);
}

// Apart from CDATA text, a node brings no line breaks around itself: the caller places them, as it
// knows whether the node shares a line.
void print_indented(const TiXmlNode* node, TIXML_STRING* out, int depth) {
    switch (node->Type()) {
    case TiXmlNode::TINYXML_DOCUMENT:
        print_document(node->ToDocument(), out, depth);
        break;
    case TiXmlNode::TINYXML_ELEMENT:
        print_element(node->ToElement(), out, depth);
        break;
    case TiXmlNode::TINYXML_TEXT:
        print_text(node->ToText(), out, depth);
        break;
    case TiXmlNode::TINYXML_COMMENT:
        indent(out, depth);
        out->append("<!--");
        append_raw(out, node->ValueTStr());
        out->append("-->");
        break;
    case TiXmlNode::TINYXML_DECLARATION:
        node->ToDeclaration()->Print(nullptr, depth, out);
        break;
    case TiXmlNode::TINYXML_UNKNOWN:
        indent(out, depth);
        out->append("<");
        append_raw(out, node->ValueTStr());
        out->append(">");
        break;
    default:
        break;
    }
}

void print_compact(const TiXmlNode* node, TIXML_STRING* out) {
    const TiXmlDocument* doc = node->ToDocument();
    if (!doc) {
        *out << *node;
        return;
    }
    // A streamed document ends with its root element.
    for (const TiXmlNode* child = doc->FirstChild(); child; child = child->NextSibling()) {
        *out << *child;
        if (child->ToElement()) break;
    }
}

}  // namespace

void PrintToString(const TiXmlNode* node, TIXML_STRING* out, int depth) {
    if (!node || !out) return;
    if (depth < 0)
        print_compact(node, out);
    else
        print_indented(node, out, depth);
}

// The blank in front belongs to print_element, so this text starts with the attribute's name.
void PrintToString(const TiXmlAttribute* attribute, TIXML_STRING* out, int depth) {
    if (attribute && out) attribute->Print(nullptr, depth, out);
}
