/*
 * Builds a zone from its XML config: name, type, outline points in percent of the parent's map,
 * map picture name, default sensor size, sub-zones and sensors. The zone owns its children, and
 * each child removes itself from the zone's lists through forgetChild when freed. SetMapImage
 * gives a view to one zone and lays out that zone's children on new layers. SetLayer and
 * SetMapSize pass layers and map size down through zones that have no map of their own. Child
 * alarms collect in FAlarmItems, and setState merges them with the zone's own reported state
 * through shownState, then tells the parent through ChildStateChanged.
 */
#include "TZoneItem.h"
#include "XmlElements.h"

#include <QFileInfo>
#include <QPainter>
#include <QPolygon>

#include <cmath>
#include <limits>

#include "ISitePrompts.h"
#include "MLfmt.h"
#include "SchemeFormat.h"
#include "TMapViewHost.h"
#include "uUtils.h"

namespace {

// The smallest rectangle with every point inside it, or an empty rectangle when there are no
// points; e.g. (10,20), (40,5) and (30,60) give left 10, top 5, right 40, bottom 60.
QRectF boundingBox(const QVector<QPoint>& P) {
    if (P.isEmpty())
        return QRectF();
    int l = P[0].x(), t = P[0].y(), r = l, b = t;
    for (const QPoint& p : P) {
        l = qMin(l, p.x());
        t = qMin(t, p.y());
        r = qMax(r, p.x());
        b = qMax(b, p.y());
    }
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// A whole pixel value held within the range of int (places far outside the map saturate).
int toPixel(double Whole) {
    return RoundHalfEvenInt(Whole);
}

// True only for a positive width and height; a zero-width or inverted rectangle counts as empty.
bool notEmpty(const QRectF& R) {
    return R.left() < R.right() && R.top() < R.bottom();
}

} // namespace

TZoneItem::TZoneItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx)
    : TServeItem(AParentZone, Conf, Ctx, false) {
    // A blank or whitespace-only name becomes "Zone". The attached text falls back to the name
    // only when the attached_text element has no text attribute at all; an empty attribute stays
    // as it is.
    if (AttrText(Conf, "name").trimmed().isEmpty())
        FName = QStringLiteral("Zone");
    if (!TavoXml::FirstElementChild(Conf, "attached_text").attribute("text"))
        FAttachedText = FName;
    if (AttrText(Conf, "type").trimmed().isEmpty())
        FType = QStringLiteral("ZONE");
    // A point that lacks X or Y, or whose X or Y is not a valid number, is skipped and reading
    // goes on.
    for (pugi::xml_node P = TavoXml::FirstElementChild(TavoXml::FirstElementChild(Conf, "place"), "point"); P;
         P = TavoXml::NextElementSibling(P, "point")) {
        if (!P.attribute("X") || !P.attribute("Y"))
            continue;
        bool OkX = false, OkY = false;
        const int X = ReadSchemeInt(AttrText(P, "X"), &OkX);
        const int Y = ReadSchemeInt(AttrText(P, "Y"), &OkY);
        if (OkX && OkY)
            FPoligon.append(QPoint(X, Y));
    }
    // The outline counts as set only with three or more points. With one or two points, the
    // bounding rect is taken only when the profile's ZoneRectFromAnyPoint is on.
    FZonePoligonSet = FPoligon.size() >= 3;
    if (FZonePoligonSet || (!FPoligon.isEmpty() && profile().ZoneRectFromAnyPoint))
        FRect = boundingBox(FPoligon);
    FMapFile = AttrText(Conf, "image");
    FImgSize = QPointF(ReadSchemeFloat(Conf, "imgW"), ReadSchemeFloat(Conf, "imgH"));
    // The main zone has depth 0, and each sub-zone is one deeper than its parent.
    FDepth = AParentZone ? AParentZone->FDepth + 1 : 0;
    ResetState();
    // Building, linking and freeing walk the tree recursively: a tree deeper than the scheme
    // check allows (which refuses such a file first) is cut here.
    const bool TooDeep = FDepth >= MaxSchemeZoneDepth - 1 &&
                         TavoXml::FirstElementChild(TavoXml::FirstElementChild(Conf, "zones"));
    // The cut applies only when a zone element really lies below; a zone at depth
    // MaxSchemeZoneDepth - 1 still reads its own sensors but no sub-zones.
    if (TooDeep)
        WriteErrorLog(QStringLiteral("Zones below \"%1\" not read: nested deeper than %2 levels")
                          .arg(FName)
                          .arg(MaxSchemeZoneDepth));
    for (pugi::xml_node Z : TavoXml::ElementChildren(TavoXml::FirstElementChild(Conf, "zones")))
        if (Z.type() == pugi::node_element && !TooDeep)
            addSubZone(Z);
    for (pugi::xml_node S : TavoXml::ElementChildren(TavoXml::FirstElementChild(Conf, "sensors")))
        if (S.type() == pugi::node_element)
            addZoneSensor(S);
}

