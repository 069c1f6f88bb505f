#pragma once
// Root of the site model built from the scheme's document element: the panel list, the main zone
// with the whole zone tree, the state pictures, the sounds and the sound output. An alarm anywhere
// moves the main map view to the zone that shows it; the panels' requests choose the sounds.

#include <QPointer>
#include <QStringList>

#include <memory>

#include <pugixml.hpp>

#include "ResourceFiles.h"
#include "TDeviceList.h"
#include "TSiteContext.h"
#include "TSiteSoundOutput.h"
#include "TZoneItem.h"

class TMainComponent {
public:
    // Sound: where the sounds go; the sound thread with the default player when null. Profile:
    // the program's build of the site model (items and panels read it from the context).
    explicit TMainComponent(pugi::xml_node Conf, std::unique_ptr<TSiteSoundOutput> Sound = nullptr,
                            const TSiteProfile& Profile = TSiteProfile::Workstation());
    ~TMainComponent();
    TMainComponent(const TMainComponent&) = delete;
    TMainComponent& operator=(const TMainComponent&) = delete;

    // Checks the numbers of the zone tree before a model is built from it (false: the scheme
    // cannot be read, Error names the value).
    static bool CheckScheme(pugi::xml_node Conf, QString* Error);

    TZoneItem* addMainZone(pugi::xml_node El);
    // New elements of the scheme document, not yet placed in the tree (editor).
    pugi::xml_node createZoneXml();
    pugi::xml_node createSensorXml();
    void getSensorTypes(QStringList* Types) const;
    void SetMapImage(TMapViewHost* View);
    void playSoundStop();
    bool CyclePlaying() const;

    void MainZoneNewState(TServeItem* Sender, bool& LastNotifier);
    // Plays the sound the profile's sound policy gives State; sounds are looked up by name and a
    // missing one plays nothing.
    void PlayStateSound(TServState State);
    // The sound of an item's state (the main zone's OnNeedPlaySound in builds whose items ask).
    void PlayStateSound(TServeItem* Sender);

    // Whether the scheme changed since it was loaded or last saved: its content is compared with
    // what it was then (builds that track changes; others answer false). Once true it stays true
    // until a save succeeds.
    bool NeedSave();
    // Writes the scheme document to "mapobjects.xml" in the SCHEME folder (SaveSchemaDocument).
    // False with the file and the reason in Error (and in the error log) when it could not be
    // written; NeedSave is true then.
    bool SaveSchema(QString* Error = nullptr);
    // The zone whose map shows the alarm: from the main zone down while exactly one sub-zone and
    // no sensor is alarmed.
    TZoneItem* FindAlarmZone() const;

    // The main zone; null when there is none, also after it was freed from outside (the editor
    // removing the whole tree).
    TZoneItem* MainZone() const { return FMainZone.data(); }
    pugi::xml_node XmlCfg() const { return FXmlCfg; }
    // The panel list; null when the scheme has no "devices" element.
    TDeviceList* DeviceItems() const { return _Devices.get(); }
    // The panel list, made with an empty "devices" element (the first child of the document
    // element) when the scheme has none, so that the editor can add the first panel.
    TDeviceList* EnsureDeviceItems();
    const TPictureList& Images() const { return _Images; }
    const TSoundList& Sounds() const { return _Sounds; }
    TMapViewHost* MainMapImage() const { return FCtx.MainMapImage; }
    // The program's item menu (workstation main window).
    void SetItemMenuHost(IItemMenuHost* Host) { FCtx.ItemMenuHost = Host; }
    TSiteContext& Context() { return FCtx; }

private:
    void makeDeviceList(pugi::xml_node Devices);
    // Fingerprint of the document element's content (NeedSave).
    QByteArray contentDigest() const;

    TSiteContext FCtx; // first: the panels refer to its profile until they are freed
    TPictureList _Images;
    TSoundList _Sounds;
    std::unique_ptr<TDeviceList> _Devices;
    std::unique_ptr<TSiteSoundOutput> FSndProc;
    pugi::xml_node FXmlCfg;
    pugi::xml_document FDetached; // new elements not yet placed
    QPointer<TZoneItem> FMainZone;
    QByteArray FSavedDigest;
    quint64 FSavedPictures = 0;
    bool FNeedSave = false;
};
