// Texts of the movie channel: a received text split into its code and parameters,
// fields and rows read from its XML parameter, and $(name) expansion.
#ifndef KVMP_TEXT_H
#define KVMP_TEXT_H

#include <functional>
#include <map>
#include <string>
#include <vector>

// Code and parameters as the message text defines them: "," separates, and from
// the first "<?" on the rest is one last parameter. False when there is no code.
bool kvmp_split_message(const std::string& text, int* code, std::vector<std::string>* params);

using KVMPRow = std::map<std::string, std::string>;
// The rows of an XML text: every element named `item`, depth first; a row holds the
// element's attributes and the texts of its child elements, under their names, and
// of deeper elements under the names on the way joined by "." ("source.number");
// the element's own text is the field "value" unless a child element is named so.
std::vector<KVMPRow> kvmp_xml_rows(const std::string& xml, const std::string& item);
// A field of an XML text by path from the root element: "a/b" the text of child b of
// child a, "a/@n" attribute n of child a, "" or "@n" the root's text or attribute.
std::string kvmp_xml_field(const std::string& xml, const std::string& path);

// The text with the five XML markup characters written as entities.
std::string kvmp_xml_escape(const std::string& text);

// True when value equals one of the "|"-separated alternatives; an alternative that
// ends in "*" matches every value that begins with the rest of it.
bool kvmp_matches(const std::string& value, const std::string& alternatives);

// Replaces each $(name) by lookup(name); a name may hold $(other), expanded first.
// An unclosed "$(" stays as it is.
std::string kvmp_expand(const std::string& text, const std::function<std::string(const std::string&)>& lookup);

#endif
