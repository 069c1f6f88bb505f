#pragma once
// Root of the site model built from the scheme's document element: the panel list, the main zone
// with the whole zone tree, the state pictures, the sounds and the sound output. An alarm anywhere
// moves the main map view to the zone that shows it; the panels' requests choose the sounds.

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
    // Sound: where the sounds go; the sound thread with the default player when null.
    explicit TMainComponent(pugi::xml_node Conf, std::unique_ptr<TSiteSoundOutput> Sound = nullptr);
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
    void PlayStateSound(TServState State);
    // The zone whose map shows the alarm: from the main zone down while exactly one sub-zone and
    // no sensor is alarmed.
    TZoneItem* FindAlarmZone() const;

    TZoneItem* MainZone() const { return FMainZone; }
    pugi::xml_node XmlCfg() const { return FXmlCfg; }
    // The panel list; null when the scheme has no "devices" element.
    TDeviceList* DeviceItems() const { return _Devices.get(); }
    const TPictureList& Images() const { return _Images; }
    const TSoundList& Sounds() const { return _Sounds; }
    TMapViewHost* MainMapImage() const { return FCtx.MainMapImage; }
    // The program's item menu (workstation main window).
    void SetItemMenuHost(IItemMenuHost* Host) { FCtx.ItemMenuHost = Host; }
    TSiteContext& Context() { return FCtx; }

private:
    TPictureList _Images;
    TSoundList _Sounds;
    std::unique_ptr<TDeviceList> _Devices;
    std::unique_ptr<TSiteSoundOutput> FSndProc;
    pugi::xml_node FXmlCfg;
    pugi::xml_document FDetached; // new elements not yet placed
    TZoneItem* FMainZone = nullptr;
    TSiteContext FCtx;
};
