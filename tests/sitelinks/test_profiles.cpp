// The workstation's and the editor's values side by side: the same scheme loaded with each
// profile, and the differences the editor's build of the links asks for.

#include <gtest/gtest.h>

#include "SiteLinksTestSupport.h"
#include "TDeviceItemLinks.h"
#include "TLinkContext.h"
#include "TMBEntity.h"
#include "TMainComponent.h"
#include "TServItemLinks.h"
#include "TZoneItem.h"

namespace {

struct TObserved {
    QString ConfigFile;
    QString Port;
    int SubItems = -1;
    QStringList EventsOfLink; // recorded by a connection change
    TServState StateAfterOffline = ssInit;
    QStringList Flags;                     // panel flags after the panel's ALARM
    int PanelValues = 0;                   // values passed on to the main window
    TServState StateTakenUnshown = ssInit; // a new state while no tree node or control shows the panel
    QStringList LoadAndClose;              // events of loading and closing
};

TObserved Observe(const TLinkProfile& Profile) {
    TObserved o;
    TLinkBench b;
    b.Folder.WriteScheme(QStringLiteral("1001"), QStringLiteral("2002"));
    b.Folder.WriteDescription(QStringLiteral("panel_design.xml"));
    b.Make();
    const TLinkProfile fast = b.Ctx->Env().Profile;
    b.Ctx->Env().Profile = Profile;
    b.Ctx->Env().Profile.Transport = fast.Transport;
    TMainComponent* main = b.Ctx->LoadSchemaFile();
    if (!main)
        return o;
    TDeviceItemLinks* links = b.Ctx->DeviceItemLinks();
    TDeviceItemLink* link = links->GetItem(0);
    TDeviceItem* panel = main->DeviceItems()->GetDevice(0);
    o.ConfigFile = link->ConfigFile();
    o.Port = link->PortText();
    o.SubItems = static_cast<int>(main->MainZone()->Zones().at(0)->Sensors().at(0)->SubSensors().size());

    panel->setState(ssConnected);
    o.StateTakenUnshown = panel->State();

    const qsizetype before = b.Recorder.Events.size();
    link->DeviceConnectionStatusChanged(csDisconnected);
    o.EventsOfLink = b.Recorder.Lines().mid(before);
    o.StateAfterOffline = panel->State();

    links->SetOnValueChanged(TDeviceItemLinkEvent::Make(
        &o, "count",
        [&o](TDeviceItemLink*, const QString&, const QString&, const QString&, bool) { ++o.PanelValues; }));
    links->GetEntityByPath(PanelKey + ":PANEL:0")->SetData(QByteArray("\x01", 1));
    o.Flags = panel->AlarmFlags();

    b.Ctx->CloseSchema();
    QStringList all = b.Recorder.Lines();
    for (const QString& l : o.EventsOfLink)
        all.removeOne(l);
    o.LoadAndClose = all;
    return o;
}

} // namespace

TEST(LinkProfiles, EditorDiffersFromTheWorkstationWhereItsBuildSays) {
    const TObserved w = Observe(TLinkProfile::Workstation());
    const TObserved e = Observe(TLinkProfile::Editor());

    EXPECT_EQ(w.ConfigFile, QStringLiteral("panel.xml"));
    EXPECT_EQ(w.Port, QStringLiteral("1001"));
    EXPECT_EQ(e.ConfigFile, QStringLiteral("panel_design.xml"));
    EXPECT_EQ(e.Port, QStringLiteral("2002"));

    EXPECT_EQ(w.SubItems, 1);
    EXPECT_EQ(e.SubItems, 0);

    EXPECT_EQ(w.EventsOfLink, QStringList{QStringLiteral("PANEL/ERROR/OFFLINE")});
    // Nothing shows the panel in this test, so the workstation's panel keeps its state.
    EXPECT_EQ(w.StateAfterOffline, ssNone);
    EXPECT_TRUE(e.EventsOfLink.isEmpty());
    EXPECT_EQ(e.StateAfterOffline, e.StateTakenUnshown);

    EXPECT_EQ(w.StateTakenUnshown, ssNone);
    EXPECT_EQ(e.StateTakenUnshown, ssNormal);

    EXPECT_TRUE(w.Flags.contains(QStringLiteral("PANEL:  1_ALARM")));
    EXPECT_TRUE(e.Flags.isEmpty());
    EXPECT_GT(w.PanelValues, 0);
    EXPECT_EQ(e.PanelValues, w.PanelValues);

    EXPECT_EQ(w.LoadAndClose, (QStringList{QStringLiteral("APPLICATION/SYSTEM/STARTUP"),
                                           QStringLiteral("APPLICATION/SYSTEM/SHUTDOWN")}));
    EXPECT_TRUE(e.LoadAndClose.isEmpty());
}
