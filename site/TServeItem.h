#pragma once
// One map item of the site: a sensor drawn on a map, and the base of the zone. Built from its
// scheme element; turns the notifications of its panel entity into a display state, composes the
// picture for that state from the state pictures and draws it on its layer of the map view.
// Sub-items (one per extension entity) have no element and no picture and feed their parent.

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <pugixml.hpp>

#include "TDeviceItem.h"
#include "TMapLayer.h"
#include "TServState.h"
#include "TSiteContext.h"

class TZoneItem;
class TMapViewHost;
class TItemDisplayLinks;

using TStateChanged = std::function<void(TServeItem* Sender)>;
using TItemNewState = std::function<void(TServeItem* Sender, bool& LastNotifier)>;
// An item asks for the sound of the state it took (builds whose items ask, TSiteSoundPolicy).
using TItemSoundRequest = std::function<void(TServeItem* Sender)>;

class TServeItem : public QObject {
    Q_OBJECT
public:
    // A sensor read from its element; the caller lists it in its zone.
    TServeItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx);
    // A sub-item of Parent with key Key; the caller appends it to Parent->SubSensors().
    static TServeItem* CreateSubitem(TServeItem* Parent, const QString& Key);
    ~TServeItem() override;

    void ResetState();
    // Takes a notification as the profile's item-state policy says, then composes the picture
    // and tells the zone, the panel and the listeners; true when the state shown changed.
    bool setState(const QString& ParameterName, const QString& State, const QString& Value, bool FromChild);
    // A state text and its value text alone (the editor's item links pass an entity's "STATE").
    bool setState(const QString& State, const QString& Value) {
        return setState(QString(), State, Value, false);
    }
    // Asks for the sound of Sender's state: through the zone up to the main zone, then this
    // item's own OnNeedPlaySound (the main zone's is the site model's).
    void RequestSound(TServeItem* Sender);

    void setItemName(const QString& Value);
    // A new key also names the item's panel (and entity): the item moves to that panel (none for a
    // key without one) and leaves the alarm list of the panel it had.
    void setItemKey(const QString& Value);
    void setItemType(const QString& Value);
    void setType(const QString& AType) { FType = AType; }
    void setAttachedTextEnabled(bool Value);
    void setAttachedText(const QString& Value);
    void setAttachedTextSize(int Value);
    void setAttachedTextColor(int Value);
    void setCustomPictureEnabled(bool Value);
    void setCustomPicturePath(const QString& Value);

    void Blink();
    // The blink timer's tick; public so it can be driven without waiting.
    void BlinkTimer();
    int BlinkTag() const { return FBlinkTag; }
    bool BlinkActive() const { return tm && tm->isActive(); }

    // Virtual operations in the order of the original slots.
    virtual bool overPlace(int X, int Y) const;
    virtual QRectF GetRectPlace() const { return FDispRect; }
    virtual void LayerMouseMove(TMapLayer* Sender, int X, int Y);
    virtual void LayerMouseDown(TMapLayer* Sender, Qt::MouseButton Button, int X, int Y);
    virtual void SetLayer(TMapLayer* Layer);
    virtual void NotifyNewState(TServeItem* Sender, bool& LastNotifier);
    virtual void SetMapSize(int Width, int Height);
    virtual void deleteItemFromConfig();
    virtual void Disconnected();
    virtual void DrawItem();
    virtual void ClearItem() {}
    virtual void ShowItem();
    virtual void savePlace();
    virtual void setRectPlace(const QRectF& R);
    virtual bool IsZone() const { return false; }

    void resizeLayer();
    void EnsureLayer();
    // Lets the item forget a child that goes away (zones override).
    virtual void forgetChild(TServeItem*) {}

    // Properties.
    TDeviceItem* DeviceItem() const { return FDeviceItem; }
    TMapLayer* Layer() const { return FLayer; }
    TMapLayer* LayerAttachedText() const { return FLayerAttachedText; }
    TZoneItem* ParentZone() const { return FZoneItem; }
    QRectF RectPlace() const { return GetRectPlace(); }
    TServState ItemState() const { return FState; }
    QString ItemStateValue() const { return FStateValue; }
    QString ItemStateValueName() const { return FStateValueName; }
    // The value text of the last state taken ("?" before the first).
    QString ItemStateName() const { return FStateValue; }
    QString ParameterName() const { return FParameterName; }
    TServState ItemDirectState() const { return FDirectState; }
    QString ItemDirectStateValueName() const { return FDirectStateValueName; }
    QString ItemName() const { return FName; }
    QString ItemType() const { return FType; }
    QString ItemKey() const { return FKey; }
    bool AttachedTextEnabled() const { return FAttachedTextEnabled; }
    QString AttachedText() const { return FAttachedText; }
    int AttachedTextSize() const { return FAttachedTextSize; }
    int AttachedTextColor() const { return FAttachedTextColor; }
    bool CustomPictureEnabled() const { return FCustomPictureEnabled; }
    QString CustomPicturePath() const { return FCustomPicturePath; }
    const QImage& CustomPicture() const { return FCustomPicture; }
    const QImage& Image() const { return FImage; }
    TItemDisplayLinks* ServItemLink() const { return FServItemLink; }
    void SetServItemLink(TItemDisplayLinks* Link) { FServItemLink = Link; }
    TServeItem* ParentServeItem() const { return FParentServeItem; }
    const QList<TServeItem*>& SubSensors() const { return FSubSensors; }
    QList<TServeItem*>& SubSensors() { return FSubSensors; }
    QString DevicePath() const { return FDevicePath; }
    QString EntityPath() const { return FEntityPath; }
    QString EntityId() const { return FEntityId; }
    pugi::xml_node XmlConf() const { return FXmlConf; }
    int MapWidth() const { return FMapWidth; }
    int MapHeight() const { return FMapHeight; }

    TStateChanged OnStateChanged;
    TItemNewState OnItemNewState;
    TItemSoundRequest OnNeedPlaySound;

    QRectF FRect;       // the item rectangle in percent
    QString DeviceName; // the entity's "TYPE" value

