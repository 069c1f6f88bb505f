/*
 * Builds a map item, a sensor or a sub-item, from its XML element: the key is split into device
 * path, entity path and id, the panel is looked up, and the name, type, caption, custom picture
 * and place are read. setState asks the profile's item-state policy to take a state, composes a
 * picture from a base and an overlay image, draws it into the item's layer on the zone's map view,
 * and then notifies the zone, the panel, the callbacks and the item link. The setters write each
 * change back into the XML element. Layers are made on demand and sized from a percent rectangle,
 * with a caption layer above the item. Destruction detaches the item from its zone, parent item
 * and panel, then takes its layers off the view.
 */
#include "TServeItem.h"
#include "XmlElements.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "SchemeFormat.h"
#include "TDeviceList.h"
#include "TItemDisplayLinks.h"
#include "TMapViewHost.h"
#include "TZoneItem.h"
#include "uUtils.h"

namespace {

// Draws Src over Dst (stretched to Dst's size), leaving out Src's pixels equal to its top-left one.
void drawKeyed(QImage& Dst, const QImage& Src) {
    if (Src.isNull() || Dst.isNull())
        return;
    // Src is scaled only when the sizes differ, and without smoothing, so scaling adds no blended
    // colours at the key colour's edges.
    QImage S = Src.size() == Dst.size()
                   ? Src
                   : Src.scaled(Dst.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    S = S.convertToFormat(QImage::Format_ARGB32);
    // The top-left pixel is the colour key: with a white corner, every white pixel of Src leaves
    // Dst's pixel as it was.
    const QRgb Key = S.pixel(0, 0);
    for (int y = 0; y < S.height(); ++y) {
        const QRgb* In = reinterpret_cast<const QRgb*>(S.constScanLine(y));
        QRgb* Out = reinterpret_cast<QRgb*>(Dst.scanLine(y));
        for (int x = 0; x < S.width(); ++x)
            if (In[x] != Key)
                Out[x] = In[x];
    }
}

// Screen resolution the captions are measured and drawn at.
constexpr int kDotsPerMeter96 = 3780;

} // namespace

// Delegates with Reset true, so the picture is loaded and the state reset; the Reset false form
// leaves both to its caller.
TServeItem::TServeItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx)
    : TServeItem(AParentZone, Conf, Ctx, true) {}

TServeItem::TServeItem(TZoneItem* AParentZone, pugi::xml_node Conf, TSiteContext* Ctx, bool Reset)
    : FCtx(Ctx), FXmlConf(Conf) {
    FKey = AttrText(Conf, "path");
    SplitItemPath(FKey, &FDevicePath, &FEntityPath, &FEntityId);
    if (Ctx && Ctx->Devices)
        FDeviceItem = Ctx->Devices->FindDevice(FDevicePath);
    FName = AttrText(Conf, "name");
    // A blank or whitespace-only name becomes "Sensor", and a blank type becomes "SENSOR".
    if (FName.trimmed().isEmpty())
        FName = QStringLiteral("Sensor");
    FImages = Ctx ? Ctx->Images : nullptr;
    FType = AttrText(Conf, "type");
    if (FType.trimmed().isEmpty())
        FType = QStringLiteral("SENSOR");
    FZoneItem = AParentZone;
    // An attached_text child turns the caption on, and its missing text attribute falls back to
    // the name. Without the child the caption text is still the name, but the caption stays off.
    if (const pugi::xml_node T = TavoXml::FirstElementChild(Conf, "attached_text")) {
        FAttachedTextEnabled = true;
        FAttachedText = T.attribute("text") ? AttrText(T, "text") : FName;
        FAttachedTextColor = ReadSchemeHex(T, "color", 0);
        FAttachedTextSize = ReadSchemeHex(T, "size", 11);
    } else {
        FAttachedText = FName;
    }
    FCustomPicturePath = AttrText(Conf, "image");
    if (Reset)
        loadCustomPicture();
    // The place rectangle is in percent of the map: setRectPlace maps left 25 on an 800-pixel-wide
    // map to 200 pixels.
    if (const pugi::xml_node P = TavoXml::FirstElementChild(Conf, "place")) {
        FRect = QRectF(QPointF(ReadSchemeFloat(P, "left"), ReadSchemeFloat(P, "top")),
                       QPointF(ReadSchemeFloat(P, "right"), ReadSchemeFloat(P, "bottom")));
    }
    if (Reset)
        ResetState();
}

