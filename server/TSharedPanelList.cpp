#include "TSharedPanelList.h"
#include "XmlElements.h"

#include "ResourceFiles.h"
#include "SchemeFormat.h"
#include "TDescriptionXml.h"
#include "TDeviceModelErrors.h"
#include "uUtils.h"

#include <sstream>

namespace {

const char* const ListFileName = "shareobj.xml";
// Everything of the file is kept: comments, processing instructions, the declaration and the
// whitespace between elements.
constexpr unsigned ParseFlags = pugi::parse_default | pugi::parse_pi | pugi::parse_comments |
                                pugi::parse_declaration | pugi::parse_ws_pcdata;

} // namespace

TSharedPanelList::TSharedPanelList(const TServerEnv& Env) : FEnv(Env) {}

TSharedPanelList::~TSharedPanelList() {
    FLinks.reset();
    FDocument.reset();
}

QString TSharedPanelList::FileName() {
    return ResourceFolderFile(QStringLiteral("SCHEME"), QString::fromLatin1(ListFileName));
}

TSharedPanelList::TLoadResult TSharedPanelList::LoadSharedPanelList(QString* Error) {
    const auto fail = [&](TLoadResult Result, const QString& Why) {
        const QString text = QStringLiteral("Panel list \"%1\" not loaded: %2").arg(FileName(), Why);
        WriteErrorLog(text);
        if (Error)
            *Error = text;
        return Result;
    };
    QByteArray bytes;
    if (!LoadSchemeFolderFile(QString::fromLatin1(ListFileName), &bytes))
        return fail(Missing, QStringLiteral("missing or empty"));
    auto document = std::make_unique<pugi::xml_document>();
    QString why;
    // A file in an 8-bit encoding is read as such (and written back as UTF-8).
    if (!ParseBoundedXml(SchemeBytesAsUtf8(bytes), *document, ParseFlags, MaxFileBytes, MaxDepth, &why))
        return fail(Malformed, why);
    const pugi::xml_node devices = TavoXml::FirstElementChild(document->document_element(), "devices");
    if (!devices)
        return fail(Malformed, QStringLiteral("its root element has no \"devices\" element"));
    FLinks.reset();
    FDocument = std::move(document);
    FLinks = std::make_unique<Srv::TDeviceItemLinks>(devices, FEnv);
    FLinks->SetSaver([this] { SaveSharedPanelList(); });
    return Loaded;
}

void TSharedPanelList::SaveSharedPanelList() {
    if (!FDocument)
        return;
    // The text is written as UTF-8; a declaration that names another encoding is told so.
    for (pugi::xml_node n = FDocument->first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_declaration && n.attribute("encoding"))
            n.attribute("encoding").set_value("UTF-8");
    // The nodes around the root element (declaration, comments) one a line, everything inside it
    // as it stands.
    std::ostringstream out;
    for (pugi::xml_node n = FDocument->first_child(); n; n = n.next_sibling()) {
        n.print(out, "", pugi::format_raw, pugi::encoding_utf8);
        out << '\n';
    }
    const std::string text = out.str();
    QString error;
    // Raised, not logged: whoever catches it tells the user and logs it, once (the main window's
    // Save and its close).
    if (!SaveSchemeFolderFile(QString::fromLatin1(ListFileName),
                              QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error))
        throw EPlainError(error);
}

bool TSharedPanelList::SettleUnsavedChanges(const std::function<TSaveAnswer()>& Ask) {
    if (!FLinks || !FLinks->NeedSave())
        return true;
    switch (Ask ? Ask() : No) {
    case Cancel:
        return false;
    case Yes:
        FLinks->SaveSchema(); // raises when the file cannot be written
        return true;
    case No:
        break;
    }
    return true;
}

void TSharedPanelList::ReleaseSharedPanelList() {
    FLinks.reset();
    FDocument.reset();
}

bool TSharedPanelList::CloseSharedPanelList(const std::function<TSaveAnswer()>& Ask) {
    if (!FDocument)
        return true;
    if (!SettleUnsavedChanges(Ask))
        return false;
    ReleaseSharedPanelList();
    return true;
}
