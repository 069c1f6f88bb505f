/*
 * Converts between the site scheme's XML attributes and program values. It rounds coordinates half
 * to even, with saturation at the integer range. It reads hexadecimal, integer and decimal
 * attributes in the forms a scheme may hold. It packs colours with red in the low byte, and splits
 * item paths. CheckSchemeNumbers walks the main zone, its nested zones and their sensors, and
 * names the first attribute that would not parse. SchemeBytesAsUtf8 recodes a file declared in an
 * 8-bit encoding into UTF-8 before parsing, and rewrites its declaration to match.
 */
#include "SchemeFormat.h"
#include "XmlElements.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <QRegularExpression>
#include <QStringDecoder>

// Ties go to the even neighbour: 2.5 gives floor 2 with D 0.5, and 2 is even, so 2. 3.5 gives 4.
// -2.5 gives floor -3 with D 0.5; fmod(-3, 2) is -1, so F becomes -2. NaN gives 0.
long long RoundHalfEven(double Value) {
    // Coordinates come from the scheme file: a value beyond the integer range saturates instead
    // of overflowing the conversion.
    constexpr double Limit = 9.2e18; // below 2^63, exactly representable
    if (std::isnan(Value))
        return 0;
    if (Value >= Limit)
        return static_cast<long long>(Limit);
    if (Value <= -Limit)
        return -static_cast<long long>(Limit);
    // D lies in [0, 1), so only the fraction decides whether F moves up by one.
    double F = std::floor(Value);
    const double D = Value - F;
    if (D > 0.5 || (D == 0.5 && std::fmod(F, 2.0) != 0.0))
        F += 1.0;
    return static_cast<long long>(F);
}