// A sub-item copies the parent's context, name, type, paths, panel and zone, but not the XML
// element, image list or custom picture. Its caption text is the name.
TServeItem::TServeItem(TServeItem* Parent, const QString& Key, TSubItemTag)
    : FCtx(Parent->FCtx), FKey(Key), FName(Parent->FName), FType(Parent->FType),
      FDevicePath(Parent->FDevicePath), FEntityPath(Parent->FEntityPath), FEntityId(Parent->FEntityId),
      FDeviceItem(Parent->FDeviceItem), FZoneItem(Parent->FZoneItem), FParentServeItem(Parent) {
    FAttachedText = FName;
}

TServeItem* TServeItem::CreateSubitem(TServeItem* Parent, const QString& Key) {
    auto* Item = new TServeItem(Parent, Key, TSubItemTag{});
    // The sub-item constructor does not reset the state, so it is done here before the item is
    // handed out.
    Item->ResetState();
    return Item;
}

TServeItem::~TServeItem() {
    // FDestroying is set and OnItemDestroyed is called before anything is taken apart.
    FDestroying = true;
    if (FCtx && FCtx->OnItemDestroyed)
        FCtx->OnItemDestroyed(this);
    FServItemLink = nullptr;
    delete tm;
    tm = nullptr;
    // takeFirst removes each sub-item before it is deleted, so the loop ends once the list is
    // empty.
    while (!FSubSensors.isEmpty())
        delete FSubSensors.takeFirst();
    if (FZoneItem)
        FZoneItem->forgetChild(this);
    if (FParentServeItem)
        FParentServeItem->FSubSensors.removeAll(this);
    if (FDeviceItem)
        FDeviceItem->ForgetItem(this);
    removeLayers();
}

void TServeItem::removeLayers() {
    // The layers belong to the view; take them off at once so no mouse event reaches a freed item.
    for (QPointer<TMapLayer>* L : {&FLayerAttachedText, &FLayer}) {
        if (*L) {
            (*L)->OnMouseMove = nullptr;
            (*L)->OnMouseDown = nullptr;
            if (TMapViewHost* V = (*L)->View())
                V->RemoveLayer(*L);
        }
        *L = nullptr;
    }
}

// Search order: the picture embedded in the XML, then, for a plain resource name, the IMAGES
// resource folder, then the program folder. A blank name or a failed load removes the embedded
// image and leaves the picture off.
void TServeItem::loadCustomPicture() {
    FCustomPicture = QImage();
    FCustomPictureEnabled = false;
    const QString Name = FCustomPicturePath;
    if (Name.trimmed().isEmpty()) {
        RemoveEmbeddedImage(FXmlConf);
        return;
    }
    QImage Img;
    bool Ok = ExtractEmbeddedPicture(Name, FXmlConf, &Img);
    if (!Ok && IsPlainResourceName(Name)) {
        Ok = LoadPicture(ResourceFolderFile(QStringLiteral("IMAGES"), Name), &Img);
        if (!Ok)
            Ok = LoadPicture(GetProgramFolder() + Name, &Img);
    }
    if (!Ok || Img.isNull()) {
        RemoveEmbeddedImage(FXmlConf);
        return;
    }
    FCustomPicture = Img;
    FCustomPictureEnabled = true;
}

void TServeItem::ResetState() {
    // Existing layers are removed, so the next EnsureLayer makes new ones. The state is then set
    // to ssInit and "?" before NONE is applied.
    if (FLayer)
        removeLayers();
    FState = ssInit;
    FDirectState = ssInit;
    FStateValue = QStringLiteral("?");
    FStateValueName = QStringLiteral("?");
    FParameters.clear();
    setState(QString(), QStringLiteral("NONE"), QString(), false);
}

TItemStateFields TServeItem::stateFields() {
    return {FParameterName, FDirectStateValueName, FStateValueName, FStateValue,
            FState,         FDirectState,          FParameters,     FImages != nullptr};
}

