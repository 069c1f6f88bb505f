#pragma once
// What the link units take from the program that owns them: its values (the profile) and the
// objects it hands down (event recorder, dispatcher to the main thread, connection probe).
// Nothing here is reached as a global.

#include <memory>

#include "TDescriptionDocuments.h"
#include "TDeviceModelProfile.h"
#include "TItemDisplayLinks.h"
#include "TSiteProfile.h"
#include "TTransportProfile.h"

class IConnectionProbe;
class IEventRecorder;
class IMainThreadDispatcher;
class ISitePrompts;

// How an item link passes its entity's notifications to its map item.
struct TItemLinkRules {
    // A "NAME" that is empty or blank leaves the item's name (false: it is taken as it is).
    bool BlankNameKept = false;
    // "TYPE" sets the item's type as well as its DeviceName.
    bool TypeSetsItemType = false;
    // Only "STATE" changes states: the item's (state and value text) and the entity display
    // link's (false: every parameter but NAME and TYPE goes to the item's state machine).
    bool OnlyStateSetsState = false;
    // Every notification selects the panel link's tree nodes.
    bool SelectPanelNodes = false;
    // ShowItem selects the tree nodes of the link, of its panel link and of its entity's display
    // link (false: of the link only; a sub-item's link shows its parent's link instead).
    bool ShowSelectsAllNodes = false;

    static TItemLinkRules Workstation() { return {}; }
    static TItemLinkRules Editor() { return {true, true, true, true, true}; }
};

struct TLinkProfile {
    // 0: panels are read with their monitoring description and port ("spyconfig", "spyport");
    // 1: with their design description and port ("devconfig", "devport"), falling back to the
    // monitoring pair when the design description is missing or empty.
    int DesignMode = 0;
    // The scheme loader records STARTUP and SHUTDOWN, the panel links their connection changes.
    bool RecordEvents = true;
    // Connection changes set the panel's state and repaint its link.
    bool ConnectionStates = true;
    // Panel-level values raise the panel's flags (component_parameter).
    bool PanelFlags = true;
    // A map item whose entity has a COMPONENT_EXTENTIONS entry gets its extension sub-item.
    bool ExtensionSubItems = true;
    // The panel's repaint on a state change: tree nodes first, controls when there are none, and
    // the panel takes its new state only when something was repainted (false: the controls are
    // repainted and the state is always taken).
    bool StateRepaintNodesFirst = true;
    // ShowItem of a panel link reveals its tree nodes (false: selects them).
    bool ShowRevealsNodes = true;
    // Closing the scheme asks "Save Configuration File?" (Yes, No, Cancel) when it changed.
    bool AskToSaveOnClose = false;
    // A right click on a linked map item shows the item through its link (the item link's
    // ShowItem); false: the program's item menu host is asked.
    bool RightClickShowsItem = false;

    TDeviceModelProfile DeviceModel = TDeviceModelProfile::Workstation();
    TTransportProfile Transport;
    TDisplayLinksProfile DisplayLinks = TDisplayLinksProfile::Monitor();
    TItemLinkRules ItemLinks = TItemLinkRules::Workstation();
    TSiteProfile Site = TSiteProfile::Workstation();

    // The monitoring workstation's values.
    static TLinkProfile Workstation() { return {}; }
    // The configuration editor's values: panels read with their design description and port,
    // no events, connection changes and panel flags leave the panels alone, no extension
    // sub-items, the editor's display links, device model, transports, item links and site
    // model, and a question before a changed scheme is closed.
    static TLinkProfile Editor() {
        TLinkProfile p;
        p.DesignMode = 1;
        p.RecordEvents = false;
        p.ConnectionStates = false;
        p.PanelFlags = false;
        p.ExtensionSubItems = false;
        p.StateRepaintNodesFirst = false;
        p.ShowRevealsNodes = false;
        p.AskToSaveOnClose = true;
        p.RightClickShowsItem = true;
        p.DeviceModel = TDeviceModelProfile::Editor();
        p.Transport = TTransportProfile::Editor();
        p.DisplayLinks = TDisplayLinksProfile::Editor();
        p.ItemLinks = TItemLinkRules::Editor();
        p.Site = TSiteProfile::Editor();
        return p;
    }
};

struct TLinkEnv {
    TLinkProfile Profile = TLinkProfile::Workstation();
    // Events of the loader and the panel links; none: nothing is recorded.
    IEventRecorder* Recorder = nullptr;
    // Value notifications and connection changes reach the main thread through it; none: they
    // are delivered on the calling thread (single-threaded use only).
    IMainThreadDispatcher* Dispatcher = nullptr;
    // How the transports probe their panels; none: a TCP connection.
    std::shared_ptr<IConnectionProbe> Probe;
    // The questions of the site model and of closing a changed scheme; none: nothing is asked
    // and the answer is the one that changes and writes nothing (a changed scheme is not closed).
    ISitePrompts* Prompts = nullptr;
    // The panels' parsed descriptions, one per distinct file content, shared by the copies of
    // this environment (none: every panel parses its own).
    std::shared_ptr<TDescriptionDocuments> Descriptions = std::make_shared<TDescriptionDocuments>();
};
