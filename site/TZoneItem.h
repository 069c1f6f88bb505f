#pragma once
// A zone of the site: a map item with an outline drawn on its parent's map, an optional map
// picture of its own, sub-zones and sensors. Exactly one zone holds the map view at a time and
// shows its picture with its children laid out on it. A zone turns red while any child is in
// alarm; a sensor entering alarm brings its zone's map into view and blinks.

#include <QList>
#include <QPoint>
#include <QVector>

#include <functional>

#include "TServeItem.h"

class TMapViewHost;

class TZoneItem : public TServeItem {
    Q_OBJECT
public:
    using TMapChanged = std::function<void(TZoneItem* Sender)>;

    TZoneItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx);
    ~TZoneItem() override;

    TServeItem* addZoneSensor(pugi::xml_node El);
    TZoneItem* addSubZone(pugi::xml_node El);

    TMapViewHost* MapImage() const { return FMapImage.get(); }
    void SetMapImage(TMapViewHost* View);
    TMapViewHost* FindMapImage() const;
    QString MapFileName() const { return FMapFile; }
    void setItemMapFile(const QString& Value);
    // Whether setItemMapFile(Value) would give the zone another map picture (the editor's build
    // compares the file name part only, without regard to case).
    bool IsNewMapFile(const QString& Value) const;
    bool HasOwnMap() const { return !FMapFile.trimmed().isEmpty(); }

    // Editor: default size of new sensors on this zone's map, in percent ("imgW", "imgH"; 0: none).
    QPointF ImageSize() const { return FImgSize; }
    // Writes "imgH", then "imgW", each rounded (halves to even); asks nothing.
    void WriteImageSize(const QPointF& Value);
    // The default size from a sensor just drawn: while the zone has a default size (both values
    // above 0), a different Value with a value of 0 or less is refused, and any other different
    // Value is taken only when the user answers Yes to "Replace default size?" (no prompt host:
    // the size stays). Otherwise it is written as WriteImageSize does.
    void SetImageSize(const QPointF& Value);

    const QList<TZoneItem*>& Zones() const { return FZones; }
    const QList<TServeItem*>& Sensors() const { return FSensors; }
    const QList<TServeItem*>& AlarmItems() const { return FAlarmItems; }
    bool AlarmEvt() const { return FAlarmEvt; }
    bool PoligonSet() const { return FZonePoligonSet; }
    const QVector<QPoint>& Poligon() const { return FPoligon; }
    const QVector<QPoint>& DispPoligon() const { return FDispPoligon; }

    virtual void ChildStateChanged(TServeItem* Item);
    // The zone's state as the bookkeeping of its children sets it. Once the zone's own entity
    // has reported a state, that state shows instead, with ALARM over it while a child is in
    // alarm (as the map shades the zone); a disconnection then does not reach the zone.
    void setState(TServState Value);
    using TServeItem::setState;
    // A state policy that keeps the zone's own entity apart hands the zone the state its own
    // parameters give (State and its text) and gets back what the zone shows.
    void TakeOwnState(TServState& State, QString& StateValueName);
    // What the zone's own entity reports, without its children's alarm; ssInit until a policy
    // hands it over.
    TServState OwnState() const { return FOwnState; }

    void setPoligonPlace(const QVector<QPoint>& P);
    TMapViewHost* SwitchToZone(TZoneItem* Zone, bool Force);
    void ShowItem(TServeItem* Item);
    void ShowItem() override;
    void SwitchToMe();

    void LayerMouseMove(TMapLayer* Sender, int X, int Y) override;
    void SetLayer(TMapLayer* Layer) override;
    void NotifyNewState(TServeItem* Sender, bool& LastNotifier) override;
    void SetMapSize(int Width, int Height) override;
    void deleteItemFromConfig() override;
    void Disconnected() override;
    void DrawItem() override;
    void savePlace() override;
    void setRectPlace(const QRectF& R) override;
    bool IsZone() const override { return true; }

    TMapChanged OnMapChanged;

    // The zone's map picture: from the site's cache of decoded maps, else decoded now (and kept
    // in the cache); null when the zone has no map or it does not load.
    QImage MapPicture();
    // How deep the zone lies: 0 for the main zone.
    int Depth() const { return FDepth; }

    void forgetChild(TServeItem* Item) override;

protected:
    bool composesPicture() const override { return false; }

private:
    TZoneItem* mainZone();
    void takeMainView();
    // The view this zone shows its map in: its own, its parent's switched here, or the main view.
    TMapViewHost* viewOrSwitchHere();
    void recomputeDispPoligon();
    void focusOn(TMapViewHost* View, TServeItem* Item);
    bool ownStateReported() const { return FOwnState != ssInit && FOwnState != ssNone; }
    // What the zone shows now, into State and StateValueName (the text stays for a state the
    // bookkeeping set).
    void shownState(TServState& State, QString& StateValueName) const;

    QPointF FImgSize;
    bool FZonePoligonSet = false;
    QVector<QPoint> FPoligon;
    QVector<QPoint> FDispPoligon;
    QList<TZoneItem*> FZones;
    QList<TServeItem*> FAlarmItems;
    QList<TServeItem*> FSensors;
    bool FAlarmEvt = false;
    TServState FOwnState = ssInit;
    QString FOwnStateValueName;
    TServState FChildrenState = ssNone; // set last by the bookkeeping
    QString FMapFile;
    // The view the zone holds; null also once the view is destroyed.
    TMapViewRef FMapImage;
    int FDepth = 0;
};
