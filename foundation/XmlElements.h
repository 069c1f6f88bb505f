#pragma once
// Reading XML documents from outside: only element nodes are data. A processing instruction, a
// declaration or a comment of the same name as an element (which pugixml's child(name) and
// next_sibling(name) also return) is never taken for one. And a text of the document is taken as
// written: a leading byte order mark inside a value is part of the value.

#include <QString>
#include <QStringDecoder>

#include <cstring>

#include <pugixml.hpp>

namespace TavoXml {

inline bool IsElement(const pugi::xml_node& Node, const char* Name = nullptr) {
    return Node.type() == pugi::node_element && (!Name || std::strcmp(Node.name(), Name) == 0);
}

// The first element child of Node (named Name when given); none when there is none.
inline pugi::xml_node FirstElementChild(const pugi::xml_node& Node, const char* Name = nullptr) {
    for (pugi::xml_node c = Node.first_child(); c; c = c.next_sibling())
        if (IsElement(c, Name))
            return c;
    return {};
}

// The next element after Node among its siblings (named Name when given).
inline pugi::xml_node NextElementSibling(const pugi::xml_node& Node, const char* Name = nullptr) {
    for (pugi::xml_node c = Node.next_sibling(); c; c = c.next_sibling())
        if (IsElement(c, Name))
            return c;
    return {};
}

// The element children of a node (named Name when given), in document order, for range-for.
class TElementChildren {
public:
    class iterator {
    public:
        iterator(pugi::xml_node Node, const char* Name) : FNode(Node), FName(Name) {}
        pugi::xml_node operator*() const { return FNode; }
        iterator& operator++() {
            FNode = NextElementSibling(FNode, FName);
            return *this;
        }
        bool operator==(const iterator& Other) const { return FNode == Other.FNode; }
        bool operator!=(const iterator& Other) const { return FNode != Other.FNode; }

    private:
        pugi::xml_node FNode;
        const char* FName;
    };

    TElementChildren(const pugi::xml_node& Parent, const char* Name)
        : FFirst(FirstElementChild(Parent, Name)), FName(Name) {}
    iterator begin() const { return {FFirst, FName}; }
    iterator end() const { return {pugi::xml_node(), FName}; }

private:
    pugi::xml_node FFirst;
    const char* FName;
};

inline TElementChildren ElementChildren(const pugi::xml_node& Node, const char* Name = nullptr) {
    return {Node, Name};
}

// UTF-8 text of the document as a string, a leading U+FEFF kept (QString::fromUtf8 drops it).
inline QString Utf8Text(const char* Text) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(Text, Text ? static_cast<qsizetype>(std::strlen(Text)) : 0));
}

// The attribute's text as written (empty when missing).
inline QString AttributeText(const pugi::xml_node& Node, const char* Name) {
    return Utf8Text(Node.attribute(Name).value());
}

} // namespace TavoXml
