#include "TCommandMenuRules.h"

#include "MLfmt.h"
#include "TDeviceItem.h"
#include "TServeItem.h"

namespace {
const QString Commands = QStringLiteral("COMMANDS");
const QString Command = QStringLiteral("COMMAND");
} // namespace

QList<TCommandMenuEntry> CommandMenuEntries(const QStringList& Lines, bool Administrator,
                                            bool VisibilityRule) {
    QList<TCommandMenuEntry> entries;
    for (int i = 0; i < Lines.size(); ++i) {
        const QString& line = Lines.at(i);
        const qsizetype eq = line.indexOf(u'=');
        const QString data = eq < 0 ? QString() : line.mid(eq + 1);
        TCommandMenuEntry e;
        e.Name = eq < 0 ? line : line.left(eq);
        e.Caption = GetLocalizedMessage(e.Name, Commands);
        e.Tag = i;
        e.Enabled = Administrator || !data.contains(QLatin1String("{ADMIN}"));
        e.Visible = !VisibilityRule || data.contains(QLatin1String("visible"));
        entries << e;
    }
    return entries;
}

TEventRecord ItemCommandEvent(const TServeItem& Item, const TServItemLink* Link, const QString& CommandName) {
    TEventRecord r;
    r.Device = Item.DeviceItem() ? Item.DeviceItem()->Name() : QString();
    r.ItemKey = Item.ItemKey();
    r.ItemType = Command;
    r.StateType = Command;
    r.State = GetLocalizedMessage(CommandName, Commands);
    r.LoopId = 0;
    SetItemPlace(r, Item, Link);
    r.ItemId = Item.IsZone() ? -1 : EntityNumber(Link);
    return r;
}

TEventRecord PanelCommandEvent(const QString& PanelName, const QString& CommandName) {
    TEventRecord r;
    r.Device = PanelName;
    r.ItemType = Command;
    r.StateType = Command;
    r.State = GetLocalizedMessage(CommandName, Commands);
    return r;
}
