/*
 * Builds the site model from a scheme's document element and joins it to a sound output and a map
 * view. The constructor makes the panel list from "devices", loads the sounds and state pictures,
 * then builds the main zone from "zone". Panels, and the main zone in builds whose items ask,
 * route their sound requests to PlayStateSound. Alarm states in the zone tree reach
 * MainZoneNewState, which moves the map view to the deepest alarmed zone that has a map. Change
 * tracking keeps a content digest and a picture revision, taken at load and after each successful
 * save, and NeedSave compares against them.
 */
#include "TMainComponent.h"
#include "XmlElements.h"

#include "SchemeFile.h"
#include "SchemeFormat.h"
#include "TMapViewHost.h"
#include "uUtils.h"

TMainComponent::TMainComponent(pugi::xml_node Conf, std::unique_ptr<TSiteSoundOutput> Sound,
                               const TSiteProfile& Profile)
    : FSndProc(Sound ? std::move(Sound)
                     : std::make_unique<TSndProcSoundOutput>(nullptr, Profile.SoundPlayGuarded)),
      FXmlCfg(Conf) {
    FCtx.Profile = Profile;
    // Without a "devices" element _Devices stays null until EnsureDeviceItems makes one.
    if (const pugi::xml_node Devices = TavoXml::FirstElementChild(Conf, "devices"))
        makeDeviceList(Devices);
    LoadSoundStreams(_Sounds);
    LoadSensorImages(_Images);
    // This is set before addMainZone, so the pictures are already in the context when the zone
    // tree is built.
    FCtx.Images = &_Images;
    if (const pugi::xml_node Zone = TavoXml::FirstElementChild(Conf, "zone"))
        addMainZone(Zone);
    // A scheme just loaded counts as unchanged.
    if (FCtx.Profile.TracksChanges) {
        FSavedDigest = contentDigest();
        FSavedPictures = EmbeddedPictureRevision(FXmlCfg);
    }
}

TMainComponent::~TMainComponent() {
    try {
        // FMainZone is a QPointer, so a tree the editor already freed gives null here and the
        // delete does nothing. Exceptions from the zone's destructor are swallowed so the rest of
        // the teardown still runs.
        delete FMainZone.data();
    } catch (...) {
    }
    FMainZone = nullptr;
    FSndProc.reset();
    _Sounds.Clear();
    _Images.Clear();
    // The context drops its pointer before the list it points to is freed.
    FCtx.Devices = nullptr;
    _Devices.reset();
}

bool TMainComponent::CheckScheme(pugi::xml_node Conf, QString* Error) {
    return CheckSchemeNumbers(Conf, Error);
}

void TMainComponent::makeDeviceList(pugi::xml_node Devices) {
    _Devices = std::make_unique<TDeviceList>(Devices, &FCtx.Profile);
    // Every panel's sound request goes straight to PlayStateSound with the state the panel
    // reports.
    _Devices->OnNeedPlaySound = [this](TServState S) { PlayStateSound(S); };
    FCtx.Devices = _Devices.get();
}

TDeviceList* TMainComponent::EnsureDeviceItems() {
    // A list is made only when none exists and the component has a document; otherwise the current
    // list is returned, which is null when FXmlCfg is empty.
    if (!_Devices && FXmlCfg) {
        pugi::xml_node Devices = TavoXml::FirstElementChild(FXmlCfg, "devices");
        makeDeviceList(Devices ? Devices : FXmlCfg.prepend_child("devices"));
    }
    return _Devices.get();
}

TZoneItem* TMainComponent::addMainZone(pugi::xml_node El) {
    // An element outside the tree, such as one from createZoneXml, is first placed under FXmlCfg
    // through AdoptElement, and the returned node is used from then on.
    if (!HasParentElement(El))
        El = AdoptElement(FXmlCfg, El);
    // A second call replaces the main zone, and the old tree is deleted first.
    delete FMainZone.data();
    FMainZone = new TZoneItem(nullptr, El, &FCtx);
    FMainZone->OnItemNewState = [this](TServeItem* S, bool& L) { MainZoneNewState(S, L); };
    // Items that ask for their sounds: the request climbs to the main zone and ends here.
    if (FCtx.Profile.Sounds->ItemsAsk())
        FMainZone->OnNeedPlaySound = [this](TServeItem* S) { PlayStateSound(S); };
    return FMainZone;
}

pugi::xml_node TMainComponent::createZoneXml() {
    // Kept in a document of its own until it is placed, so the scheme never holds a stray element.
    return FDetached.append_child("zone");
}

pugi::xml_node TMainComponent::createSensorXml() {
    return FDetached.append_child("sensor");
}