// When the policy does not take the state, nothing is drawn or notified and the result is false. A
// taken state always notifies, but the result is true only when FState ends up different from its
// value on entry.
bool TServeItem::setState(const QString& ParameterName, const QString& State, const QString& Value,
                          bool FromChild) {
    const TServState Entry = FState;
    QStringList Overlays;
    const TSiteProfile& Profile = profile();
    if (Profile.ItemStates->Take(*this, ParameterName, State, Value, FromChild, Overlays) !=
        TItemStatePolicy::TOutcome::Taken)
        return false;
    // Without an image list, the state is recorded and notified but no picture is composed or
    // drawn.
    if (FImages) {
        if (composesPicture())
            composePicture(Overlays);
        DrawItem();
    }
    if (Profile.Sounds->ItemsAsk())
        RequestSound(this);
    if (FZoneItem)
        FZoneItem->ChildStateChanged(this);
    if (FDeviceItem)
        FDeviceItem->ItemStateChanged(this);
    if (OnStateChanged)
        OnStateChanged(this);
    const bool Result = FState != Entry;
    bool LastNotifier = false;
    // LastNotifier starts false; a handler that sets it stops the state from going on to the zone.
    NotifyNewState(this, LastNotifier);
    return Result;
}

void TServeItem::RequestSound(TServeItem* Sender) {
    if (FZoneItem)
        FZoneItem->RequestSound(Sender);
    if (OnNeedPlaySound)
        OnNeedPlaySound(Sender);
}

void TServeItem::composePicture(const QStringList& Overlays) {
    // Base: the custom picture, else the type's picture, else "DEFAULT" (by their place in the
    // list, so equal compositions can be shared).
    int BaseIndex = -1;
    // A custom picture makes BaseIndex stay -1, so the cache key cannot collide with a type
    // picture.
    if (FCustomPicture.isNull()) {
        BaseIndex = FImages->IndexOf(FType);
        if (BaseIndex < 0)
            BaseIndex = FImages->IndexOf(QStringLiteral("DEFAULT"));
    }
    int OverlayIndex = -1;
    // The first non-empty overlay name found in the image list wins; the rest are ignored.
    for (const QString& Name : Overlays) {
        if (!Name.isEmpty() && (OverlayIndex = FImages->IndexOf(Name)) >= 0)
            break;
    }
    QImage Base;
    if (!FCustomPicture.isNull())
        Base = FCustomPicture;
    else if (BaseIndex >= 0)
        Base = FImages->At(BaseIndex).Value;
    const QImage* Overlay = OverlayIndex >= 0 ? &FImages->At(OverlayIndex).Value : nullptr;
    // Without any base picture the overlay alone is drawn (an installation ships "DEFAULT").
    if (Base.isNull() && Overlay) {
        Base = *Overlay;
        BaseIndex = OverlayIndex;
        Overlay = nullptr;
        OverlayIndex = -1;
    }
    if (Base.isNull()) {
        FImage = QImage();
        return;
    }
    // Items drawn from the state pictures alone share one composition (thousands of items show
    // a handful of pictures).
    const bool Shared = FCustomPicture.isNull() && FCtx;
    // BaseIndex in the high half and OverlayIndex in the low: base 3 with no overlay gives
    // 0x00000003FFFFFFFF, because -1 becomes 0xFFFFFFFF.
    const quint64 Key =
        (static_cast<quint64>(static_cast<quint32>(BaseIndex)) << 32) | static_cast<quint32>(OverlayIndex);
    // A cached composition is reused only for shared items, so an item with a custom picture
    // composes anew each time.
    if (Shared) {
        const auto Found = FCtx->ComposedPictures.constFind(Key);
        if (Found != FCtx->ComposedPictures.constEnd()) {
            FImage = Found.value();
            return;
        }
    }
    // The composition starts fully transparent; the base and then the overlay are drawn over it
    // with their own colour keys.
    QImage Img(Base.size(), QImage::Format_ARGB32);
    Img.fill(0);
    drawKeyed(Img, Base);
    if (Overlay)
        drawKeyed(Img, *Overlay);
    FImage = Img;
    if (Shared)
        FCtx->ComposedPictures.insert(Key, Img);
}

// --- names and caption ---------------------------------------------------------------------

