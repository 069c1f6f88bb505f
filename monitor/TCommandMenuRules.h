#pragma once
// What the command menus of the trees and the map hold, the COMMAND events a command that
// succeeded records, and what the operator and the error log are told of one that did not go out.

#include "TEventRecord.h"
#include "TWriteResult.h"

#include <QList>
#include <QString>
#include <QStringList>

class TDeviceItemLink;
class TServItemLink;
class TServeItem;

struct TCommandMenuEntry {
    QString Name;    // the command's name (its key in the section "COMMANDS")
    QString Caption; // the name translated
    int Tag = 0;     // index in the command list
    bool Enabled = true;
    bool Visible = true;
    bool operator==(const TCommandMenuEntry&) const = default;
};

// A command whose data (the text after "name=") holds "{ADMIN}": for administrators only.
bool CommandForAdministrators(const QString& Data);

// One entry per line "name=data", in order. A command whose data holds "{ADMIN}" is enabled for
// administrators only. With VisibilityRule (entity commands) an entry is visible only when its
// line holds "visible"; panel commands are always visible.
QList<TCommandMenuEntry> CommandMenuEntries(const QStringList& Lines, bool Administrator,
                                            bool VisibilityRule);

// The COMMAND event of an entity command sent for a map item.
TEventRecord ItemCommandEvent(const TServeItem& Item, const TServItemLink* Link, const QString& CommandName);
// The COMMAND event of a panel command.
TEventRecord PanelCommandEvent(const QString& PanelName, const QString& CommandName);

// Whether a command can be tried on the panel of Link, judged before anything is written: Offline
// while the panel is shown OFFLINE (ssDisconnect) or its transport's last probe did not reach it,
// NoTransport without a device model or transport; Sent when the write may be tried.
TWriteResult CommandPanelCheck(const TDeviceItemLink* Link);

// A command that did not go out: the operator's text (through the message catalogue, section
// "MESSAGES") and the error-log line (English), both naming the panel, the command (the item for
// an entity command) and the reason.
struct TCommandFailure {
    QString Message;
    QString LogLine;
};
// CommandName is the command's key in "COMMANDS"; ItemName and ItemKey are empty for a panel
// command.
TCommandFailure CommandFailure(const QString& PanelName, const QString& ItemName, const QString& ItemKey,
                               const QString& CommandName, TWriteResult Result);