// FDestroying goes first so that ChildStateChanged ignores children reporting while they are
// freed, and so that the upward search below skips zones that are being freed too.
TZoneItem::~TZoneItem() {
    FDestroying = true;
    // Out of the parent's lists first: a zone being freed is never laid out on a view again.
    if (FZoneItem)
        FZoneItem->forgetChild(this);
    // Each child's destructor calls forgetChild on this zone and removes itself from the list, so
    // deleting the current first entry always shortens the list.
    while (!FZones.isEmpty())
        delete FZones.first();
    while (!FSensors.isEmpty())
        delete FSensors.first();
    FAlarmItems.clear();
    if (FMapImage) {
        TMapViewHost* View = FMapImage;
        FMapImage = nullptr;
        View->ClearLayers();
        if (View->OwnerZone() == this)
            View->SetOwnerZone(nullptr);
        // The nearest zone that stays shows itself; when the whole tree goes, the picture goes.
        TZoneItem* Up = FZoneItem;
        // Climbs past ancestors that are being freed as well; freeing the main zone frees its
        // children first, and those find no ancestor that stays, so the picture is cleared.
        while (Up && Up->FDestroying)
            Up = Up->FZoneItem;
        if (Up)
            Up->ShowItem();
        else
            View->SetPicture(QImage());
    }
}

void TZoneItem::forgetChild(TServeItem* Item) {
    // Called from ~TServeItem too, when Item is no longer a zone: compare as base pointers.
    FZones.removeIf([Item](TZoneItem* Z) { return static_cast<TServeItem*>(Z) == Item; });
    FSensors.removeAll(Item);
    FAlarmItems.removeAll(Item);
}

// An element not yet under a parent is adopted into this zone's "zones" child, which is created
// when missing, so the new zone's config is part of the scheme.
TZoneItem* TZoneItem::addSubZone(pugi::xml_node El) {
    if (!HasParentElement(El))
        El = AdoptElement(EnsureChild(FXmlConf, "zones"), El);
    auto* Z = new TZoneItem(this, El, FCtx);
    FZones.append(Z);
    return Z;
}

TServeItem* TZoneItem::addZoneSensor(pugi::xml_node El) {
    if (!HasParentElement(El))
        El = AdoptElement(EnsureChild(FXmlConf, "sensors"), El);
    auto* S = new TServeItem(this, El, FCtx);
    FSensors.append(S);
    // A sensor is drawn at once; a sub-zone is drawn when a view lays it out.
    S->DrawItem();
    return S;
}

void TZoneItem::SetImageSize(const QPointF& Value) {
    const bool HasSize = FImgSize.x() > 0 && FImgSize.y() > 0;
    if (HasSize && Value != FImgSize) {
        if (Value.x() <= 0 || Value.y() <= 0)
            return;
        ISitePrompts* Prompts = FCtx ? FCtx->Prompts : nullptr;
        if (!Prompts || !Prompts->AskYesNoAtCursor(GetLocalizedMessage(
                            QStringLiteral("Replace default size?"), QStringLiteral("MESSAGES"))))
            return;
    }
    WriteImageSize(Value);
}

void TZoneItem::WriteImageSize(const QPointF& Value) {
    FImgSize = Value;
    if (!FXmlConf)
        return;
    SetAttrText(FXmlConf, "imgH", FormatSchemeRounded(Value.y()));
    SetAttrText(FXmlConf, "imgW", FormatSchemeRounded(Value.x()));
}

// Walks from this zone up through its parents and returns the first view held, or null when no
// zone up to the main one holds one.
TMapViewHost* TZoneItem::FindMapImage() const {
    for (const TZoneItem* Z = this; Z; Z = Z->FZoneItem)
        if (Z->FMapImage)
            return Z->FMapImage;
    return nullptr;
}