void TMainComponent::getSensorTypes(QStringList* Types) const {
    if (!Types)
        return;
    Types->clear();
    // Each element child of "stateImages" gives one type name, in document order.
    for (pugi::xml_node C : TavoXml::ElementChildren(TavoXml::FirstElementChild(FXmlCfg, "stateImages")))
        if (C.type() == pugi::node_element)
            Types->append(QString::fromUtf8(C.name()));
}

void TMainComponent::SetMapImage(TMapViewHost* View) {
    FCtx.MainMapImage = View;
    // The context keeps the view for zones built later, and the current main zone is told at once.
    if (FMainZone)
        FMainZone->SetMapImage(View);
}

void TMainComponent::playSoundStop() {
    FSndProc->Stop();
}

bool TMainComponent::CyclePlaying() const {
    return FSndProc->CyclePlay();
}

// Example: the main zone has no alarmed sensor and one alarmed sub-zone A, and A has two alarmed
// sensors. The loop moves to A and stops there because Sensors is 2, so A is returned. Two alarmed
// sub-zones under the main zone return the main zone. No main zone returns null.
TZoneItem* TMainComponent::FindAlarmZone() const {
    TZoneItem* Zone = FMainZone;
    while (Zone) {
        int Sensors = 0, Zones = 0;
        TZoneItem* Only = nullptr;
        for (TServeItem* S : Zone->Sensors())
            Sensors += S->ItemState() == ssAlarm;
        for (TZoneItem* Z : Zone->Zones())
            if (Z->ItemState() == ssAlarm) {
                ++Zones;
                Only = Z;
            }
        if (Sensors == 0 && Zones == 1)
            Zone = Only;
        else
            break;
    }
    return Zone;
}

void TMainComponent::MainZoneNewState(TServeItem* Sender, bool& LastNotifier) {
    Q_UNUSED(LastNotifier);
    // Only an item that is now in ssAlarm moves the view; LastNotifier is ignored.
    if (!Sender || Sender->ItemState() != ssAlarm || !FMainZone)
        return;
    TZoneItem* Target = FindAlarmZone();
    // The search climbs from the alarmed zone to the nearest zone, itself included, whose map file
    // name is not blank. If no such zone is found, nothing happens.
    while (Target && Target->MapFileName().trimmed().isEmpty())
        Target = Target->ParentZone();
    if (!Target)
        return;
    TMapViewHost* View = FCtx.MainMapImage;
    if (!View)
        return;
    // Nothing is done only when the target is the main zone and it already holds this view.
    if (Target != FMainZone || FMainZone->MapImage() != View) {
        // Sender is held through a QPointer and blinked only if it still exists after the view has
        // moved.
        QPointer<TServeItem> Alarmed(Sender);
        // The zone that held the view lets go of it before the target takes it.
        if (TZoneItem* Holder = View->OwnerZone())
            Holder->SetMapImage(nullptr);
        Target->SetMapImage(View);
        Target->Blink();
        if (Alarmed)
            Alarmed->Blink();
    }
}

void TMainComponent::PlayStateSound(TServState State) {
    bool Cycle = false;
    // SoundOf may set Cycle. An empty name means this state has no sound.
    const QString Name = FCtx.Profile.Sounds->SoundOf(State, Cycle);
    if (Name.isEmpty())
        return;
    const QByteArray* Sound = _Sounds.Find(Name);
    if (!Sound)
        return;
    // A cycling sound stops whatever is playing before it starts, while a non-cycling one is
    // passed to Play without a stop.
    if (Cycle)
        FSndProc->Stop();
    FSndProc->Play(*Sound, Cycle);
}

void TMainComponent::PlayStateSound(TServeItem* Sender) {
    if (Sender)
        PlayStateSound(Sender->ItemState());
}

QByteArray TMainComponent::contentDigest() const {
    return SchemeContentDigest(FXmlCfg);
}

bool TMainComponent::NeedSave() {
    if (!FCtx.Profile.TracksChanges)
        return false;
    // Once true, the flag is returned without comparing again. The picture revision is compared
    // first, and the digest is computed only when the revisions are equal.
    if (!FNeedSave)
        FNeedSave = EmbeddedPictureRevision(FXmlCfg) != FSavedPictures || contentDigest() != FSavedDigest;
    return FNeedSave;
}

bool TMainComponent::SaveSchema(QString* Error) {
    QString Why;
    // The whole document is saved from its root node, not just the document element.
    if (!SaveSchemaDocument(FXmlCfg.root(), &Why)) {
        // The file on disk is the one saved last: the scheme stays changed.
        FNeedSave = true;
        WriteErrorLog(Why);
        if (Error)
            *Error = Why;
        return false;
    }
    FNeedSave = false;
    // The baselines move only after a successful write, so a failed save keeps NeedSave true.
    FSavedDigest = contentDigest();
    FSavedPictures = EmbeddedPictureRevision(FXmlCfg);
    return true;
}