void TServeItem::setItemName(const QString& Value) {
    // A change only in letter case counts as equal and is not stored.
    if (Value.compare(FName, Qt::CaseInsensitive) == 0)
        return;
    FName = Value;
    if (FXmlConf)
        SetAttrText(FXmlConf, "name", Value);
}

// A change only in letter case is ignored here too; any other key is written to "path" and the
// panel is looked up again.
void TServeItem::setItemKey(const QString& Value) {
    if (Value.compare(FKey, Qt::CaseInsensitive) == 0)
        return;
    FKey = Value;
    if (FXmlConf)
        SetAttrText(FXmlConf, "path", Value);
    // The item belongs to the panel its new key names (an item bound anew by the editor, or
    // unbound): the link list finds its panel link, the panel counts its alarms.
    SplitItemPath(FKey, &FDevicePath, &FEntityPath, &FEntityId);
    TDeviceItem* Panel = FCtx && FCtx->Devices ? FCtx->Devices->FindDevice(FDevicePath) : nullptr;
    // When the new key names another panel, or none, the old panel forgets the item before the new
    // one is recorded.
    if (Panel != FDeviceItem.data()) {
        if (FDeviceItem)
            FDeviceItem->ForgetItem(this);
        FDeviceItem = Panel;
    }
}

void TServeItem::setItemType(const QString& Value) {
    if (Value.compare(FType, Qt::CaseInsensitive) == 0)
        return;
    FType = Value;
    if (FXmlConf)
        SetAttrText(FXmlConf, "type", Value);
}

void TServeItem::setAttachedTextEnabled(bool Value) {
    FAttachedTextEnabled = Value;
    if (!FXmlConf)
        return;
    // Turning the caption on only ensures the XML child. Turning it off removes the child and the
    // caption layer.
    if (Value) {
        EnsureChild(FXmlConf, "attached_text");
    } else {
        if (const pugi::xml_node T = TavoXml::FirstElementChild(FXmlConf, "attached_text"))
            FXmlConf.remove_child(T);
        if (FLayerAttachedText && FLayerAttachedText->View())
            FLayerAttachedText->View()->RemoveLayer(FLayerAttachedText);
        FLayerAttachedText = nullptr;
    }
}

void TServeItem::setAttachedText(const QString& Value) {
    FAttachedText = Value;
    if (FXmlConf)
        SetAttrText(EnsureChild(FXmlConf, "attached_text"), "text", Value);
}

void TServeItem::setAttachedTextSize(int Value) {
    FAttachedTextSize = Value;
    if (FXmlConf)
        SetAttrText(EnsureChild(FXmlConf, "attached_text"), "size", FormatSchemeHex(Value));
}

void TServeItem::setAttachedTextColor(int Value) {
    FAttachedTextColor = Value;
    if (FXmlConf)
        SetAttrText(EnsureChild(FXmlConf, "attached_text"), "color", FormatSchemeHex(Value));
}

void TServeItem::setCustomPictureEnabled(bool Value) {
    FCustomPictureEnabled = Value;
    if (!Value) {
        RemoveEmbeddedImage(FXmlConf);
        FCustomPicture = QImage();
    }
}

void TServeItem::setCustomPicturePath(const QString& Value) {
    // Only the file name is kept, with backslashes read as separators: "C:\pics\door.png" gives
    // "door.png". The same name in any letter case returns early, even from another folder.
    const QString Name = QFileInfo(QString(Value).replace(u'\\', u'/')).fileName();
    if (Name.compare(FCustomPicturePath, Qt::CaseInsensitive) == 0)
        return;
    // The full file Value is embedded into the XML, and loadCustomPicture then reads it back from
    // there.
    if (!Value.trimmed().isEmpty())
        EmbedImageFile(Value, FXmlConf);
    else {
        RemoveEmbeddedImage(FXmlConf);
        FCustomPicture = QImage();
    }
    FCustomPicturePath = Name;
    if (FXmlConf)
        SetAttrText(FXmlConf, "image", Name);
    loadCustomPicture();
}

// --- blinking ------------------------------------------------------------------------------

