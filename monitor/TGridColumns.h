#pragma once
// The columns a grid shows of its query model: in a given order, 150 pixels wide, the model's
// other columns hidden. Titles are the model's header texts (the window's language file gives
// them by field name).

#include <QList>
#include <QString>

class QTableView;
class TQueryGridModel;

// The width of every column shown.
constexpr int GridColumnWidth = 150;

struct TGridColumn {
    QString Field;
    QString Title;
    bool Hidden = false;
};

// The columns of the event lists (the main window's and the history window's): event type, event
// time, confirmation time, device, zone, item, code (hidden), state, confirming operator.
const QList<TGridColumn>& EventListColumns();

// A grid as the workstation's event grids look: whole rows selected, read only, grid lines.
void SetupEventGrid(QTableView* Grid, TQueryGridModel* Model);
// The width a grid needs to show Columns side by side: the columns shown, its row header, a
// vertical scroll bar and its frame.
int GridWidthFor(const QTableView* Grid, const QList<TGridColumn>& Columns);
// Orders and hides the columns; with Titles, also sets widths and header texts (the first time).
void ApplyGridColumns(QTableView* Grid, TQueryGridModel* Model, const QList<TGridColumn>& Columns,
                      bool Titles);
