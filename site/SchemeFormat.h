#pragma once
// Number formats and small readers of the site scheme file "mapobjects.xml".

#include <QByteArray>
#include <QColor>
#include <QString>

#include <pugixml.hpp>

// Rounds to the nearest integer, halves to the even neighbour. Values beyond +-9.2e18 saturate
// there; NaN gives 0.
long long RoundHalfEven(double Value);
// The same, held within the range of int.
int RoundHalfEvenInt(double Value);

// Hexadecimal as the scheme stores "color" and "size": an optional leading "$", then hex digits
// (32 bits; larger values are refused). Absent or empty: Default with *Ok true.
int ReadSchemeHex(pugi::xml_node Node, const char* Attribute, int Default, bool* Ok = nullptr);
// 8 upper-case hexadecimal digits.
QString FormatSchemeHex(int Value);
// Colours as the scheme stores them (caption "color"): red in the lowest byte, then green, then
// blue.
QColor SchemeColorToQColor(int Value);
int QColorToSchemeColor(const QColor& Colour);
// Decimal number, "." as decimal separator (a "," is taken too), whatever the machine's locale.
// Absent or empty: 0.
double ReadSchemeFloat(pugi::xml_node Node, const char* Attribute, bool* Ok = nullptr);
// Integer text: optional sign and decimal digits, or "$" and hex digits.
int ReadSchemeInt(const QString& Text, bool* Ok = nullptr);
// The value rounded (halves to even) as decimal text.
QString FormatSchemeRounded(double Value);

QString AttrText(pugi::xml_node Node, const char* Attribute);
void SetAttrText(pugi::xml_node Node, const char* Attribute, const QString& Value);
// The child element, appended when missing.
pugi::xml_node EnsureChild(pugi::xml_node Node, const char* Name);

// Moves El (an element without a parent element, possibly of another document) to the end of
// Parent's children and returns it as it now lies in Parent's document.
pugi::xml_node AdoptElement(pugi::xml_node Parent, pugi::xml_node El);
// True when El lies under an element (it is placed in a tree).
inline bool HasParentElement(pugi::xml_node El) {
    return El.parent() && El.parent().type() == pugi::node_element;
}

// "path": panel key up to the first ":", then list name up to the next ":", then the index text.
// Without a second ":" list name and index stay empty.
void SplitItemPath(const QString& Path, QString* DevicePath, QString* EntityPath, QString* EntityId);

// The deepest zone tree a scheme may hold, the main zone counting as the first level.
constexpr int MaxSchemeZoneDepth = 64;

// Checks every number of the zone tree under the document element: "color", "size", sensor
// "place" coordinates, outline "X"/"Y", and that zones are nested no deeper than
// MaxSchemeZoneDepth. False with a text naming the first bad value or the too deep zone.
bool CheckSchemeNumbers(pugi::xml_node DocumentElement, QString* Error);

// The bytes of a scheme file ready for the XML parser. A file whose XML declaration names an
// 8-bit character encoding (such as windows-1251) is decoded and given back as UTF-8 with its
// declaration saying so, so its texts read right and a document written back stays consistent.
// Files in UTF-8, with a byte order mark, without a declaration or in an encoding this machine
// does not know are given back unchanged.
QByteArray SchemeBytesAsUtf8(const QByteArray& Data);
