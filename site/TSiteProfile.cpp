#include "TSiteProfile.h"

#include <QRectF>

#include <algorithm>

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

// ALARM, WARNING and ERROR, by rising urgency: they come before every other state.
struct TUrgentState {
    const char* Text;
    TServState State;
};
constexpr TUrgentState urgentStates[] = {{"ERROR", ssError}, {"WARNING", ssWarning}, {"ALARM", ssAlarm}};
constexpr int firstUrgent = 100;

// How urgent a state text is among an item's parameters: ALARM, WARNING, ERROR, then the other
// states in their order (DISABLED, INFO, NORMAL, DISCONNECT); 0 for a text that names no state of
// its own ("NONE", a text the build does not know). CaseFree: ALARM, WARNING and ERROR in any
// letter case.
int urgency(const QString& Text, bool CaseFree) {
    for (int i = 0; i < 3; ++i)
        if (CaseFree ? sameText(Text, urgentStates[i].Text) : Text == QLatin1String(urgentStates[i].Text))
            return firstUrgent + i;
    const TServState s = itemStateOfText(Text);
    return s == ssNone ? 0 : static_cast<int>(s);
}

// The urgency of an ALARM, WARNING or ERROR state; 0 for any other.
int urgencyOfState(TServState State) {
    for (int i = 0; i < 3; ++i)
        if (urgentStates[i].State == State)
            return firstUrgent + i;
    return 0;
}

const TUrgentState* urgentState(int Urgency) {
    const int i = Urgency - firstUrgent;
    return i >= 0 && i < 3 ? &urgentStates[i] : nullptr;
}

// The parameter whose state the item shows: the item's own condition while one stands (a
// disconnection, until a parameter is heard again), else the most urgent one, the one that took
// its state last among equals; with no state of its own anywhere, the one notified last. Null for
// an item that has none.
const TItemParameter* decidingParameter(const QList<TItemParameter>& Parameters, bool CaseFree) {
    const TItemParameter* deciding = nullptr;
    int most = -1;
    for (const TItemParameter& p : Parameters) {
        if (p.Name.isEmpty())
            return &p;
        const int u = urgency(p.State, CaseFree);
        if (u >= most) {
            most = u;
            deciding = &p;
        }
    }
    return deciding;
}

// Keeps what a parameter (empty Name: the item's own condition) now reports, as the last change;
// false when it reports what it held already. A parameter heard again ends the item's own
// condition.
bool recordParameter(QList<TItemParameter>& Parameters, const QString& Name, const QString& State,
                     const QString& Value) {
    const auto held = std::find_if(Parameters.begin(), Parameters.end(),
                                   [&](const TItemParameter& p) { return p.Name == Name; });
    const bool conditionStands = std::any_of(Parameters.cbegin(), Parameters.cend(),
                                             [](const TItemParameter& p) { return p.Name.isEmpty(); });
    if (held != Parameters.end() && held->State == State && held->Value == Value &&
        (Name.isEmpty() || !conditionStands))
        return false;
    Parameters.removeIf([&](const TItemParameter& p) { return p.Name == Name || p.Name.isEmpty(); });
    Parameters.append({Name, State, Value});
    return true;
}

} // namespace

TItemStateFields TItemStatePolicy::Fields(TServeItem& Item) {
    return Item.stateFields();
}

TServState TItemStatePolicy::CountedState(const TServeItem& Item) const {
    return Item.ItemState();
}

TItemStatePolicy::TOutcome TMonitorItemStates::Take(TServeItem& Item, const QString& ParameterName,
                                                    const QString& State, const QString& Value,
                                                    bool FromChild, QStringList& Overlays) const {
    TItemStateFields f = Fields(Item);
    if (!FromChild &&
        (sameText(State, "DISPLAY") || !recordParameter(f.Parameters, ParameterName, State, Value)))
        return TOutcome::Ignored;
    const TServState stateBefore = f.State;
    const QString shownBefore = f.StateValueName, parameterBefore = f.ParameterName,
                  valueBefore = f.StateValue;

    // The item's own state: the most urgent of its parameters, the state texts compared exactly.
    static const TItemParameter unread{QString(), QStringLiteral("NONE"), QString()};
    const TItemParameter* own = decidingParameter(f.Parameters, false);
    if (!own)
        own = &unread;
    f.DirectStateValueName = own->State;
    f.DirectState = itemStateOfText(own->State);
    f.State = f.DirectState;
    f.StateValueName = f.DirectStateValueName;
    f.ParameterName = own->Name;
    f.StateValue = own->Value;

    TServeItem* parent = Item.ParentServeItem();
    if (parent) {
        // A sub-item counts ALARM, WARNING and ERROR in any letter case.
        const TItemParameter* urgent = decidingParameter(f.Parameters, true);
        if (const TUrgentState* u = urgent ? urgentState(urgency(urgent->State, true)) : nullptr) {
            f.State = u->State;
            f.StateValueName = QLatin1String(u->Text);
            f.ParameterName = urgent->Name;
            f.StateValue = urgent->Value;
        }
    } else if (!sameText(f.DirectStateValueName, "DISABLED")) {
        // What the panel reports of the sub-items counts whatever changed, the item's own state
        // or a sub-item's: the most urgent of both shows in the order ALARM, WARNING, ERROR (a
        // detector whose own fire ends still shows its dirty chamber; the chamber never hides the
        // fire).
        const TServeItem* decidingSub = nullptr;
        int subUrgency = 0;
        for (const TServeItem* s : Item.SubSensors()) {
            const int u = urgencyOfState(s->ItemState());
            if (u > subUrgency) {
                subUrgency = u;
                decidingSub = s;
            }
        }
        if (decidingSub && subUrgency > urgency(f.DirectStateValueName, false)) {
            const TUrgentState* u = urgentState(subUrgency);
            f.State = u->State;
            f.StateValueName = QLatin1String(u->Text);
            f.ParameterName = decidingSub->ParameterName();
            f.StateValue = decidingSub->ItemStateValue();
        }
    }
    if (Item.IsZone())
        static_cast<TZoneItem&>(Item).TakeOwnState(f.State, f.StateValueName);

    if (f.State == stateBefore && f.StateValueName == shownBefore && f.ParameterName == parameterBefore &&
        f.StateValue == valueBefore)
        return TOutcome::Ignored; // nothing shown changes: no picture, no zone, panel or sound
    if (parent) {
        parent->setState(f.ParameterName, f.StateValueName, f.StateValue, true);
        return TOutcome::PassedOn;
    }
    const QString type = Item.ItemType();
    Overlays = {type + u'_' + f.StateValue, type + u'_' + f.StateValueName, f.StateValue, f.StateValueName};
    return TOutcome::Taken;
}

TServState TMonitorItemStates::CountedState(const TServeItem& Item) const {
    // A zone's panel counts what the zone's own entity reports; what its children add to what the
    // zone shows is theirs to count.
    return Item.IsZone() ? static_cast<const TZoneItem&>(Item).OwnState() : Item.ItemState();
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