void TServeItem::Blink() {
    // The timer is made on the first blink: a site holds thousands of items, few of them blink.
    if (FParentServeItem)
        return; // sub-items have no timer
    // The timer's parent is the item, so it runs on the item's thread and is freed with the item.
    if (!tm) {
        tm = new QTimer(this);
        tm->setInterval(150);
        tm->setSingleShot(false);
        connect(tm, &QTimer::timeout, this, [this] { BlinkTimer(); });
    }
    // Six ticks of 150 ms, with the tag counting 5 down to 0. Odd values hide and even values
    // show, so the item flashes three times and ends visible.
    FBlinkTag = 6;
    tm->start();
}

void TServeItem::BlinkTimer() {
    if (!tm)
        return;
    // Each tick stops the timer and restarts it only while ticks remain. An item without a layer
    // stops blinking at once.
    tm->stop();
    if (!FLayer)
        return;
    --FBlinkTag;
    const bool Visible = FBlinkTag % 2 == 0;
    FLayer->SetVisible(Visible);
    if (FLayerAttachedText)
        FLayerAttachedText->SetVisible(Visible);
    if (FBlinkTag > 0)
        tm->start();
}

// --- layer and geometry --------------------------------------------------------------------

TMapViewHost* TServeItem::findView() const {
    return FZoneItem ? FZoneItem->FindMapImage() : nullptr;
}

void TServeItem::EnsureLayer() {
    if (!FZoneItem)
        return;
    TMapViewHost* View = findView();
    if (!View)
        return;
    // The profile decides whether a new layer goes through SetLayer, which attaches the handlers,
    // location, draw mode and picture, or is only stored.
    if (!FLayer) {
        if (profile().NewLayerThroughSetLayer)
            SetLayer(View->AddLayer());
        else
            FLayer = View->AddLayer();
    }
    // The map size is taken from the view's picture only while it is still unknown.
    if (FMapWidth == 0 || FMapHeight == 0) {
        FMapWidth = View->PictureSize().width();
        FMapHeight = View->PictureSize().height();
    }
}

void TServeItem::setRectPlace(const QRectF& R) {
    EnsureLayer();
    // Without a layer the rectangle is not stored, and the display rectangle is left as it was.
    if (!FLayer)
        return;
    FRect = R;
    // Percent to pixels: right 50 on an 800-pixel-wide map is 400.
    FDispRect = QRectF(QPointF(R.left() * FMapWidth / 100.0, R.top() * FMapHeight / 100.0),
                       QPointF(R.right() * FMapWidth / 100.0, R.bottom() * FMapHeight / 100.0));
    resizeLayer();
}

void TServeItem::SetMapSize(int Width, int Height) {
    FMapWidth = Width;
    FMapHeight = Height;
    setRectPlace(FRect);
    DrawItem();
}

void TServeItem::SetLayer(TMapLayer* Layer) {
    if (Layer == FLayer)
        return;
    // The caption belongs to the layer it stood over: it goes with it, whether the item gets a
    // new layer or none (it is made anew above the new one when next needed).
    if (FLayerAttachedText && FLayerAttachedText->View())
        FLayerAttachedText->View()->RemoveLayer(FLayerAttachedText);
    FLayerAttachedText = nullptr;
    if (FLayer) {
        // The old layer is the item's only: take it off the view so it is not drawn twice.
        FLayer->OnMouseMove = nullptr;
        FLayer->OnMouseDown = nullptr;
        if (TMapViewHost* V = FLayer->View())
            V->RemoveLayer(FLayer);
    }
    FLayer = Layer;
    if (!Layer)
        return;
    Layer->OnMouseMove = [this](TMapLayer* S, int X, int Y) { LayerMouseMove(S, X, Y); };
    Layer->OnMouseDown = [this](TMapLayer* S, Qt::MouseButton B, int X, int Y) {
        LayerMouseDown(S, B, X, Y);
    };
    // The new layer takes the current display rectangle and a blend at 68 before the picture is
    // drawn into it.
    Layer->SetLocation(FDispRect);
    Layer->SetDrawMode(TLayerDrawMode::Blend, 68);
    DrawItem();
}

