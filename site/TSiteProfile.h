#pragma once
// What differs between the programs' builds of the site model: plain values, and small
// strategies where the difference is an algorithm: how an item takes a state
// (TItemStatePolicy), who asks for sounds and which sound a state plays (TSiteSoundPolicy), and
// how a zone brings its alarmed children into view (TAlarmFocusPolicy). The program builds its
// profile and hands it to the site model root (TMainComponent); every item and panel of that
// model reads it from there. The workstation's values are the defaults.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "TServState.h"

class TServeItem;
class TZoneItem;

// One of an item's own parameters as its panel last reported it.
struct TItemParameter {
    QString Name;  // empty: the item's own condition (reset, disconnection), not a parameter
    QString State; // state text
    QString Value; // value text
};

// The fields of an item's state that a state policy works on (references into the item).
struct TItemStateFields {
    QString& ParameterName;            // the parameter whose state is shown (a sub-item's when it decides)
    QString& DirectStateValueName;     // the state text of the item's own parameters
    QString& StateValueName;           // the state text shown
    QString& StateValue;               // the value text of the parameter whose state is shown
    TServState& State;                 // the state shown
    TServState& DirectState;           // the state of the item's own parameters
    QList<TItemParameter>& Parameters; // the item's own parameters, the one that changed last at the end
    bool HasPictures;                  // the item composes its picture from the state pictures
};

class TItemStatePolicy {
public:
    enum class TOutcome {
        Ignored,  // nothing changed
        PassedOn, // a sub-item handed the change to its parent
        Taken,    // the item reacts: picture, sound, zone, panel, listeners
    };
    virtual ~TItemStatePolicy() = default;
    // Takes one notification (state text State, value text Value) into Item's state. For Taken,
    // Overlays receives the names of the state pictures to try over the base picture, in order.
    virtual TOutcome Take(TServeItem& Item, const QString& ParameterName, const QString& State,
                          const QString& Value, bool FromChild, QStringList& Overlays) const = 0;
    // The state a panel counts for one of its items (its alarm list, the sound it asks for).
    virtual TServState CountedState(const TServeItem& Item) const;

protected:
    static TItemStateFields Fields(TServeItem& Item);
};

// The workstation's: an item shows the most urgent current state of all its own parameters
// (ALARM, WARNING, ERROR, then DISABLED, INFO, NORMAL, DISCONNECT; among equals the one that took
// it last), whichever changed last; a value without a state of its own (NONE, a text that names
// no state; "DISPLAY" is not even kept) never changes what is shown, and a notification that
// changes nothing shown is ignored. A sub-item counts ALARM, WARNING and ERROR in any letter case
// and feeds its parent, which shows the most urgent of its own state and its sub-items' ALARM,
// WARNING and ERROR (not while it is DISABLED). A zone shows ALARM over its own state while a
// child is in alarm (TZoneItem::TakeOwnState); its panel counts the zone's own state.
class TMonitorItemStates final : public TItemStatePolicy {
public:
    TOutcome Take(TServeItem& Item, const QString& ParameterName, const QString& State, const QString& Value,
                  bool FromChild, QStringList& Overlays) const override;
    TServState CountedState(const TServeItem& Item) const override;
};

// The editor's: every notification is taken; "NONE" counts as "NORMAL"; only an item with state
// pictures changes its state (the value text kept, the state of the exact state text, ssNone for
// any other); the overlay is the picture named as the value, else as the state.
class TEditorItemStates final : public TItemStatePolicy {
public:
    TOutcome Take(TServeItem& Item, const QString& ParameterName, const QString& State, const QString& Value,
                  bool FromChild, QStringList& Overlays) const override;
};

class TSiteSoundPolicy {
public:
    virtual ~TSiteSoundPolicy() = default;
    // A panel asks for a sound when one of its items or flags changes state.
    virtual bool PanelsAsk() const = 0;
    // Every item asks for the sound of each state it takes, through its zones up to the main zone.
    virtual bool ItemsAsk() const = 0;
    // The sound of a state ("WARNING", "ERROR", "ALARM"), empty for none; Cycle: it repeats.
    virtual QString SoundOf(TServState State, bool& Cycle) const = 0;
};

