#pragma once
// Reading a device description: parsing the file into a document (whitespace kept, so that an
// element written with a line break between its tags has a child node) and the small rules the
// sections share: numbers, attribute presence, element texts, lookups in "TYPES", "COMPONENTS"
// and "COMMANDS".

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include <pugixml.hpp>

// Parses a description held in memory. Throws EDescriptionParseError for a document that is not
// well-formed or has no root element.
std::shared_ptr<pugi::xml_document> ParseDeviceDescription(const QByteArray& Data);
// Reads and parses a description file (the path as given). Throws EDescriptionParseError when the
// file cannot be read, is empty or is not well-formed.
std::shared_ptr<pugi::xml_document> LoadDeviceDescriptionFile(const QString& Path);

// Parses an XML text from outside (a panel list, a panel data file) within bounds: at most
// MaxBytes bytes and MaxDepth levels of nested elements. No DOCTYPE or entity is ever processed
// (only the five predefined entities and character references are decoded). False with the
// reason in Error; Doc is then empty.
bool ParseBoundedXml(const QByteArray& Data, pugi::xml_document& Doc, unsigned Flags, qint64 MaxBytes,
                     int MaxDepth, QString* Error);
// Deepest nesting of elements below Node (Node itself counts 1), found without recursion.
int XmlElementDepth(const pugi::xml_node& Node);

// A number of the description: leading blanks, optional sign, decimal digits, or hexadecimal
// digits after "$", "x" or "0x" (eight hex digits wrap to negative). Throws EConvertError.
qint32 DescStrToInt(const QString& Text);
bool TryDescStrToInt(const QString& Text, qint32& Value);
// The same for a text of the document (UTF-8).
qint32 DescStrToInt(const char* Text);

QString NodeName(const pugi::xml_node& Node);
bool HasAttr(const pugi::xml_node& Node, const char* Name);
QString Attr(const pugi::xml_node& Node, const char* Name);
// The attribute converted as a number, or Default when the attribute is missing.
qint32 AttrInt(const pugi::xml_node& Node, const char* Name, qint32 Default);
// The element's text: its text children joined, whitespace as written.
QString NodeText(const pugi::xml_node& Node);
// The first child element of that exact name.
pugi::xml_node ChildElement(const pugi::xml_node& Node, const QString& Name);
int CountChildElements(const pugi::xml_node& Node, const char* Name);
// The root element of the document that holds Node.
pugi::xml_node DocumentElement(const pugi::xml_node& Node);

// The type definition named TypeName: the child of the root's "TYPES" element. With
// RequireSingleTypes the document must hold exactly one "TYPES" element (FLAG references);
// otherwise the first one counts. Raises EMisingTypeDefinition with TypeName.
pugi::xml_node FindTypeDefinition(const pugi::xml_node& AnyNode, const QString& TypeName,
                                  bool RequireSingleTypes);
pugi::xml_node FindTypeDefinition(const pugi::xml_node& AnyNode, const char* TypeName,
                                  bool RequireSingleTypes);
// The child of the root's first Section element named Name (none when either is missing).
pugi::xml_node FindSectionChild(const pugi::xml_node& AnyNode, const char* Section, const QString& Name);