void TServeItem::resizeLayer() {
    if (FLayer) {
        FLayer->SetLocation(FDispRect);
        // Rounded half to even, so a width of 12.5 gives 12. A size above MaxItemLayerPixels gets
        // an empty bitmap.
        const long long W = RoundHalfEven(FDispRect.width());
        const long long H = RoundHalfEven(FDispRect.height());
        QImage B;
        if (LayerBitmapAllowed(W, H, MaxItemLayerPixels)) {
            B = QImage(static_cast<int>(W), static_cast<int>(H), QImage::Format_ARGB32);
            B.fill(0);
        }
        FLayer->SetBitmap(B);
        TMapViewHost* View = FLayer->View();
        if (FAttachedTextEnabled && View) {
            // Depending on the profile, the caption layer is made anew on every resize or reused.
            if (FLayerAttachedText && profile().CaptionLayerMadeAnew) {
                if (TMapViewHost* Old = FLayerAttachedText->View())
                    Old->RemoveLayer(FLayerAttachedText);
                FLayerAttachedText = nullptr;
            }
            if (!FLayerAttachedText)
                FLayerAttachedText = View->AddLayer();
            QFont Font;
            // The font size is at least one point, so a zero or negative size still measures.
            Font.setPointSize(FAttachedTextSize > 0 ? FAttachedTextSize : 1);
            Font.setBold(true);
            Font.setStyleStrategy(QFont::NoAntialias);
            // The text is measured against a probe image at the same dots per meter as the caption
            // bitmap, so its measured size fits the drawn text.
            QImage Probe(1, 1, QImage::Format_ARGB32);
            Probe.setDotsPerMeterX(kDotsPerMeter96);
            Probe.setDotsPerMeterY(kDotsPerMeter96);
            const QFontMetrics Fm(Font, &Probe);
            int w = Fm.horizontalAdvance(FAttachedText);
            int h = Fm.height();
            // A caption is bounded like an item's layer, and tighter: a hand-edited size and text
            // must not take the memory of the program.
            if ((w > 0 || h > 0) && !LayerBitmapAllowed(w, h, MaxCaptionPixels)) {
                // The refusal is logged once per item; the size drops to zero, so an empty caption
                // bitmap is set.
                if (!FCaptionRefused)
                    WriteErrorLog(
                        QStringLiteral("Caption of \"%1\" not drawn: %2 x %3 pixels are more than %4")
                            .arg(FName)
                            .arg(w)
                            .arg(h)
                            .arg(MaxCaptionPixels));
                FCaptionRefused = true;
                w = h = 0;
            }
            const QRectF L = FLayer->Location();
            // The caption is centred above the layer: left 100, width 60 and text width 40 give
            // 110 to 150, from top minus the text height to top.
            FLayerAttachedText->SetLocation(QRectF(QPointF(L.left() + (L.width() - w) / 2.0, L.top() - h),
                                                   QPointF(L.right() - (L.width() - w) / 2.0, L.top())));
            QImage T;
            if (w > 0 && h > 0) {
                T = QImage(w, h, QImage::Format_ARGB32);
                T.setDotsPerMeterX(kDotsPerMeter96);
                T.setDotsPerMeterY(kDotsPerMeter96);
                // The background is white for colour 0 and transparent black otherwise. Since the
                // top-left pixel becomes the transparent key, the background is not shown.
                T.fill(FAttachedTextColor == 0 ? 0xFFFFFFFFu : 0u);
                QPainter P(&T);
                P.setFont(Font);
                P.setPen(SchemeColorToQColor(FAttachedTextColor));
                P.drawText(QRect(0, 0, w, h), Qt::AlignLeft | Qt::AlignTop, FAttachedText);
            }
            FLayerAttachedText->SetBitmap(T);
            FLayerAttachedText->SetDrawMode(TLayerDrawMode::Transparent, 255,
                                            T.isNull() ? 0u : T.pixel(0, 0));
            FLayerAttachedText->SetVisible(true);
        } else if (FLayerAttachedText) {
            if (FLayerAttachedText->View())
                FLayerAttachedText->View()->RemoveLayer(FLayerAttachedText);
            FLayerAttachedText = nullptr;
        }
    }
    // The editor's build shows the item NORMAL again, with its last value text.
    if (profile().ResizeShowsNormal)
        setState(QStringLiteral("NONE"), FStateValue);
    else
        DrawItem();
}

