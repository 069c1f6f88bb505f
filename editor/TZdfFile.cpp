/*
 * Reads a panel's ZDF file into a pugixml document and answers queries over it, decoding
 * hexadecimal property values when asked. Load bounds the read from disk, and LoadData parses with
 * the size and depth limits. Later queries walk FDocument: forEachElement searches elements by ID,
 * children and devicesOf follow the "ELEMENTS"/"ELEMENT" steps, and PropertyValue with Decoded
 * fetches and decodes one value. Every failure message is built by Fault, so it carries the file's
 * base name and, when given, the place. Queries on a document that did not load find nothing:
 * NetworkElement throws, Zones is empty and Loop is null.
 */
#include "TZdfFile.h"
#include "XmlElements.h"

#include "TDataLevelExchage.h"
#include "TDescriptionXml.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

// The number of a text of hexadecimal digits (at most four).
int hexNumber(const QString& Value, const QString& Digits) {
    // Digits accumulate most significant first: "1B58" gives 1·4096 + 11·256 + 5·16 + 8 = 7000.
    // Empty Digits give 0. Value serves only the error message.
    int n = 0;
    for (QChar c : Digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            throw EZdfError(QStringLiteral("value \"%1\" is not hexadecimal").arg(Value));
        n = n * 16 + d;
    }
    return n;
}

// Splits Value into groups of Width characters (the last one may be shorter) and decodes each.
template <class TFn> void forEachGroup(const QString& Value, int Width, TFn Fn) {
    // mid clamps at the end: "ABC" in width 2 gives "AB" then "C". An empty Value calls Fn never.
    for (qsizetype i = 0; i < Value.size(); i += Width)
        Fn(Value.mid(i, Width));
}

// A group of four read low byte first: characters 3 and 4, then 1 and 2 (missing ones left out).
int lowByteFirst(const QString& Value, const QString& Group) {
    // "4100" is read as "0041", which is 65. A short group "415" becomes "5" + "41", so it is read
    // as "541".
    return hexNumber(Value, Group.mid(2, 2) + Group.left(2));
}

const QString NetworkPlace = QStringLiteral("network settings");

bool hasId(const pugi::xml_node& Node, const char* Id) {
    // Only elements named "ELEMENT" count; another element with a matching ID is ignored.
    return TavoXml::IsElement(Node, "ELEMENT") && std::strcmp(Node.attribute("ID").value(), Id) == 0;
}

// Every element below Root in document order, without recursion; Fn returns false to stop.
void forEachElement(const pugi::xml_node& Root, const std::function<bool(const pugi::xml_node&)>& Fn) {
    // The walk is preorder. Fn sees each element before its children, so a false return also skips
    // the subtree. Non-element nodes are stepped over without being passed to Fn or descended
    // into.
    pugi::xml_node n = Root.first_child();
    while (n) {
        if (n.type() == pugi::node_element && !Fn(n))
            return;
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        // The climb stops at Root, so nodes after Root are never visited.
        while (n && !n.next_sibling()) {
            n = n.parent();
            if (n == Root)
                return;
        }
        if (n)
            n = n.next_sibling();
    }
}

// Children of Parent named Child, then their children named Grandchild (the "ELEMENTS"/"ELEMENT"
// steps of the file's paths), in document order.
std::vector<pugi::xml_node> children(const pugi::xml_node& Parent, const char* Child,
                                     const char* Grandchild) {
    // The walk goes exactly two levels down; deeper matches are not collected.
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = Parent.first_child(); c; c = c.next_sibling())
        if (TavoXml::IsElement(c, Child))
            for (pugi::xml_node g = c.first_child(); g; g = g.next_sibling())
                if (TavoXml::IsElement(g, Grandchild))
                    out.push_back(g);
    return out;
}

// The devices below the loop's "ELEMENTS"/"ELEMENT" groups with the given ID.
std::vector<pugi::xml_node> devicesOf(const pugi::xml_node& Loop, const char* GroupId) {
    // Several groups with the same ID have their devices concatenated in document order.
    std::vector<pugi::xml_node> out;
    for (const pugi::xml_node& group : children(Loop, "ELEMENTS", "ELEMENT"))
        if (hasId(group, GroupId))
            for (const pugi::xml_node& device : children(group, "ELEMENTS", "ELEMENT"))
                out.push_back(device);
    return out;
}

} // namespace

