#pragma once
// The panel maker's data file of one programmed panel (ZDF), as the editor and the sharing server
// read it: an XML document whose elements are "ELEMENT", "ELEMENTS", "PROPERTIES" and "PROPERTY",
// an element's identity its "ID" attribute and every value the "VALUE" attribute of a
// "PROPERTY", written as hexadecimal digits.
//
// A ZDF file comes from outside: it is read within bounds of size and depth, no DOCTYPE or entity
// is processed, and a file that does not load is refused with its name and the reason. Values
// are decoded when they are asked for; a missing property or a value that is not hexadecimal
// raises EZdfError, so a caller stops where the part of the file it reads is faulty and keeps
// what it stored before.

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

#include <pugixml.hpp>

class EZdfError : public std::runtime_error {
public:
    explicit EZdfError(const QString& Message) : std::runtime_error(Message.toStdString()) {}
};

// Value encodings. Every value is consumed from the front in groups; a last group shorter than
// its width is decoded by the same rule with the missing characters left out. Raise EZdfError for
// a character that is not a hexadecimal digit.
namespace ZdfValue {
// Groups of 4: one UTF-16 unit, low byte first ("4100" is "A"); units of 0 stay in the text.
QString DecodeName(const QString& Value);
// Groups of 2: one byte in decimal; joined by "." ("0A000001" is "10.0.0.1").
QString DecodeHostIP(const QString& Value);
// Groups of 4 read as for a name, each written in decimal, joined without separator ("581B" is
// "7000").
QString DecodePort(const QString& Value);
// Groups of 2: one byte each.
QByteArray DecodeBytes(const QString& Value);
// Groups of 2: one byte each, decreased by 1 modulo 256 ("01" is 00, "00" is FF).
QByteArray DecodeZone(const QString& Value);
} // namespace ZdfValue

class TZdfFile {
public:
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;
    static constexpr int MaxDepth = 256;

    // Loads the file; false with "ZDF file \"NAME\": reason" in Error when it does not exist,
    // cannot be read, is too large or too deep, or is not well-formed XML.
    bool Load(const QString& FileName, QString* Error);
    // The same for a file's content held in memory (Name names it in the error).
    bool LoadData(const QByteArray& Data, const QString& Name, QString* Error);
    bool IsLoaded() const { return static_cast<bool>(FDocument.document_element()); }
    const QString& FileName() const { return FName; }
    const pugi::xml_document& Document() const { return FDocument; }

    // The network settings: properties "Name", "HostIP" and "Port" of the first "ELEMENT" with
    // "ID" "TAVO_NETWORK" (at any depth), decoded; the name ends at its first NUL character.
    QString NetworkName() const;
    QString NetworkHostIP() const;
    QString NetworkPort() const;

    // Every "ELEMENT" with "ID" "TAVO_ZONE" at any depth, in document order (the n-th is zone n).
    std::vector<pugi::xml_node> Zones() const;
    // The zone's "ZONENAME", decoded as bytes. Place, when given, says in errors where the
    // element lies ("zone 3", ZonePlace).
    QByteArray ZoneName(const pugi::xml_node& Zone, const QString& Place = {}) const;

    // Loop L (1 to 4): the L-th "ELEMENT" child of an "ELEMENTS" child of an "ELEMENT" with "ID"
    // "TAVO_LOOPDEVICES" (the first in document order); null when the file has none.
    pugi::xml_node Loop(int L) const;
    // The loop's sensors: every "ELEMENTS"/"ELEMENT" below its "ELEMENTS"/"ELEMENT" with "ID"
    // "TAVO_SENSORS"; when that gives none, every "ELEMENTS"/"ELEMENT" directly below the loop.
    std::vector<pugi::xml_node> Sensors(const pugi::xml_node& Loop) const;
    // The loop's modules: every "ELEMENTS"/"ELEMENT" below its "ELEMENTS"/"ELEMENT" with "ID"
    // "TAVO_MODULES" (no second form).
    std::vector<pugi::xml_node> Modules(const pugi::xml_node& Loop) const;

    struct TDeviceValues {
        QByteArray Name;  // "NAME"
        QByteArray Type;  // "TYPE"
        QByteArray Zone;  // "ZONE", each byte decreased by 1
        QByteArray State; // "DEVICESTATE"
    };
    // The four values of a sensor or module, decoded in the order NAME, TYPE, ZONE, DEVICESTATE;
    // Place as for ZoneName ("loop 4, sensor 1", DevicePlace).
    TDeviceValues DeviceValues(const pugi::xml_node& Device, const QString& Place = {}) const;

    // The "VALUE" of the "PROPERTIES"/"PROPERTY" with that "ID" of an element; raises EZdfError
    // when there is none.
    QString PropertyValue(const pugi::xml_node& Element, const char* Id, const QString& Place = {}) const;

    // Places as errors name them, counted from 1: "zone 3", "loop 4, sensor 1", "loop 2, module 5".
    static QString ZonePlace(int Index);
    static QString DevicePlace(int Loop, bool Sensor, int Index);
    // "ZDF file \"NAME\": " followed by Place and ": " (when given) and What.
    QString Fault(const QString& What, const QString& Place = {}) const;

private:
    pugi::xml_node NetworkElement() const;
    // A property's value decoded; a value that does not decode raises with the file, the place
    // and the property.
    template <class TDecoder>
    auto Decoded(const pugi::xml_node& Element, const char* Id, TDecoder Decoder,
                 const QString& Place) const {
        const QString value = PropertyValue(Element, Id, Place);
        try {
            return Decoder(value);
        } catch (const EZdfError& e) {
            throw EZdfError(Fault(QStringLiteral("property \"%1\": %2")
                                      .arg(QString::fromLatin1(Id), QString::fromUtf8(e.what())),
                                  Place));
        }
    }

    pugi::xml_document FDocument;
    QString FName;
};