bool TZoneItem::IsNewMapFile(const QString& Value) const {
    // The embedded picture is known by its file name alone.
    const QString Name =
        profile().MapPictureEmbedded ? QFileInfo(QString(Value).replace(u'\\', u'/')).fileName() : Value;
    return Name.compare(FMapFile, Qt::CaseInsensitive) != 0;
}

void TZoneItem::setItemMapFile(const QString& Value) {
    if (!IsNewMapFile(Value))
        return;
    QString Path = Value;
    if (profile().MapPictureEmbedded) {
        // The picture goes into the scheme; its cached copy is made when it is next shown.
        if (!Value.trimmed().isEmpty())
            EmbedImageFile(Value, FXmlConf);
        else
            RemoveEmbeddedImage(FXmlConf);
    } else {
        // Only an existing file is cached, but the name is stored even when the file is not found.
        if (QFileInfo(ProgramRelativePath(Path)).isFile())
            CacheMapBitmap(Path);
    }
    // Only the file name part is kept, both in FMapFile and in the "image" attribute.
    FMapFile = QFileInfo(QString(Path).replace(u'\\', u'/')).fileName();
    if (FXmlConf)
        SetAttrText(FXmlConf, "image", FMapFile);
    FCustomPicturePath = FMapFile;
    FCustomPicture = QImage();
    // A new picture under an old name must not come from the cache of decoded maps.
    if (FCtx) {
        FCtx->MapPictures.Remove(Value);
        FCtx->MapPictures.Remove(FMapFile);
    }
    // The view is released and taken again because SetMapImage does nothing for the view it
    // already holds; this reloads the picture and lays out the children again.
    if (TMapViewHost* View = FMapImage) {
        SetMapImage(nullptr);
        SetMapImage(View);
    }
}

void TZoneItem::SetMapImage(TMapViewHost* View) {
    // Nothing happens for the same view, and OnMapChanged is not called.
    if (View == FMapImage)
        return;
    if (TMapViewHost* Old = FMapImage) {
        // On release, sub-zones that hold a view of their own keep their layer unless the
        // profile's ViewLossReleasesEveryZone is on; sensors always lose theirs.
        const bool Every = profile().ViewLossReleasesEveryZone;
        for (TZoneItem* Z : FZones)
            if (Every || !Z->FMapImage)
                Z->SetLayer(nullptr);
        for (TServeItem* S : FSensors)
            S->SetLayer(nullptr);
        Old->ClearLayers();
        Old->SetOwnerZone(nullptr);
    }
    // Another zone that still holds the view gives it up first: one holder at a time.
    if (View && View->OwnerZone() && View->OwnerZone() != this && View->OwnerZone()->FMapImage == View)
        View->OwnerZone()->SetMapImage(nullptr);
    FMapImage = View;
    if (View) {
        View->ClearLayers();
        // The scale is reset to 1 before FocusRect fits the whole picture.
        View->SetScale(1);
        View->SetOwnerZone(this);
        const QImage Picture = MapPicture();
        if (Picture.isNull()) {
            // No map of its own, or one that does not load: the picture of the zone shown before
            // must not stay on screen under this zone's name.
            View->SetPicture(QImage());
            View->SetBackgroundColor(Qt::white);
        } else {
            View->SetPicture(Picture);
            // The background takes the colour of the picture's top-left pixel.
            View->SetBackgroundColor(QColor::fromRgba(Picture.pixel(0, 0)));
            View->FocusRect(0, 0, Picture.width(), Picture.height());
            // Loops over copies, so a change to FZones or FSensors during layout does not disturb
            // the loop. Children are sized by the picture's pixels; with no picture they get no
            // layers.
            const QList<TZoneItem*> Zones = FZones;
            for (TZoneItem* Z : Zones) {
                Z->SetLayer(View->AddLayer());
                Z->SetMapSize(Picture.width(), Picture.height());
                Z->DrawItem();
            }
            const QList<TServeItem*> Sensors = FSensors;
            for (TServeItem* S : Sensors) {
                S->SetLayer(View->AddLayer());
                S->SetMapSize(Picture.width(), Picture.height());
                S->DrawItem();
            }
        }
    }
    if (OnMapChanged)
        OnMapChanged(this);
}