namespace ZdfValue {

QString DecodeName(const QString& Value) {
    QString name;
    forEachGroup(Value, 4, [&](const QString& g) {
        // An odd group count is fine; a value whose length is not a multiple of 4 ends with a
        // short group read as in lowByteFirst.
        name.append(QChar(static_cast<char16_t>(lowByteFirst(Value, g))));
    });
    return name;
}

QString DecodeHostIP(const QString& Value) {
    QStringList parts;
    // "0A0B" gives "10.11"; a short last group "0A0" gives "10.0".
    forEachGroup(Value, 2, [&](const QString& g) { parts << QString::number(hexNumber(Value, g)); });
    return parts.join(u'.');
}

QString DecodePort(const QString& Value) {
    QString port;
    // Each group's number is written separately with no separator or padding: "581B0100" gives
    // "7000" followed by "1", so "70001".
    forEachGroup(Value, 4, [&](const QString& g) { port += QString::number(lowByteFirst(Value, g)); });
    return port;
}

QByteArray DecodeBytes(const QString& Value) {
    QByteArray bytes;
    // Each group yields 0 to 255; a short last group "A" gives 10.
    forEachGroup(Value, 2, [&](const QString& g) { bytes.append(static_cast<char>(hexNumber(Value, g))); });
    return bytes;
}

QByteArray DecodeZone(const QString& Value) {
    QByteArray bytes = DecodeBytes(Value);
    for (char& b : bytes)
        b = static_cast<char>((static_cast<quint8>(b) + 255) % 256);
    return bytes;
}

} // namespace ZdfValue

bool TZdfFile::Load(const QString& FileName, QString* Error) {
    // The document is cleared first, so a failed Load leaves IsLoaded false. The name is set even
    // on failure so that Fault can cite it.
    FDocument.reset();
    FName = FileName;
    QFile file(FileName);
    if (!file.exists()) {
        if (Error)
            *Error = Fault(QStringLiteral("the file does not exist"));
        return false;
    }
    // The size is checked up front; a file that grows afterwards is caught by the read loop.
    if (file.size() > MaxFileBytes) {
        if (Error)
            *Error = Fault(QStringLiteral("larger than %1 bytes").arg(MaxFileBytes));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (Error)
            *Error = Fault(file.errorString());
        return false;
    }
    // What the file holds, read in pieces: never a buffer of the bound's size for a small file,
    // and one byte beyond the bound at most when the file grew meanwhile (refused below).
    QByteArray data;
    // Reserving at most the bound plus one byte keeps a small file's buffer small.
    data.reserve(static_cast<qsizetype>(std::min<qint64>(file.size(), MaxFileBytes) + 1));
    char piece[64 * 1024];
    // Each read asks for at most the remaining allowance plus one, so data ends at no more than
    // MaxFileBytes + 1 bytes. The stack buffer piece holds 64 KiB per read.
    while (data.size() <= MaxFileBytes) {
        const qint64 n = file.read(piece, std::min<qint64>(sizeof piece, MaxFileBytes + 1 - data.size()));
        if (n < 0) {
            if (Error)
                *Error = Fault(file.errorString());
            return false;
        }
        // A read of 0 bytes is end of file and ends the loop.
        if (n == 0)
            break;
        data.append(piece, static_cast<qsizetype>(n));
    }
    return LoadData(data, FileName, Error);
}

bool TZdfFile::LoadData(const QByteArray& Data, const QString& Name, QString* Error) {
    FName = Name;
    QString why;
    // The parser gets the same byte bound and MaxDepth; its reason for refusal is wrapped by
    // Fault.
    if (!ParseBoundedXml(Data, FDocument, pugi::parse_default, MaxFileBytes, MaxDepth, &why)) {
        if (Error)
            *Error = Fault(why);
        return false;
    }
    return true;
}

QString TZdfFile::Fault(const QString& What, const QString& Place) const {
    // Only the base name is shown: "panels/a.zdf" with place "zone 3" gives ZDF file "a.zdf": zone
    // 3: followed by the reason.
    return QStringLiteral("ZDF file \"%1\": %2")
        .arg(QFileInfo(FName).fileName(), Place.isEmpty() ? What : Place + QStringLiteral(": ") + What);
}

QString TZdfFile::ZonePlace(int Index) {
    // Index is 0-based: ZonePlace(2) gives "zone 3".
    return QStringLiteral("zone %1").arg(Index + 1);
}

QString TZdfFile::DevicePlace(int Loop, bool Sensor, int Index) {
    // DevicePlace(2, false, 4) gives "loop 2, module 5".
    return QStringLiteral("loop %1, %2 %3")
        .arg(Loop)
        .arg(Sensor ? QStringLiteral("sensor") : QStringLiteral("module"))
        .arg(Index + 1);
}

