#include "TSiteProfile.h"

#include <QRectF>

#include "TDevEntityItem.h"
#include "TMapViewHost.h"
#include "TServeItem.h"
#include "TZoneItem.h"

namespace {

bool sameText(const QString& A, const char* B) {
    return A.compare(QLatin1String(B), Qt::CaseInsensitive) == 0;
}

// The state of a state text, compared exactly; the map items' two of their own besides those of
// the entities.
TServState itemStateOfText(const QString& S) {
    if (S == QLatin1String("DISCONNECT"))
        return ssDisconnect;
    if (S == QLatin1String("DISABLED"))
        return ssDisabled;
    return TDevEntityItem::StateOfText(S);
}

} // namespace

TItemStateFields TItemStatePolicy::Fields(TServeItem& Item) {
    return Item.stateFields();
}

TItemStatePolicy::TOutcome TMonitorItemStates::Take(TServeItem& Item, const QString& ParameterName,
                                                    const QString& State, const QString& Value,
                                                    bool FromChild, QStringList& Overlays) const {
    TItemStateFields f = Fields(Item);
    if (!FromChild) {
        if ((ParameterName == f.ParameterName && State == f.DirectStateValueName && Value == f.StateValue) ||
            sameText(State, "DISPLAY"))
            return TOutcome::Ignored;
        f.ParameterName = ParameterName;
        f.DirectStateValueName = State;
        f.StateValue = Value;
    }
    bool alarm = false, warning = false, error = false;
    TServeItem* parent = Item.ParentServeItem();
    if (parent) {
        const struct {
            const char* Name;
            QStringList* List;
            bool* Flag;
        } lists[] = {{"ALARM", &f.AlarmParameters, &alarm},
                     {"WARNING", &f.WarningParameters, &warning},
                     {"ERROR", &f.ErrorParameters, &error}};
        for (const auto& l : lists) {
            if (sameText(f.DirectStateValueName, l.Name)) {
                if (!l.List->contains(ParameterName))
                    l.List->append(ParameterName);
            } else {
                l.List->removeAll(ParameterName);
            }
            *l.Flag = !l.List->isEmpty();
        }
    } else if (!sameText(f.DirectStateValueName, "DISABLED")) {
        // What the panel reports of the sub-items counts whatever changed, the item's own state
        // or a sub-item's: a detector whose own alarm ends still shows its dirty chamber.
        for (const TServeItem* s : Item.SubSensors()) {
            alarm = alarm || s->ItemState() == ssAlarm;
            warning = warning || s->ItemState() == ssWarning;
            error = error || s->ItemState() == ssError;
        }
    }
    if (!FromChild)
        f.DirectState = itemStateOfText(f.DirectStateValueName);
    f.State = f.DirectState;
    f.StateValueName = f.DirectStateValueName;
    // The most urgent of the item's own state and its sub-items' states shows, in the order
    // ALARM, WARNING, ERROR: a sub-item's warning never hides the item's own alarm.
    if (!parent) {
        const TServState own = f.DirectState;
        if (own == ssAlarm || (own == ssWarning && !alarm) || (own == ssError && !alarm && !warning))
            alarm = warning = error = false;
    }
    if (alarm) {
        f.State = ssAlarm;
        f.StateValueName = QStringLiteral("ALARM");
    } else if (warning) {
        f.State = ssWarning;
        f.StateValueName = QStringLiteral("WARNING");
    } else if (error) {
        f.State = ssError;
        f.StateValueName = QStringLiteral("ERROR");
    }
    if (parent) {
        parent->setState(ParameterName, f.StateValueName, Value, true);
        return TOutcome::PassedOn;
    }
    const QString type = Item.ItemType();
    Overlays = {type + u'_' + Value, type + u'_' + f.StateValueName, Value, f.StateValueName};
    return TOutcome::Taken;
}

TItemStatePolicy::TOutcome TEditorItemStates::Take(TServeItem& Item, const QString&, const QString& State,
                                                   const QString& Value, bool, QStringList& Overlays) const {
    TItemStateFields f = Fields(Item);
    const QString state = sameText(State, "NONE") ? QStringLiteral("NORMAL") : State;
    if (f.HasPictures) {
        f.StateValue = Value;
        f.StateValueName = state;
        // The five state texts the entities send; every other text (also "DISPLAY",
        // "DISCONNECT" and "DISABLED") shows as ssNone.
        f.State = TDevEntityItem::StateOfText(state);
        Overlays = {Value, state};
    }
    return TOutcome::Taken;
}

QString TMonitorSounds::SoundOf(TServState State, bool& Cycle) const {
    Cycle = State == ssAlarm;
    switch (State) {
    case ssInfo:
    case ssWarning:
        return QStringLiteral("WARNING");
    case ssError:
        return QStringLiteral("ERROR");
    case ssAlarm:
        return QStringLiteral("ALARM");
    default:
        return {};
    }
}

QString TEditorSounds::SoundOf(TServState State, bool& Cycle) const {
    if (State == ssNone) {
        Cycle = false;
        return QStringLiteral("WARNING");
    }
    return TMonitorSounds().SoundOf(State, Cycle);
}

void TShowAlarmedItem::ChildAlarmed(TZoneItem&, TServeItem& Item, bool) const {
    if (!Item.IsZone())
        Item.ShowItem();
}

void TFocusAlarmedItems::ChildAlarmed(TZoneItem& Zone, TServeItem&, bool Listed) const {
    TMapViewHost* view = Zone.MapImage();
    if (!Listed || !view)
        return;
    QList<QRectF> rects;
    for (const TServeItem* item : Zone.AlarmItems())
        rects << item->GetRectPlace();
    view->AlarmStateItemChanged(rects);
}

TSiteProfile TSiteProfile::Editor() {
    TSiteProfile p;
    p.ZoneRectFromAnyPoint = true;
    p.ZoneDrawNeedsReadOutline = false;
    p.DrawBringsLayerToFront = false;
    p.NewLayerThroughSetLayer = true;
    p.CaptionLayerMadeAnew = true;
    p.ResizeShowsNormal = true;
    p.NewStateRepaintsLink = false;
    p.ClickBlinksAndSelects = false;
    p.MapPictureEmbedded = true;
    p.ViewLossReleasesEveryZone = true;
    p.FirstPanelState = ssInit;
    p.PanelStateNeedsHandler = false;
    p.TracksChanges = true;
    p.SoundPlayGuarded = true;
    p.ItemStates = std::make_shared<TEditorItemStates>();
    p.Sounds = std::make_shared<TEditorSounds>();
    p.AlarmFocus = std::make_shared<TFocusAlarmedItems>();
    return p;
}

const TSiteProfile& TSiteProfile::Default() {
    static const TSiteProfile profile;
    return profile;
}
