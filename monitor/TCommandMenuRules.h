#pragma once
// What the command menus of the trees and the map hold, and the COMMAND events a command that
// succeeded records.

#include "TEventRecord.h"

#include <QList>
#include <QString>
#include <QStringList>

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

// One entry per line "name=data", in order. A command whose data holds "{ADMIN}" is enabled for
// administrators only. With VisibilityRule (entity commands) an entry is visible only when its
// line holds "visible"; panel commands are always visible.
QList<TCommandMenuEntry> CommandMenuEntries(const QStringList& Lines, bool Administrator,
                                            bool VisibilityRule);

// The COMMAND event of an entity command sent for a map item.
TEventRecord ItemCommandEvent(const TServeItem& Item, const TServItemLink* Link, const QString& CommandName);
// The COMMAND event of a panel command.
TEventRecord PanelCommandEvent(const QString& PanelName, const QString& CommandName);