QImage TZoneItem::MapPicture() {
    if (FMapFile.isEmpty())
        return QImage();
    if (FCtx) {
        const QImage Cached = FCtx->MapPictures.Find(FMapFile);
        if (!Cached.isNull())
            return Cached;
    }
    // Decoded now: the embedded copy first, else the file (a copy that does not load is dropped
    // from the document); the zone itself keeps nothing.
    FCustomPicturePath = FMapFile;
    // loadCustomPicture decodes FCustomPicturePath into FCustomPicture. Only a picture that loads
    // is cached, so a map that fails is decoded again on each call.
    loadCustomPicture();
    const QImage Picture = FCustomPicture;
    FCustomPicture = QImage();
    if (FCtx && !Picture.isNull())
        FCtx->MapPictures.Insert(FMapFile, Picture);
    return Picture;
}

void TZoneItem::SetLayer(TMapLayer* Layer) {
    if (Layer == FLayer)
        return;
    // Children give up their layers first, so none of them keeps a layer from the old view.
    if (FLayer) {
        for (TServeItem* S : FSensors)
            S->SetLayer(nullptr);
        for (TZoneItem* Z : FZones)
            Z->SetLayer(nullptr);
    }
    TServeItem::SetLayer(Layer);
    // A zone with a map of its own shows its children on that map, so only a zone without one lays
    // out its children on the same view. A sensor that already has a layer keeps it.
    if (Layer && !HasOwnMap()) {
        if (TMapViewHost* View = Layer->View()) {
            for (TZoneItem* Z : FZones) {
                Z->SetLayer(View->AddLayer());
                Z->DrawItem();
            }
            for (TServeItem* S : FSensors) {
                if (!S->Layer())
                    S->SetLayer(View->AddLayer());
                S->DrawItem();
            }
        }
    }
    DrawItem();
}

void TZoneItem::LayerMouseMove(TMapLayer* Sender, int X, int Y) {
    TServeItem::LayerMouseMove(Sender, X, Y);
}

// Outline points are in percent of the map and become pixels relative to the layer; with an
// 800×600 map, the point (50,25) and FDispRect at (300,100) give (100,50).
void TZoneItem::recomputeDispPoligon() {
    FDispPoligon.clear();
    for (const QPoint& P : FPoligon)
        FDispPoligon.append(
            QPoint(RoundHalfEvenInt(P.x() * static_cast<double>(FMapWidth) / 100.0 - FDispRect.left()),
                   RoundHalfEvenInt(P.y() * static_cast<double>(FMapHeight) / 100.0 - FDispRect.top())));
}

void TZoneItem::SetMapSize(int Width, int Height) {
    TServeItem::SetMapSize(Width, Height);
    // A zone with its own map does not pass the size on, because its children are sized by its own
    // picture.
    if (!HasOwnMap()) {
        const QList<TServeItem*> Sensors = FSensors;
        for (TServeItem* S : Sensors) {
            S->SetMapSize(Width, Height);
            S->DrawItem();
        }
        const QList<TZoneItem*> Zones = FZones;
        for (TZoneItem* Z : Zones) {
            Z->SetMapSize(Width, Height);
            Z->DrawItem();
        }
    }
    recomputeDispPoligon();
    if (FLayer)
        FLayer->SetLocation(FDispRect);
}

// Corners are rounded with halves to even and form the outline clockwise from the top-left;
// (10.5,20.5)-(30.5,40.5) gives 10, 20, 30 and 40.
void TZoneItem::setRectPlace(const QRectF& R) {
    const int l = RoundHalfEvenInt(R.left());
    const int t = RoundHalfEvenInt(R.top());
    const int r = RoundHalfEvenInt(R.right());
    const int b = RoundHalfEvenInt(R.bottom());
    setPoligonPlace({QPoint(l, t), QPoint(r, t), QPoint(r, b), QPoint(l, b)});
}

void TZoneItem::setPoligonPlace(const QVector<QPoint>& P) {
    EnsureLayer();
    // Without a layer the outline stays as it was.
    if (!FLayer)
        return;
    FPoligon = P;
    FRect = boundingBox(P);
    // Percent becomes map pixels; with a 1000×500 map, a rect from 10 to 30 by 20 to 40 gives
    // (100,100)-(300,200).
    FDispRect = QRectF(QPointF(FRect.left() * FMapWidth / 100.0, FRect.top() * FMapHeight / 100.0),
                       QPointF(FRect.right() * FMapWidth / 100.0, FRect.bottom() * FMapHeight / 100.0));
    recomputeDispPoligon();
    resizeLayer();
}

