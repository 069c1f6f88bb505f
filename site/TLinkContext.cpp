/*
 * Owns one loaded scheme at a time: the parsed document, the site model built on its root element,
 * the panel links and the item links made on top of them. LoadSchemaFile frees whatever was
 * loaded, reads and checks the file, then builds model and links, and leaves either the whole set
 * or nothing. closeSchema lets the profile and the prompt host decide whether the set may go, then
 * frees it through releaseAll. The model reports each destroyed item through OnItemDestroyed, so
 * its item link is released while the model is being freed.
 */
#include "TLinkContext.h"

#include "IEventRecorder.h"
#include "ISitePrompts.h"
#include "MLfmt.h"
#include "ResourceFiles.h"
#include "SchemeFormat.h"
#include "TDeviceItemLinks.h"
#include "TMainComponent.h"
#include "TServItemLinks.h"
#include "TSiteSoundOutput.h"
#include "TZoneItem.h"
#include "uUtils.h"

namespace {
const QString SchemeFileName = QStringLiteral("mapobjects.xml");
}

// A right click on a linked map item shows the item through its link (the editor's).
class TLinkContext::TShowItemThroughLink : public IItemMenuHost {
public:
    // A null item, or one whose link is not a TServItemLink, does nothing; the layer and
    // coordinates are not used.
    void ShowItemMenu(TServeItem* Item, TMapLayer*, int, int) override {
        if (auto* link = Item ? dynamic_cast<TServItemLink*>(Item->ServItemLink()) : nullptr)
            link->ShowItem();
    }
};

TLinkContext::TLinkContext(const TLinkEnv& Env) : FEnv(Env) {}

TLinkContext::~TLinkContext() {
    releaseAll();
}

void TLinkContext::recordApplicationEvent(const QString& Name) {
    // The profile flag and a recorder are both needed; the event text is the name localized in the
    // APPLICATION_EVENTS section.
    if (!FEnv.Profile.RecordEvents || !FEnv.Recorder)
        return;
    FEnv.Recorder->add_event(QString(), 0, QString(), 0, QStringLiteral("APPLICATION"), 0, QString(),
                             QString(), QStringLiteral("SYSTEM"),
                             GetLocalizedMessage(Name, QStringLiteral("APPLICATION_EVENTS")));
}

TMainComponent* TLinkContext::LoadSchemaFile() {
    // STARTUP is recorded before the file is read, so it is also recorded when loading fails.
    recordApplicationEvent(QStringLiteral("STARTUP"));
    // A scheme loaded before goes first, without events.
    releaseAll();
    FLastError.clear();
    QByteArray stream;
    QString unread;
    if (!LoadSchemeFolderFile(SchemeFileName, &stream, &unread)) {
        // The programs end without a site: the log says which file and why.
        FLastError = QStringLiteral("Scheme file ") + unread;
        WriteErrorLog(FLastError);
        return nullptr;
    }
    stream = SchemeBytesAsUtf8(stream);
    auto document = std::make_unique<pugi::xml_document>();
    // A whitespace-only text that is an element's only child is kept: an embedded picture whose
    // bytes are all zero is stored as blanks. The XML declaration stays in the document, so a
    // document written back keeps it.
    const pugi::xml_parse_result parsed =
        document->load_buffer(stream.constData(), static_cast<size_t>(stream.size()),
                              pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_declaration);
    QString error;
    // A parse that succeeds but yields no root element is refused as well; the message reads like
    // "mapobjects.xml: <parser description> at offset 120".
    if (!parsed || !document->document_element())
        error = QStringLiteral("%1: %2 at offset %3")
                    .arg(SchemeFileName, QString::fromUtf8(parsed.description()))
                    .arg(static_cast<qlonglong>(parsed.offset));
    else if (!TMainComponent::CheckScheme(document->document_element(), &error))
        error = QStringLiteral("%1: %2").arg(SchemeFileName, error);
    if (!error.isEmpty()) {
        // Refused whole: a half-read site would be worse than none.
        FLastError = error;
        WriteErrorLog(error);
        return nullptr;
    }
    // The document becomes a member before the model is built on its root element, so it lives at
    // least as long as the model.
    FSchemeDocument = std::move(document);
    try {
        // The sound factory is called once per load; without one the model is given null.
        FMainComponent =
            std::make_unique<TMainComponent>(FSchemeDocument->document_element(),
                                             FSoundFactory ? FSoundFactory() : nullptr, FEnv.Profile.Site);
        FMainComponent->Context().Prompts = FEnv.Prompts;
        if (FEnv.Profile.RightClickShowsItem) {
            // The host is made once and kept across loads, and releaseAll does not free it, so the
            // pointer handed to each model stays valid.
            if (!FShowItemHost)
                FShowItemHost = std::make_unique<TShowItemThroughLink>();
            FMainComponent->SetItemMenuHost(FShowItemHost.get());
        }
        // Links are built only after the prompts and the menu host are set on the model.
        CreateItemLinks(FMainComponent.get());
        if (FMainComponent->MainZone())
            AddZoneItemLinks(FMainComponent->MainZone());
    } catch (...) {
        // Anything built so far, the document included, is freed before the exception goes on to
        // the caller.
        releaseAll();
        throw;
    }
    return FMainComponent.get();
}

