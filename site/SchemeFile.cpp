#include "SchemeFile.h"

#include <QCryptographicHash>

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

class THashWriter : public pugi::xml_writer {
public:
    void write(const void* Data, size_t Size) override {
        Hash.addData(QByteArrayView(static_cast<const char*>(Data), static_cast<qsizetype>(Size)));
    }
    QCryptographicHash Hash{QCryptographicHash::Sha256};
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
    THashWriter writer;
    Element.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.Hash.result();
}
