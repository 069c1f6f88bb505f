/*
 * Parses device descriptions into shared pugixml documents, and parses other XML under a size and
 * nesting bound checked by an iterative depth walk. Numbers go through one parser for QString and
 * char text that takes decimal or hexadecimal forms within 32 bits and raises on anything else.
 * Small helpers read names, attributes, text and child elements. Type definitions are looked up
 * under the root's TYPES element, through TDescriptionBuildCache::Current() when it returns a
 * cache.
 */
#include "TDescriptionXml.h"
#include "XmlElements.h"

#include <algorithm>

#include "TDeviceModelErrors.h"
#include "TTypeShared.h"

#include <QFile>

#include <cstring>
#include <string_view>

std::shared_ptr<pugi::xml_document> ParseDeviceDescription(const QByteArray& Data) {
    auto doc = std::make_shared<pugi::xml_document>();
    // Whitespace-only text is kept: an entity-list element with a line break between its tags
    // has a child node and is read as a group.
    const pugi::xml_parse_result result = doc->load_buffer(Data.constData(), static_cast<size_t>(Data.size()),
                                                           pugi::parse_default | pugi::parse_ws_pcdata);
    if (!result)
        throw EDescriptionParseError(QStringLiteral("Device description is not valid XML: %1 at offset %2")
                                         .arg(QString::fromUtf8(result.description()))
                                         .arg(static_cast<qint64>(result.offset)));
    if (!doc->document_element())
        throw EDescriptionParseError(QStringLiteral("Device description has no root element"));
    return doc;
}

// Walks the subtree in document order without recursion, counting element levels; Node itself
// counts when it is an element. For a document <a><b/><c><d/></c></a> the result is 3.
int XmlElementDepth(const pugi::xml_node& Node) {
    int deepest = 0;
    int depth = 0;
    pugi::xml_node n = Node;
    while (n) {
        const bool element = n.type() == pugi::node_element;
        if (element)
            deepest = std::max(deepest, ++depth);
        const pugi::xml_node child =
            element || n.type() == pugi::node_document ? n.first_child() : pugi::xml_node();
        if (child) {
            n = child;
            continue;
        }
        if (element)
            --depth;
        // Next in document order: a sibling, else the nearest ancestor's sibling.
        while (n != Node && !n.next_sibling()) {
            n = n.parent();
            if (n.type() == pugi::node_element)
                --depth;
        }
        // Climbing back to Node means its whole subtree has been visited; its own siblings are
        // never entered.
        if (n == Node)
            break;
        n = n.next_sibling();
    }
    return deepest;
}

bool ParseBoundedXml(const QByteArray& Data, pugi::xml_document& Doc, unsigned Flags, qint64 MaxBytes,
                     int MaxDepth, QString* Error) {
    // Doc is emptied first and again on each failure, so a false return leaves it empty, with
    // Error (when given) saying why.
    Doc.reset();
    const auto fail = [&](const QString& Text) {
        Doc.reset();
        if (Error)
            *Error = Text;
        return false;
    };
    // The size is checked before parsing, so an oversized buffer is never handed to the parser.
    if (Data.size() > MaxBytes)
        return fail(QStringLiteral("larger than %1 bytes").arg(MaxBytes));
    // parse_doctype is always cleared, whatever Flags asks, so no DOCTYPE node is kept.
    const pugi::xml_parse_result result =
        Doc.load_buffer(Data.constData(), static_cast<size_t>(Data.size()), Flags & ~pugi::parse_doctype);
    if (!result)
        return fail(QStringLiteral("not well-formed XML: %1 at offset %2")
                        .arg(QString::fromUtf8(result.description()))
                        .arg(static_cast<qint64>(result.offset)));
    if (!Doc.document_element())
        return fail(QStringLiteral("no root element"));
    if (XmlElementDepth(Doc) > MaxDepth)
        return fail(QStringLiteral("elements nested deeper than %1 levels").arg(MaxDepth));
    return true;
}

std::shared_ptr<pugi::xml_document> LoadDeviceDescriptionFile(const QString& Path) {
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly))
        throw EDescriptionParseError(QStringLiteral("Cannot read device description \"%1\"").arg(Path));
    const QByteArray data = f.readAll();
    // An empty file is refused here with its path named.
    if (data.isEmpty())
        throw EDescriptionParseError(QStringLiteral("Device description \"%1\" is empty").arg(Path));
    return ParseDeviceDescription(data);
}