// Panels ask; INFO and WARNING play "WARNING" once, ERROR "ERROR" once, ALARM "ALARM" repeatedly.
class TMonitorSounds final : public TSiteSoundPolicy {
public:
    bool PanelsAsk() const override { return true; }
    bool ItemsAsk() const override { return false; }
    QString SoundOf(TServState State, bool& Cycle) const override;
};

// Items ask; NONE (any state text the build does not know), INFO and WARNING play "WARNING".
class TEditorSounds final : public TSiteSoundPolicy {
public:
    bool PanelsAsk() const override { return false; }
    bool ItemsAsk() const override { return true; }
    QString SoundOf(TServState State, bool& Cycle) const override;
};

class TAlarmFocusPolicy {
public:
    virtual ~TAlarmFocusPolicy() = default;
    // Item is in alarm and listed among Zone's alarmed children; Listed: it was added just now.
    virtual void ChildAlarmed(TZoneItem& Zone, TServeItem& Item, bool Listed) const = 0;
};

// The workstation's: an alarmed sensor is brought into view and blinks, each time.
class TShowAlarmedItem final : public TAlarmFocusPolicy {
public:
    void ChildAlarmed(TZoneItem& Zone, TServeItem& Item, bool Listed) const override;
};

// The editor's: when a child joins the alarmed ones, the zone's view shows all of them together.
class TFocusAlarmedItems final : public TAlarmFocusPolicy {
public:
    void ChildAlarmed(TZoneItem& Zone, TServeItem& Item, bool Listed) const override;
};

struct TSiteProfile {
    // A zone's rectangle is the box around its outline from one point on (false: from three).
    bool ZoneRectFromAnyPoint = false;
    // A zone is drawn only when its outline had three points when read (false: whenever it has
    // more than two points on the map).
    bool ZoneDrawNeedsReadOutline = true;
    // Drawing an item brings its layer to the front of the view's layers.
    bool DrawBringsLayerToFront = true;
    // A layer an item makes for itself is set through SetLayer (mouse handlers, place, blending
    // and a first drawing at once); false: a plain layer.
    bool NewLayerThroughSetLayer = false;
    // The caption layer is made anew at every resize (false: made once, then moved).
    bool CaptionLayerMadeAnew = false;
    // A resize ends by showing the item NORMAL with its last value text (false: it redraws).
    bool ResizeShowsNormal = false;
    // A state change repaints the item link's controls and reveals its tree nodes.
    bool NewStateRepaintsLink = true;
    // A click on a linked item blinks it and selects its and its panel's tree nodes (false: only a
    // right click does something: the item menu host's ShowItemMenu).
    bool ClickBlinksAndSelects = true;
    // A zone's new map picture is embedded into the scheme (false: copied into the picture cache).
    bool MapPictureEmbedded = false;
    // A zone that gives up the view takes the layers of every sub-zone, also of one that shows a
    // view of its own (false: of the sub-zones without one).
    bool ViewLossReleasesEveryZone = false;
    // A panel's state before anything set it.
    TServState FirstPanelState = ssNone;
    // A panel takes a new state only when its OnDeviceStateChanged handler accepts it (false: it
    // always takes it, then tells the handler).
    bool PanelStateNeedsHandler = true;
    // The root notes the scheme's content at load and save, for NeedSave.
    bool TracksChanges = false;
    // The sound thread guards every step of a request (a failed copy leaves the thread asleep).
    bool SoundPlayGuarded = false;

    std::shared_ptr<const TItemStatePolicy> ItemStates = std::make_shared<TMonitorItemStates>();
    std::shared_ptr<const TSiteSoundPolicy> Sounds = std::make_shared<TMonitorSounds>();
    std::shared_ptr<const TAlarmFocusPolicy> AlarmFocus = std::make_shared<TShowAlarmedItem>();

    // The monitoring workstation's values.
    static TSiteProfile Workstation() { return {}; }
    // The configuration editor's values.
    static TSiteProfile Editor();
    // The workstation's values, for items built without a site model root (tests).
    static const TSiteProfile& Default();
};
