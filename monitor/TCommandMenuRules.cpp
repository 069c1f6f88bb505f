/*
 * Builds command menu entries from "name=data" lines, the event records of sent commands, the
 * check before a command goes out, and failure texts worded twice: localized for the user and in
 * plain text for the log.
 */
#include "TCommandMenuRules.h"

#include "MLfmt.h"
#include "TDeviceItem.h"
#include "TDeviceItemLink.h"
#include "TMBRWClass.h"
#include "TServeItem.h"

namespace {
const QString Commands = QStringLiteral("COMMANDS");
const QString Command = QStringLiteral("COMMAND");
const QString Messages = QStringLiteral("MESSAGES");
} // namespace

bool CommandForAdministrators(const QString& Data) {
    return Data.contains(QLatin1String("{ADMIN}"));
}

QList<TCommandMenuEntry> CommandMenuEntries(const QStringList& Lines, bool Administrator,
                                            bool VisibilityRule) {
    QList<TCommandMenuEntry> entries;
    for (int i = 0; i < Lines.size(); ++i) {
        const QString& line = Lines.at(i);
        // A line without '=' is all name with empty data, so it is enabled for everyone and hidden
        // under the visibility rule; "Reset=visible{ADMIN}" gives name "Reset", visible, enabled
        // only for administrators.
        const qsizetype eq = line.indexOf(u'=');
        const QString data = eq < 0 ? QString() : line.mid(eq + 1);
        TCommandMenuEntry e;
        e.Name = eq < 0 ? line : line.left(eq);
        e.Caption = GetLocalizedMessage(e.Name, Commands);
        // The tag is the line's index in Lines, which ties a chosen entry back to its line.
        e.Tag = i;
        e.Enabled = Administrator || !CommandForAdministrators(data);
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
    // Zones get item id -1; other items get the entity number of their link.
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

// Missing link, device or transport gives NoTransport before any state is read; a null panel item
// leaves the transport's state alone to decide Offline.
TWriteResult CommandPanelCheck(const TDeviceItemLink* Link) {
    if (!Link || !Link->Device())
        return TWriteResult::NoTransport;
    const std::shared_ptr<TMBRWClass> transport = Link->Transport();
    if (!transport)
        return TWriteResult::NoTransport;
    const TDeviceItem* panel = Link->DeviceItem();
    if ((panel && panel->State() == ssDisconnect) || transport->InternalConnectionState() != csConnected)
        return TWriteResult::Offline;
    return TWriteResult::Sent;
}

TCommandFailure CommandFailure(const QString& PanelName, const QString& ItemName, const QString& ItemKey,
                               const QString& CommandName, TWriteResult Result) {
    const QString reason = WriteResultText(Result);
    const QString caption = GetLocalizedMessage(CommandName, Commands);
    const QString shownReason = GetLocalizedMessage(reason, Messages);
    TCommandFailure f;
    // Both name and key empty means a panel-wide command, worded without the item; the log line
    // keeps the unlocalized command name and reason.
    if (ItemName.isEmpty() && ItemKey.isEmpty()) {
        f.Message =
            GetLocalizedMessage(QStringLiteral("The command %1 was not sent to panel %2: %3."), Messages)
                .arg(caption, PanelName, shownReason);
        f.LogLine =
            QStringLiteral("Command \"%1\" not sent to panel \"%2\": %3").arg(CommandName, PanelName, reason);
    } else {
        f.Message = GetLocalizedMessage(QStringLiteral("The command %1 for %2 was not sent to panel %3: %4."),
                                        Messages)
                        .arg(caption, ItemName, PanelName, shownReason);
        f.LogLine = QStringLiteral("Command \"%1\" for \"%2\" (%3) not sent to panel \"%4\": %5")
                        .arg(CommandName, ItemName, ItemKey, PanelName, reason);
    }
    return f;
}