void TLinkContext::CreateItemLinks(TMainComponent* Main) {
    // Item links go before panel links because they were built with a pointer to the panel links.
    FServItemLinks.reset();
    FDeviceItemLinks.reset();
    if (!Main)
        return;
    FDeviceItemLinks = std::make_unique<TDeviceItemLinks>(Main->DeviceItems(), FEnv);
    FServItemLinks = std::make_unique<TServItemLinks>(FDeviceItemLinks.get());
    // An item that goes releases its link.
    Main->Context().OnItemDestroyed = [this](TServeItem* Item) { itemDestroyed(Item); };
}

void TLinkContext::itemDestroyed(TServeItem* Item) {
    if (!Item)
        return;
    if (auto* link = dynamic_cast<TServItemLink*>(Item->ServItemLink())) {
        // The link's pointer back to the dying item is cleared before the link is released.
        link->ClearServeItemRef();
        TServItemLinks::Release(link);
    }
}

void TLinkContext::FreeItemLinks() {
    FServItemLinks.reset();
    FDeviceItemLinks.reset();
}

void TLinkContext::AddZoneItemLinks(TZoneItem* Zone) {
    if (!Zone || !FServItemLinks)
        return;
    FServItemLinks->AddItemLink(Zone);
    const QList<TServeItem*> sensors = Zone->Sensors();
    for (TServeItem* sensor : sensors) {
        FServItemLinks->AddItemLink(sensor);
        // Read after the sensor was linked: an extension sub-item added by the link is linked too.
        for (int i = 0; i < sensor->SubSensors().size(); ++i)
            FServItemLinks->AddItemLink(sensor->SubSensors().at(i));
    }
    const QList<TZoneItem*> zones = Zone->Zones();
    // Sub-zones are linked depth first, after the zone's own sensors.
    for (TZoneItem* sub : zones)
        AddZoneItemLinks(sub);
}

void TLinkContext::releaseAll() {
    // Threads stop before the model goes, so no read pass reaches a freed item.
    if (FDeviceItemLinks)
        FDeviceItemLinks->StopThreads();
    if (FMainComponent) {
        FMainComponent.reset();
    }
    FreeItemLinks();
    FSchemeDocument.reset();
}

bool TLinkContext::CloseSchema() {
    return closeSchema(nullptr);
}

bool TLinkContext::CloseSchemaUnattended(const QString& Reason) {
    return closeSchema(&Reason);
}

bool TLinkContext::closeSchema(const QString* Unattended) {
    // Without a document, without AskToSaveOnClose, without a model or with no change, closing
    // goes straight on.
    if (FSchemeDocument && FEnv.Profile.AskToSaveOnClose && FMainComponent && FMainComponent->NeedSave()) {
        if (Unattended) {
            // Nobody can answer: nothing is asked and nothing saved.
            WriteErrorLog(
                QStringLiteral("The changed scheme \"mapobjects.xml\" was not saved: %1").arg(*Unattended));
        } else {
            const ISitePrompts::TAnswer answer =
                FEnv.Prompts
                    ? FEnv.Prompts->AskYesNoCancel(
                          GetLocalizedMessage(QStringLiteral("Save Configuration File?"),
                                              QStringLiteral("DEFAULT")),
                          GetLocalizedMessage(QStringLiteral("Save File"), QStringLiteral("APPLICATION")))
                    : ISitePrompts::TAnswer::Cancel;
            // A missing prompt host counts as Cancel, so a changed scheme stays open and the call
            // answers false.
            if (answer == ISitePrompts::TAnswer::Cancel)
                return false;
            if (answer == ISitePrompts::TAnswer::Yes) {
                QString error;
                if (!FMainComponent->SaveSchema(&error)) {
                    FLastError = error;
                    return false;
                }
            }
        }
    }
    // With nothing loaded, SHUTDOWN is still recorded and the answer is true.
    if (FSchemeDocument)
        releaseAll();
    recordApplicationEvent(QStringLiteral("SHUTDOWN"));
    return true;
}

bool TLinkContext::ReadEntities() {
    // With no scheme loaded there are no panel links, and the answer is false.
    return FDeviceItemLinks ? FDeviceItemLinks->ReadEntities() : false;
}
