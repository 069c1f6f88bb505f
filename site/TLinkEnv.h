#pragma once
// What the link units take from the program that owns them: its values (the profile) and the
// objects it hands down (event recorder, dispatcher to the main thread, connection probe).
// Nothing here is reached as a global.

#include <memory>

#include "TDeviceModelProfile.h"
#include "TItemDisplayLinks.h"
#include "TTransportProfile.h"

class IConnectionProbe;
class IEventRecorder;
class IMainThreadDispatcher;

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

    TDeviceModelProfile DeviceModel = TDeviceModelProfile::Workstation();
    TTransportProfile Transport;
    TDisplayLinksProfile DisplayLinks = TDisplayLinksProfile::Monitor();

    // The monitoring workstation's values.
    static TLinkProfile Workstation() { return {}; }
    // The configuration editor's values: panels read with their design description and port,
    // no events, connection changes and panel flags leave the panels alone, no extension
    // sub-items, the editor's display links.
    static TLinkProfile Editor() {
        TLinkProfile p;
        p.DesignMode = 1;
        p.RecordEvents = false;
        p.ConnectionStates = false;
        p.PanelFlags = false;
        p.ExtensionSubItems = false;
        p.StateRepaintNodesFirst = false;
        p.ShowRevealsNodes = false;
        p.DisplayLinks = TDisplayLinksProfile::Editor();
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
};
