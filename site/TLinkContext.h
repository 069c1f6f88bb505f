#pragma once
// The scheme and its links as one object the program owns and hands down: loads
// "mapobjects.xml" into the site model (TMainComponent), makes one panel link per panel and one
// item link per zone and sensor bound to its entity, and closes it all again. What other
// programs know as the link unit's globals (DeviceItemLinks, ServItemLinks, MainComponent,
// DesignMode, SchemeDocument) are its members.
//
// Teardown order: every read pass and transport is stopped and waited for first (pending
// hand-overs give up), then the site model (its items release their item links), then the
// item links, the panel links and the document. Nothing a thread still uses is freed before.

#include <QString>

#include <functional>
#include <memory>

#include <pugixml.hpp>

#include "TLinkEnv.h"

class TDeviceItemLinks;
class TMainComponent;
class TServItemLinks;
class TServeItem;
class TSiteSoundOutput;
class TZoneItem;

class TLinkContext {
public:
    explicit TLinkContext(const TLinkEnv& Env = TLinkEnv());
    // Frees whatever is still loaded (threads stopped first); records nothing.
    ~TLinkContext();
    TLinkContext(const TLinkContext&) = delete;
    TLinkContext& operator=(const TLinkContext&) = delete;

    // Records STARTUP, then loads the scheme and builds model and links. Null when no scheme
    // file could be read (missing, empty, unreadable), or when it is not a well-formed scheme;
    // either way the file and the reason are written to the error log and kept in LastError. Errors of a
    // faulty device description leave it after everything built so far has been freed again.
    TMainComponent* LoadSchemaFile();
    // Frees model, links and document (when loaded), then records SHUTDOWN; true. With the
    // profile's AskToSaveOnClose and a changed scheme (NeedSave) it first asks "Save
    // Configuration File?": Cancel (or no prompt host) keeps everything and answers false, Yes
    // saves the scheme and answers false, with the reason in LastError, when that fails, No goes
    // on without saving. Unattended (the system ends the program, nobody can answer): nothing is
    // asked, a changed scheme is not saved and the error log says so with the reason given.
    bool CloseSchema();
    bool CloseSchemaUnattended(const QString& Reason);
    // Reads every panel once (TDeviceItemLinks::ReadEntities).
    bool ReadEntities();

    void CreateItemLinks(TMainComponent* Main);
    void FreeItemLinks();
    void AddZoneItemLinks(TZoneItem* Zone);

    TDeviceItemLinks* DeviceItemLinks() const { return FDeviceItemLinks.get(); }
    TServItemLinks* ServItemLinks() const { return FServItemLinks.get(); }
    TMainComponent* MainComponent() const { return FMainComponent.get(); }
    pugi::xml_document* SchemeDocument() const { return FSchemeDocument.get(); }
    int DesignMode() const { return FEnv.Profile.DesignMode; }
    void SetDesignMode(int Mode) { FEnv.Profile.DesignMode = Mode; }
    const QString& LastError() const { return FLastError; }

    // Changes take effect for links made afterwards.
    TLinkEnv& Env() { return FEnv; }
    const TLinkEnv& Env() const { return FEnv; }

    // Where the site model sends its sounds; none: the sound thread.
    using TSoundFactory = std::function<std::unique_ptr<TSiteSoundOutput>()>;
    void SetSoundFactory(TSoundFactory Factory) { FSoundFactory = std::move(Factory); }

private:
    // CloseSchema, or without the question when Unattended holds the reason.
    bool closeSchema(const QString* Unattended);
    void recordApplicationEvent(const QString& Name);
    void itemDestroyed(TServeItem* Item);
    class TShowItemThroughLink;
    // Stops the threads, then frees model, links and document.
    void releaseAll();

    TLinkEnv FEnv;
    TSoundFactory FSoundFactory;
    std::unique_ptr<pugi::xml_document> FSchemeDocument;
    std::unique_ptr<TMainComponent> FMainComponent;
    std::unique_ptr<TDeviceItemLinks> FDeviceItemLinks;
    std::unique_ptr<TServItemLinks> FServItemLinks;
    std::unique_ptr<TShowItemThroughLink> FShowItemHost;
    QString FLastError;
};