void TServeItem::DrawItem() {
    // Nothing is drawn until there is both a composed picture and a layer.
    if (FImage.isNull() || !FLayer)
        return;
    FLayer->BeginUpdate() = FImage;
    // The picture's top-left pixel is the layer's transparent colour.
    FLayer->SetDrawMode(TLayerDrawMode::Transparent, 255, FImage.pixel(0, 0));
    FLayer->EndUpdate();
    if (profile().DrawBringsLayerToFront)
        FLayer->BringToFront();
}

// Hits only inside a 10-pixel margin: on a 60 by 40 layer, dx must lie between 10 and 50, and dy
// between 10 and 30.
bool TServeItem::overPlace(int X, int Y) const {
    if (!FLayer)
        return false;
    const QRect S = FLayer->ScreenRect();
    const QRectF L = FLayer->Location();
    const double dx = X - S.left();
    const double dy = Y - S.top();
    return dx > 10 && dy > 10 && dx < L.width() - 10 && dy < L.height() - 10;
}

void TServeItem::savePlace() {
    if (!FXmlConf)
        return;
    // Writes the percent rectangle back into the place child, creating the child when needed.
    pugi::xml_node P = EnsureChild(FXmlConf, "place");
    SetAttrText(P, "left", FormatSchemeRounded(FRect.left()));
    SetAttrText(P, "top", FormatSchemeRounded(FRect.top()));
    SetAttrText(P, "right", FormatSchemeRounded(FRect.right()));
    SetAttrText(P, "bottom", FormatSchemeRounded(FRect.bottom()));
}

// --- mouse, notifications ------------------------------------------------------------------

void TServeItem::LayerMouseMove(TMapLayer* Sender, int X, int Y) {
    if (!Sender || !Sender->View())
        return;
    // Once the pointer leaves the layer's hit area, the view's mouse listener is released if it is
    // this layer.
    if (!Sender->HitTest(X, Y) && Sender->View()->MouseListener() == Sender)
        Sender->View()->SetMouseListener(nullptr);
}

void TServeItem::LayerMouseDown(TMapLayer* Sender, Qt::MouseButton Button, int X, int Y) {
    // A press outside the hit area only releases the listener and is not handled.
    if (Sender && Sender->View() && !Sender->HitTest(X, Y) && Sender->View()->MouseListener() == Sender) {
        Sender->View()->SetMouseListener(nullptr);
        return;
    }
    // Blink, SelectNodes or the menu may free the item, so Self is checked before FDeviceItem is
    // read.
    QPointer<TServeItem> Self(this);
    const bool BlinkAndSelect = profile().ClickBlinksAndSelects;
    if (FServItemLink) {
        if (BlinkAndSelect) {
            Blink();
            FServItemLink->SelectNodes();
        }
        if (Button == Qt::RightButton && FCtx && FCtx->ItemMenuHost)
            FCtx->ItemMenuHost->ShowItemMenu(this, Sender, X, Y);
    }
    if (BlinkAndSelect && Self && FDeviceItem && FDeviceItem->DeviceItemLink())
        FDeviceItem->DeviceItemLink()->SelectNodes();
}

void TServeItem::NotifyNewState(TServeItem* Sender, bool& LastNotifier) {
    if (OnItemNewState)
        OnItemNewState(Sender, LastNotifier);
    // The zone is told only while no handler has set LastNotifier.
    if (FZoneItem && !LastNotifier)
        FZoneItem->NotifyNewState(Sender, LastNotifier);
    if (FServItemLink && profile().NewStateRepaintsLink) {
        // Exceptions from the link's repaint are caught and dropped, so the notification still
        // returns normally.
        try {
            FServItemLink->RepaintControls();
            FServItemLink->MakeNodesVisible();
        } catch (...) {
        }
    }
}

void TServeItem::ShowItem() {
    if (FZoneItem)
        FZoneItem->ShowItem(this);
}

void TServeItem::Disconnected() {
    // Like any state, DISCONNECT goes through the policy and may be refused.
    setState(QString(), QStringLiteral("DISCONNECT"), QString(), false);
}

void TServeItem::deleteItemFromConfig() {
    // Once the element is gone the node is null, and the setters skip their XML writes.
    if (FXmlConf && FXmlConf.parent())
        FXmlConf.parent().remove_child(FXmlConf);
    FXmlConf = pugi::xml_node();
}