// Rounds as RoundHalfEven does and then clamps to int, so 3e9 gives INT_MAX instead of a wrapped
// value.
int RoundHalfEvenInt(double Value) {
    const long long V = RoundHalfEven(Value);
    return static_cast<int>(
        std::clamp<long long>(V, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString AttrText(pugi::xml_node Node, const char* Attribute) {
    return TavoXml::AttributeText(Node, Attribute);
}

// An existing attribute is overwritten in place and a missing one is appended; the value is stored
// as UTF-8.
void SetAttrText(pugi::xml_node Node, const char* Attribute, const QString& Value) {
    pugi::xml_attribute A = Node.attribute(Attribute);
    if (!A)
        A = Node.append_attribute(Attribute);
    A.set_value(Value.toUtf8().constData());
}

// Returns the first element child of that name, creating one only when there is none, so repeated
// calls do not add duplicates.
pugi::xml_node EnsureChild(pugi::xml_node Node, const char* Name) {
    pugi::xml_node C = TavoXml::FirstElementChild(Node, Name);
    return C ? C : Node.append_child(Name);
}

// Within one document the node is moved. From another document it is copied and the original is
// removed from its old parent, so callers must use the returned node and not El.
pugi::xml_node AdoptElement(pugi::xml_node Parent, pugi::xml_node El) {
    if (El.root() == Parent.root())
        return Parent.append_move(El);
    pugi::xml_node Copy = Parent.append_copy(El);
    if (pugi::xml_node Old = El.parent())
        Old.remove_child(El);
    return Copy;
}

namespace {
// An optional '$' is dropped, and leading zeros are stripped only while more than 8 digits remain.
// "000000FF00" becomes "0000FF00", which is 0xFF00, while nine significant digits are refused. A
// leading sign is refused even where toUInt would take it.
bool parseHex(QString T, quint32* Out) {
    if (T.startsWith(u'$'))
        T.remove(0, 1);
    while (T.size() > 8 && T.startsWith(u'0'))
        T.remove(0, 1);
    if (T.isEmpty() || T.size() > 8)
        return false;
    bool Ok = false;
    *Out = T.toUInt(&Ok, 16);
    return Ok && !T.startsWith(u'+') && !T.startsWith(u'-');
}
} // namespace

// A missing or blank attribute gives Default with *Ok true; only malformed text sets *Ok false.
// Values above 0x7FFFFFFF come back as negative ints with the same bit pattern.
int ReadSchemeHex(pugi::xml_node Node, const char* Attribute, int Default, bool* Ok) {
    if (Ok)
        *Ok = true;
    const pugi::xml_attribute A = Node.attribute(Attribute);
    const QString T = QString::fromUtf8(A.value()).trimmed();
    if (!A || T.isEmpty())
        return Default;
    quint32 V = 0;
    if (!parseHex(T, &V)) {
        if (Ok)
            *Ok = false;
        return Default;
    }
    return static_cast<int>(V);
}

// The scheme stores red in the low byte, then green, then blue: 0x0000FF is pure red. Bits above
// the third byte are ignored.
QColor SchemeColorToQColor(int Value) {
    return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

int QColorToSchemeColor(const QColor& Colour) {
    return Colour.red() | (Colour.green() << 8) | (Colour.blue() << 16);
}

// Always eight upper-case digits, e.g. 255 gives "000000FF"; a negative value is written as its
// 32-bit pattern, the reverse of ReadSchemeHex.
QString FormatSchemeHex(int Value) {
    return QStringLiteral("%1").arg(static_cast<quint32>(Value), 8, 16, QLatin1Char('0')).toUpper();
}

// A missing or empty attribute yields 0 with *Ok left true; only text that does not parse sets it
// false.
double ReadSchemeFloat(pugi::xml_node Node, const char* Attribute, bool* Ok) {
    if (Ok)
        *Ok = true;
    // A plain number as the editor writes it is read straight from the attribute's bytes (a site
    // holds thousands of places); anything else takes the general way below.
    const char* Raw = Node.attribute(Attribute).value();
    const char* End = Raw + std::strlen(Raw);
    double Fast = 0;
    // from_chars must consume the whole attribute, so any surrounding space or a comma decimal
    // falls through to the slower path.
    if (Raw != End) {
        const auto [Stop, Error] = std::from_chars(Raw, End, Fast);
        if (Error == std::errc() && Stop == End && std::isfinite(Fast))
            return Fast;
    }
    QString T = QString::fromUtf8(Raw).trimmed();
    if (T.isEmpty())
        return 0;
    // A comma counts as the decimal separator only when no dot is present: "1,5" reads as 1.5,
    // while "1,000.5" keeps its comma and fails.
    if (!T.contains(u'.'))
        T.replace(u',', u'.');
    bool Good = false;
    const double V = T.toDouble(&Good); // QString::toDouble always uses the C locale
    if (!Good || !std::isfinite(V)) {
        if (Ok)
            *Ok = false;
        return 0;
    }
    return V;
}

// '$' selects hexadecimal with the same 8-digit rule as ReadSchemeHex; otherwise the text is
// decimal. Empty or bad text gives 0 with *Ok false.
int ReadSchemeInt(const QString& Text, bool* Ok) {
    const QString T = Text.trimmed();
    bool Good = false;
    int V = 0;
    if (T.startsWith(u'$')) {
        quint32 U = 0;
        Good = parseHex(T, &U);
        V = static_cast<int>(U);
    } else {
        V = T.toInt(&Good, 10);
    }
    if (Ok)
        *Ok = Good;
    return Good ? V : 0;
}

// Rounded half to even before printing, so 2.5 is written as "2" and 3.5 as "4".
QString FormatSchemeRounded(double Value) {
    return QString::number(RoundHalfEven(Value));
}

// "dev:ent:id" gives "dev", "ent" and "id", and the id keeps any further colons. "dev:ent" or
// "dev" fill only DevicePath and leave the other two empty.
void SplitItemPath(const QString& Path, QString* DevicePath, QString* EntityPath, QString* EntityId) {
    const qsizetype First = Path.indexOf(u':');
    *DevicePath = First < 0 ? Path : Path.left(First);
    EntityPath->clear();
    EntityId->clear();
    if (First < 0)
        return;
    const QString Rest = Path.mid(First + 1);
    const qsizetype Second = Rest.indexOf(u':');
    if (Second < 0)
        return;
    *EntityPath = Rest.left(Second);
    *EntityId = Rest.mid(Second + 1);
}

namespace {
QString where(pugi::xml_node N) {
    return QString::fromUtf8(N.path().c_str());
}

// Checks that the text colour and size are hexadecimal. A sensor's rectangle must hold decimals
// and a zone's points integers; a point without X or Y is not an error. The first bad value fills
// *Error with its path and gives false.
bool checkItem(pugi::xml_node Item, bool IsZone, QString* Error) {
    if (const pugi::xml_node T = TavoXml::FirstElementChild(Item, "attached_text")) {
        for (const char* A : {"color", "size"}) {
            bool Ok = true;
            ReadSchemeHex(T, A, 0, &Ok);
            if (!Ok) {
                *Error = QStringLiteral("\"%1\" is not a hexadecimal number: %2/@%3")
                             .arg(AttrText(T, A), where(T), QString::fromLatin1(A));
                return false;
            }
        }
    }
    const pugi::xml_node Place = TavoXml::FirstElementChild(Item, "place");
    if (Place && !IsZone) {
        for (const char* A : {"left", "top", "right", "bottom"}) {
            bool Ok = true;
            ReadSchemeFloat(Place, A, &Ok);
            if (!Ok) {
                *Error = QStringLiteral("\"%1\" is not a number: %2/@%3")
                             .arg(AttrText(Place, A), where(Place), QString::fromLatin1(A));
                return false;
            }
        }
    }
    if (Place && IsZone) {
        for (pugi::xml_node P = TavoXml::FirstElementChild(Place, "point"); P;
             P = TavoXml::NextElementSibling(P, "point")) {
            for (const char* A : {"X", "Y"}) {
                if (!P.attribute(A))
                    continue;
                bool Ok = true;
                ReadSchemeInt(AttrText(P, A), &Ok);
                if (!Ok) {
                    *Error = QStringLiteral("\"%1\" is not an integer: %2/@%3")
                                 .arg(AttrText(P, A), where(P), QString::fromLatin1(A));
                    return false;
                }
            }
        }
    }
    return true;
}
} // namespace

// Without a main zone there is nothing to check and the result is true. Sensors keep their zone's
// depth and only nested zones add a level, so the limit counts zones alone.
bool CheckSchemeNumbers(pugi::xml_node DocumentElement, QString* Error) {
    QString Dummy;
    QString* E = Error ? Error : &Dummy;
    const pugi::xml_node Main = TavoXml::FirstElementChild(DocumentElement, "zone");
    if (!Main)
        return true;
    // Walked with a list of its own, not by recursion: the file decides how deep the tree is.
    struct TPending {
        pugi::xml_node Node;
        bool IsZone;
        int Depth; // 1 for the main zone
    };
    std::vector<TPending> Pending{{Main, true, 1}};
    while (!Pending.empty()) {
        const TPending P = Pending.back();
        Pending.pop_back();
        if (P.IsZone && P.Depth > MaxSchemeZoneDepth) {
            *E = QStringLiteral("zones nested deeper than %1 levels: %2")
                     .arg(MaxSchemeZoneDepth)
                     .arg(QString::fromUtf8(P.Node.path().c_str()));
            return false;
        }
        if (!checkItem(P.Node, P.IsZone, E))
            return false;
        if (!P.IsZone)
            continue;
        // Reversed, so the items are checked in document order and the first bad one is named.
        std::vector<TPending> Children;
        for (pugi::xml_node Z : TavoXml::ElementChildren(TavoXml::FirstElementChild(P.Node, "zones")))
            if (Z.type() == pugi::node_element)
                Children.push_back({Z, true, P.Depth + 1});
        for (pugi::xml_node S : TavoXml::ElementChildren(TavoXml::FirstElementChild(P.Node, "sensors")))
            if (S.type() == pugi::node_element)
                Children.push_back({S, false, P.Depth});
        // Children go on the stack in reverse, so the next pop takes the first zone and zones are
        // checked before sensors.
        Pending.insert(Pending.end(), Children.rbegin(), Children.rend());
    }
    return true;
}

// Only a leading "<?xml" declaration with an encoding outside the listed Unicode names is recoded.
// An unknown codec or a decoding error returns the bytes unchanged, so the parser reports the
// problem itself. For encoding="windows-1251", the declaration is changed to say UTF-8 and the
// rest of the text is recoded.
QByteArray SchemeBytesAsUtf8(const QByteArray& Data) {
    if (!Data.startsWith("<?xml"))
        return Data; // a byte order mark or no declaration: the parser knows the encoding
    const qsizetype End = Data.indexOf("?>");
    if (End < 0)
        return Data;
    const QString Declaration = QString::fromLatin1(Data.left(End));
    static const QRegularExpression EncodingRx(QStringLiteral("\\sencoding\\s*=\\s*([\"'])([^\"']*)\\1"));
    const QRegularExpressionMatch M = EncodingRx.match(Declaration);
    if (!M.hasMatch())
        return Data;
    const QString Name = M.captured(2).trimmed();
    for (const char* Unicode : {"UTF-8", "UTF8", "US-ASCII", "ASCII", "UTF-16", "UTF-16LE", "UTF-16BE",
                                "UTF-32", "UTF-32LE", "UTF-32BE"})
        if (Name.compare(QLatin1String(Unicode), Qt::CaseInsensitive) == 0)
            return Data;
    QStringDecoder Decoder(Name.toLatin1().constData());
    if (!Decoder.isValid())
        return Data;
    const QString Text = Decoder.decode(Data);
    if (Decoder.hasError())
        return Data;
    QString Head = Declaration;
    Head.replace(M.capturedStart(2), M.capturedLength(2), QStringLiteral("UTF-8"));
    return Head.toUtf8() + Text.mid(Declaration.size()).toUtf8();
}