void TZoneItem::savePlace() {
    if (!FXmlConf)
        return;
    pugi::xml_node Place = EnsureChild(FXmlConf, "place");
    // Every child of place is removed first, so the document holds exactly FPoligon; an empty
    // outline leaves an empty place element.
    while (pugi::xml_node C = Place.first_child())
        Place.remove_child(C);
    for (const QPoint& P : FPoligon) {
        pugi::xml_node Pt = Place.append_child("point");
        SetAttrText(Pt, "X", QString::number(P.x()));
        SetAttrText(Pt, "Y", QString::number(P.y()));
    }
}

void TZoneItem::DrawItem() {
    const bool OutlineOk = FZonePoligonSet || !profile().ZoneDrawNeedsReadOutline;
    // Drawing needs a layer with a bitmap and at least three display points. When the profile
    // needs an outline read from the scheme, a zone without one is not drawn.
    if (!FLayer || !OutlineOk || FDispPoligon.size() <= 2 || FLayer->Bitmap().isNull())
        return;
    QImage& B = FLayer->BeginUpdate();
    {
        QPainter P(&B);
        P.setRenderHint(QPainter::Antialiasing, false);
        P.setPen(Qt::NoPen);
        // The fill is red in alarm and grey otherwise; a cosmetic green border (pen width 0) is
        // then drawn over it.
        P.setBrush(QColor::fromRgba(FAlarmEvt ? 0xFFFF0000u : 0xFF7F7F7Fu));
        const QPolygon Poly(FDispPoligon);
        P.drawPolygon(Poly, Qt::WindingFill);
        P.setPen(QPen(QColor::fromRgba(0xFF007F00u), 0));
        P.setBrush(Qt::NoBrush);
        P.drawPolygon(Poly, Qt::WindingFill);
    }
    FLayer->SetDrawMode(TLayerDrawMode::Blend, 68);
    FLayer->EndUpdate();
}

void TZoneItem::ChildStateChanged(TServeItem* Item) {
    if (FDestroying || !Item)
        return;
    // Any state other than alarm takes the child off the list. The zone leaves alarm only when the
    // last alarmed child is gone; with A and B alarmed, A's return keeps it red and B's return
    // makes it normal.
    if (Item->ItemState() != ssAlarm) {
        FAlarmItems.removeAll(Item);
        if (FAlarmItems.isEmpty()) {
            FAlarmEvt = false;
            DrawItem();
            // A disconnected zone whose children report that they are disconnected too stays
            // disconnected; the first child that reports a live state brings it back.
            if (!(FState == ssDisconnect && Item->ItemState() == ssDisconnect))
                setState(ssNormal);
        }
        return;
    }
    // The first alarm turns the zone red and sets the alarm state; later alarms only add to the
    // list.
    if (!FAlarmEvt) {
        FAlarmEvt = true;
        DrawItem();
        setState(ssAlarm);
    }
    // Listed is true when the child has just been added to the list, and false when it was listed
    // already.
    const bool Listed = !FAlarmItems.contains(Item);
    if (Listed)
        FAlarmItems.append(Item);
    profile().AlarmFocus->ChildAlarmed(*this, *Item, Listed);
}

void TZoneItem::shownState(TServState& State, QString& StateValueName) const {
    if (!ownStateReported()) {
        State = FChildrenState;
    } else if (FAlarmEvt) {
        State = ssAlarm;
        StateValueName = QStringLiteral("ALARM");
    } else {
        State = FOwnState;
        StateValueName = FOwnStateValueName;
    }
}

void TZoneItem::TakeOwnState(TServState& State, QString& StateValueName) {
    FOwnState = State;
    FOwnStateValueName = StateValueName;
    shownState(State, StateValueName);
}

void TZoneItem::setState(TServState Value) {
    // Once the zone's own entity has reported a state, a disconnection is ignored.
    if (Value == ssDisconnect && ownStateReported())
        return;
    FChildrenState = Value;
    TServState shown = FState;
    QString text = FStateValueName;
    shownState(shown, text);
    // When the shown state does not change, nothing is redrawn, and neither the parent nor
    // OnStateChanged is told.
    if (shown == FState)
        return;
    FState = shown;
    FStateValueName = text;
    // Alarm redraws only a zone that holds a view. A disconnection spreads to every child, and any
    // other state clears the item.
    if (shown == ssAlarm && FMapImage) {
        DrawItem();
    } else if (shown == ssDisconnect) {
        const QList<TZoneItem*> Zones = FZones;
        for (TZoneItem* Z : Zones)
            Z->Disconnected();
        const QList<TServeItem*> Sensors = FSensors;
        for (TServeItem* S : Sensors)
            S->Disconnected();
    } else {
        ClearItem();
    }
    // The parent hears of a change only after this zone has taken it, so an alarm climbs the tree
    // one zone at a time.
    if (FZoneItem)
        FZoneItem->ChildStateChanged(this);
    if (OnStateChanged)
        OnStateChanged(this);
}