QString TZdfFile::PropertyValue(const pugi::xml_node& Element, const char* Id, const QString& Place) const {
    // The first PROPERTY with the ID decides: if it lacks "VALUE", the search breaks and throws
    // even when a later one has a value. A present but empty "VALUE" gives empty text.
    for (const pugi::xml_node& p : children(Element, "PROPERTIES", "PROPERTY"))
        if (std::strcmp(p.attribute("ID").value(), Id) == 0) {
            if (!p.attribute("VALUE"))
                break;
            return QString::fromUtf8(p.attribute("VALUE").value());
        }
    throw EZdfError(
        Fault(QStringLiteral("element \"%1\" has no property \"%2\"")
                  .arg(QString::fromUtf8(Element.attribute("ID").value()), QString::fromLatin1(Id)),
              Place));
}

pugi::xml_node TZdfFile::NetworkElement() const {
    pugi::xml_node found;
    // The search stops at the first match.
    forEachElement(FDocument, [&](const pugi::xml_node& n) {
        if (!hasId(n, "TAVO_NETWORK"))
            return true;
        found = n;
        return false;
    });
    if (!found)
        throw EZdfError(Fault(QStringLiteral("no network settings (element \"TAVO_NETWORK\")")));
    return found;
}

QString TZdfFile::NetworkName() const {
    QString name = Decoded(NetworkElement(), "Name", ZdfValue::DecodeName, NetworkPlace);
    // A name ends at its first NUL: what follows is no part of it, and a scheme or panel list
    // could not hold the character.
    if (const qsizetype nul = name.indexOf(QChar(u'\0')); nul >= 0)
        name.truncate(nul);
    return name;
}

QString TZdfFile::NetworkHostIP() const {
    return Decoded(NetworkElement(), "HostIP", ZdfValue::DecodeHostIP, NetworkPlace);
}

QString TZdfFile::NetworkPort() const {
    return Decoded(NetworkElement(), "Port", ZdfValue::DecodePort, NetworkPlace);
}

std::vector<pugi::xml_node> TZdfFile::Zones() const {
    std::vector<pugi::xml_node> zones;
    forEachElement(FDocument, [&](const pugi::xml_node& n) {
        // Returning true keeps the walk going, so nested zones are collected as well.
        if (hasId(n, "TAVO_ZONE"))
            zones.push_back(n);
        return true;
    });
    return zones;
}

QByteArray TZdfFile::ZoneName(const pugi::xml_node& Zone, const QString& Place) const {
    return Decoded(Zone, "ZONENAME", ZdfValue::DecodeBytes, Place);
}

pugi::xml_node TZdfFile::Loop(int L) const {
    // An L outside 1 to 4 gives a null node without searching.
    if (L < 1 || L > 4)
        return {};
    pugi::xml_node loop;
    forEachElement(FDocument, [&](const pugi::xml_node& n) {
        if (!hasId(n, "TAVO_LOOPDEVICES"))
            return true;
        // The first L-th loop element in document order, over every "ELEMENTS" child.
        for (pugi::xml_node group = n.first_child(); group && !loop; group = group.next_sibling()) {
            if (!TavoXml::IsElement(group, "ELEMENTS"))
                continue;
            // Counting restarts in every "ELEMENTS" group, so L counts within one group, not
            // across groups.
            int k = 0;
            for (pugi::xml_node e = group.first_child(); e; e = e.next_sibling())
                if (TavoXml::IsElement(e, "ELEMENT") && ++k == L) {
                    loop = e;
                    break;
                }
        }
        // If one "TAVO_LOOPDEVICES" element is too short, the walk goes on to the next one.
        return !loop;
    });
    return loop;
}

std::vector<pugi::xml_node> TZdfFile::Sensors(const pugi::xml_node& Loop) const {
    std::vector<pugi::xml_node> sensors = devicesOf(Loop, "TAVO_SENSORS");
    // The fallback takes every "ELEMENTS"/"ELEMENT" of the loop, group elements included.
    if (sensors.empty())
        sensors = children(Loop, "ELEMENTS", "ELEMENT");
    return sensors;
}

std::vector<pugi::xml_node> TZdfFile::Modules(const pugi::xml_node& Loop) const {
    return devicesOf(Loop, "TAVO_MODULES");
}

TZdfFile::TDeviceValues TZdfFile::DeviceValues(const pugi::xml_node& Device, const QString& Place) const {
    TDeviceValues v;
    // The first missing or undecodable property throws, so later values of this device are not
    // read.
    v.Name = Decoded(Device, "NAME", ZdfValue::DecodeBytes, Place);
    v.Type = Decoded(Device, "TYPE", ZdfValue::DecodeBytes, Place);
    v.Zone = Decoded(Device, "ZONE", ZdfValue::DecodeZone, Place);
    v.State = Decoded(Device, "DEVICESTATE", ZdfValue::DecodeBytes, Place);
    return v;
}