protected:
    struct TSubItemTag {};
    TServeItem(TServeItem* Parent, const QString& Key, TSubItemTag);
    // Reading shared with the zone; Reset false (a zone) leaves ResetState to the derived
    // constructor and decodes no picture: a zone decodes its map when it is first shown.
    TServeItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx, bool Reset);

    // Base picture (custom, the type's, "DEFAULT") with the first of Overlays found drawn over it.
    void composePicture(const QStringList& Overlays);
    // The build of the site model the item belongs to.
    const TSiteProfile& profile() const { return FCtx ? FCtx->Profile : TSiteProfile::Default(); }
    void loadCustomPicture();
    TMapViewHost* findView() const;
    virtual bool composesPicture() const { return true; }
    void removeLayers();

    TSiteContext* FCtx = nullptr;
    QTimer* tm = nullptr;
    int FBlinkTag = 0;
    pugi::xml_node FXmlConf;
    QString FKey, FName, FType, FDevicePath, FEntityPath, FEntityId;
    QPointer<TDeviceItem> FDeviceItem;
    TPictureList* FImages = nullptr;
    QString FParameterName;
    QString FDirectStateValueName = QStringLiteral("?");
    QString FStateValueName = QStringLiteral("?");
    QString FStateValue = QStringLiteral("?");
    TServState FState = ssInit;
    TServState FDirectState = ssInit;
    QImage FImage;
    QList<TServeItem*> FSubSensors;
    int FAttachedTextSize = 11;
    bool FAttachedTextEnabled = false;
    QString FAttachedText;
    int FAttachedTextColor = 0;
    bool FCustomPictureEnabled = false;
    QString FCustomPicturePath;
    QImage FCustomPicture;
    QList<TItemParameter> FParameters;
    TItemDisplayLinks* FServItemLink = nullptr;
    QRectF FDispRect;
    TZoneItem* FZoneItem = nullptr;
    TServeItem* FParentServeItem = nullptr;
    QPointer<TMapLayer> FLayer;
    QPointer<TMapLayer> FLayerAttachedText;
    int FMapWidth = 0;
    int FMapHeight = 0;
    bool FDestroying = false;
    // The caption's bitmap was refused as too large (logged once).
    bool FCaptionRefused = false;

private:
    friend class TItemStatePolicy;
    TItemStateFields stateFields();
};