namespace {
// Map a QChar or a char to one UTF-16 unit. A char goes through unsigned char, so bytes above 0x7F
// stay positive and are refused as digits.
inline char16_t Unit(QChar c) {
    return c.unicode();
}
inline char16_t Unit(char c) {
    return static_cast<unsigned char>(c);
}

// Accepts leading blanks only, an optional sign, then "$", "x", "X", "0x" or "0X" for hexadecimal;
// trailing blanks fail. "-$10" gives -16, while "0x" alone or "-" alone fails.
template <class TText> bool TryStrToInt(const TText& Text, qsizetype n, qint32& Value) {
    qsizetype i = 0;
    while (i < n && Text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (Text[i] == u'-' || Text[i] == u'+')) {
        negative = Text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && Text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i < n && (Text[i] == u'x' || Text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && Text[i] == u'0' && (Text[i + 1] == u'x' || Text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i >= n)
        return false;
    quint64 acc = 0;
    for (; i < n; ++i) {
        const char16_t c = Unit(Text[i]);
        int d;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        else
            return false;
        acc = acc * (hex ? 16 : 10) + static_cast<quint64>(d);
        // Checking after each digit keeps acc far below the 64-bit limit and stops an over-long
        // text early. The decimal bound leaves room for -2147483648.
        if (hex ? acc > 0xFFFFFFFFull : acc > 0x80000000ull)
            return false;
    }
    if (hex) {
        // Hexadecimal keeps the full 32-bit pattern and the sign then negates it: "$FFFFFFFF"
        // gives -1, and "-$FFFFFFFF" gives 1.
        const qint32 v = static_cast<qint32>(static_cast<quint32>(acc));
        Value = negative ? static_cast<qint32>(0u - static_cast<quint32>(v)) : v;
        return true;
    }
    // "2147483648" is refused, while "-2147483648" gives the int minimum.
    if (!negative && acc > 0x7FFFFFFFull)
        return false;
    Value = negative ? static_cast<qint32>(-static_cast<qint64>(acc)) : static_cast<qint32>(acc);
    return true;
}

} // namespace

bool TryDescStrToInt(const QString& Text, qint32& Value) {
    return TryStrToInt(Text, Text.size(), Value);
}

qint32 DescStrToInt(const char* Text) {
    qint32 v = 0;
    // Text must be null-terminated; its bytes are compared one by one, not decoded as UTF-8.
    if (!TryStrToInt(Text, static_cast<qsizetype>(std::strlen(Text)), v))
        RaiseConvertError(QString::fromUtf8(Text));
    return v;
}

qint32 DescStrToInt(const QString& Text) {
    qint32 v = 0;
    if (!TryDescStrToInt(Text, v))
        RaiseConvertError(Text);
    return v;
}

QString NodeName(const pugi::xml_node& Node) {
    return QString::fromUtf8(Node.name());
}

bool HasAttr(const pugi::xml_node& Node, const char* Name) {
    return static_cast<bool>(Node.attribute(Name));
}

// An absent attribute reads as an empty string, the same as one that is present but empty.
QString Attr(const pugi::xml_node& Node, const char* Name) {
    return QString::fromUtf8(Node.attribute(Name).value());
}

// Default applies only to an absent attribute. One that is present but empty raises, since a text
// with no digits fails the parse.
qint32 AttrInt(const pugi::xml_node& Node, const char* Name, qint32 Default) {
    if (!HasAttr(Node, Name))
        return Default;
    return DescStrToInt(Attr(Node, Name));
}

// Joins only direct text and CDATA children: <READ>$5<![CDATA[2]]></READ> gives "$52", while text
// inside child elements is left out.
QString NodeText(const pugi::xml_node& Node) {
    QString text;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            text += QString::fromUtf8(c.value());
    return text;
}

// Case-sensitive match on the UTF-8 name; the first matching element wins.
pugi::xml_node ChildElement(const pugi::xml_node& Node, const QString& Name) {
    const QByteArray n = Name.toUtf8();
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && n == c.name())
            return c;
    return {};
}

int CountChildElements(const pugi::xml_node& Node, const char* Name) {
    int count = 0;
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), Name) == 0)
            ++count;
    return count;
}

// Works from any node of the document by going to its root first.
pugi::xml_node DocumentElement(const pugi::xml_node& Node) {
    for (pugi::xml_node c = Node.root().first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

namespace {
pugi::xml_node LookUpTypeDefinition(const pugi::xml_node& AnyNode, const char* TypeName,
                                    bool RequireSingleTypes, TDescriptionBuildCache* Cache) {
    const pugi::xml_node root = DocumentElement(AnyNode);
    // With a build cache, its prebuilt index supplies the TYPES count and the name lookup without
    // walking the tree.
    if (Cache) {
        const TDescriptionBuildCache::TTypesIndex& index = Cache->TypesIndex(root);
        // With RequireSingleTypes, zero or several TYPES elements fail as a missing definition,
        // whatever name was asked for.
        if (RequireSingleTypes && index.TypesElements != 1)
            throw EMisingTypeDefinition(QString::fromUtf8(TypeName));
        const auto it = index.Definitions.find(std::string_view(TypeName));
        if (it == index.Definitions.end())
            throw EMisingTypeDefinition(QString::fromUtf8(TypeName));
        return it->second;
    }
    if (RequireSingleTypes && CountChildElements(root, "TYPES") != 1)
        throw EMisingTypeDefinition(QString::fromUtf8(TypeName));
    // Without a cache only the first TYPES element is searched. When there is none, the null node
    // has no children and the lookup ends in the exception.
    const pugi::xml_node types = TavoXml::FirstElementChild(root, "TYPES");
    for (pugi::xml_node c = types.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(c.name(), TypeName) == 0)
            return c;
    throw EMisingTypeDefinition(QString::fromUtf8(TypeName));
}
} // namespace

pugi::xml_node FindTypeDefinition(const pugi::xml_node& AnyNode, const QString& TypeName,
                                  bool RequireSingleTypes) {
    // The UTF-8 temporary lives until the call returns, so its pointer stays valid throughout the
    // lookup.
    return LookUpTypeDefinition(AnyNode, TypeName.toUtf8().constData(), RequireSingleTypes,
                                TDescriptionBuildCache::Current());
}

pugi::xml_node FindTypeDefinition(const pugi::xml_node& AnyNode, const char* TypeName,
                                  bool RequireSingleTypes) {
    return LookUpTypeDefinition(AnyNode, TypeName, RequireSingleTypes, TDescriptionBuildCache::Current());
}

// An empty node comes back when either the section or the named child is missing.
pugi::xml_node FindSectionChild(const pugi::xml_node& AnyNode, const char* Section, const QString& Name) {
    const pugi::xml_node section = TavoXml::FirstElementChild(DocumentElement(AnyNode), Section);
    return section ? ChildElement(section, Name) : pugi::xml_node();
}