void TZoneItem::Disconnected() {
    setState(ssDisconnect);
}

void TZoneItem::NotifyNewState(TServeItem* Sender, bool& LastNotifier) {
    // Only a zone that holds a view passes LastNotifier as true to the base.
    LastNotifier = FMapImage != nullptr;
    TServeItem::NotifyNewState(Sender, LastNotifier);
    if (FMapImage)
        FMapImage->BringParentWindowToFront();
}

TMapViewHost* TZoneItem::SwitchToZone(TZoneItem* Zone, bool Force) {
    if (!Zone)
        return nullptr;
    // A target without a map falls back to this zone.
    if (Zone->FMapFile.trimmed().isEmpty())
        Zone = this;
    // Without a view, the request goes up to the parent without Force. The main zone takes the
    // main view from whichever zone holds it.
    if (!FMapImage) {
        if (FZoneItem)
            return FZoneItem->SwitchToZone(Zone, false);
        TMapViewHost* View = FCtx ? FCtx->MainMapImage : nullptr;
        if (!View)
            return nullptr;
        if (TZoneItem* Holder = View->OwnerZone())
            Holder->SetMapImage(nullptr);
        View->SetPicture(QImage());
        Zone->SetMapImage(View);
        return View;
    }
    TMapViewHost* View = FMapImage;
    // Force hands the view over again even to this same zone, which reloads its picture.
    if (Force || Zone != this) {
        SetMapImage(nullptr);
        Zone->SetMapImage(View);
    }
    return View;
}

void TZoneItem::takeMainView() {
    TMapViewHost* View = FCtx ? FCtx->MainMapImage : nullptr;
    if (!View || FMapImage == View)
        return;
    if (TZoneItem* Holder = View->OwnerZone())
        Holder->SetMapImage(nullptr);
    SetMapImage(View);
}

void TZoneItem::focusOn(TMapViewHost* View, TServeItem* Item) {
    // The layer's location is widened outward to whole pixels; 10.7 to 20.2 becomes 10 to 21.
    // Exceptions from FocusRect or Blink are swallowed.
    const QRectF L = Item->Layer()->Location();
    if (!notEmpty(L))
        return;
    try {
        View->FocusRect(toPixel(std::trunc(L.left())), toPixel(std::trunc(L.top())),
                        toPixel(std::ceil(L.right())), toPixel(std::ceil(L.bottom())));
        Item->Blink();
    } catch (...) {
    }
}

TMapViewHost* TZoneItem::viewOrSwitchHere() {
    if (FMapImage)
        return FMapImage;
    if (FZoneItem)
        return FZoneItem->SwitchToZone(this, false);
    takeMainView();
    return FMapImage;
}

void TZoneItem::ShowItem(TServeItem* Item) {
    TMapViewHost* View = viewOrSwitchHere();
    // A target without a layer is not focused, but the view has still been switched.
    if (!View || !Item || !Item->Layer())
        return;
    focusOn(View, Item);
    View->BringParentWindowToFront();
}

void TZoneItem::SwitchToMe() {
    TMapViewHost* View = viewOrSwitchHere();
    if (!View)
        return;
    // The zone's own outline is focused only when it shows in a view other than its own, that is,
    // on a parent's map.
    if (View != FMapImage && FLayer)
        focusOn(View, this);
    View->BringParentWindowToFront();
}

void TZoneItem::ShowItem() {
    // A sub-zone asks its parent to show it; the main zone takes the main view and blinks.
    if (FZoneItem) {
        FZoneItem->ShowItem(this);
        return;
    }
    takeMainView();
    Blink();
}

void TZoneItem::deleteItemFromConfig() {
    // Children are removed from the config first, then the zone itself.
    for (TZoneItem* Z : FZones)
        Z->deleteItemFromConfig();
    for (TServeItem* S : FSensors)
        S->deleteItemFromConfig();
    TServeItem::deleteItemFromConfig();
}
