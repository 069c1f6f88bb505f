#include "SchemeFile.h"

#include <QHashFunctions>

#include <cstring>

#include "ResourceFiles.h"
#include "uUtils.h"

namespace {

const QString SchemeFileName = QStringLiteral("mapobjects.xml");

class TByteArrayWriter : public pugi::xml_writer {
public:
    void write(const void* Data, size_t Size) override {
        Text.append(static_cast<const char*>(Data), static_cast<qsizetype>(Size));
    }
    QByteArray Text;
};

// Every node below the element in document order: its depth, kind, name, value and attributes,
// each text with its length in front so that no two trees read alike. Iterative: a deep tree
// cannot exhaust the stack.
class TDigestWalker : public pugi::xml_tree_walker {
public:
    void AddNode(const pugi::xml_node& Node, int Depth) {
        AddNumber(static_cast<quint64>(Depth));
        AddNumber(static_cast<quint64>(Node.type()));
        AddText(Node.name());
        const pugi::xml_node parent = Node.parent();
        // An embedded picture's text is left out: only EmbedImageFile and RemoveEmbeddedImage
        // change it, and they count their changes (reading megabytes would cost the most).
        if (Node.type() != pugi::node_pcdata || std::strcmp(parent.name(), "image") != 0)
            AddText(Node.value());
        quint64 attributes = 0;
        for (pugi::xml_attribute a = Node.first_attribute(); a; a = a.next_attribute()) {
            AddText(a.name());
            AddText(a.value());
            ++attributes;
        }
        AddNumber(attributes);
    }
    bool for_each(pugi::xml_node& Node) override {
        AddNode(Node, depth() + 1);
        return true;
    }
    // The two chained 64-bit hashes: 128 bits.
    QByteArray Result() const {
        QByteArray out;
        out.append(reinterpret_cast<const char*>(&FFirst), sizeof FFirst);
        out.append(reinterpret_cast<const char*>(&FSecond), sizeof FSecond);
        return out;
    }

private:
    // Each piece is hashed with the hash so far as its seed: a fast chain over the whole tree
    // (a cryptographic hash of many small pieces costs several times more). Two chains with
    // different seeds make an accidental match of two different trees negligible.
    void Add(const void* Data, size_t Size) {
        FFirst = qHashBits(Data, Size, FFirst);
        FSecond = qHashBits(Data, Size, FSecond ^ (Size * 0x9E3779B97F4A7C15ull));
    }
    void AddNumber(quint64 N) { Add(&N, sizeof N); }
    void AddText(const char* Text) {
        const size_t n = std::strlen(Text);
        AddNumber(n);
        Add(Text, n);
    }
    size_t FFirst = 0x243F6A8885A308D3ull;
    size_t FSecond = 0x13198A2E03707344ull;
};

} // namespace

QByteArray SchemeDocumentText(pugi::xml_node Document) {
    const pugi::xml_node root = Document.root();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_declaration)
            continue;
        if (pugi::xml_attribute encoding = n.attribute("encoding"))
            encoding.set_value("UTF-8");
        break;
    }
    TByteArrayWriter writer;
    root.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.Text;
}

bool SaveSchemaDocument(pugi::xml_node Document, QString* Error) {
    if (!Document.root()) {
        if (Error)
            *Error = QStringLiteral("%1: no scheme to write").arg(SchemeFileName);
        return false;
    }
    return SaveSchemeFolderFile(SchemeFileName, SchemeDocumentText(Document), Error);
}

QByteArray SchemeContentDigest(pugi::xml_node Element) {
    TDigestWalker walker;
    walker.AddNode(Element, 0);
    Element.traverse(walker);
    return walker.Result();
}
