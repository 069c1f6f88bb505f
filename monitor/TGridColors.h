#pragma once
// Row and cell colours of the event grids: the colours of an event's state type (the history
// window's rows, like the main window's event list) and a delegate that paints a cell in the
// colours a rule gives, text and background changing places in a selected row.

#include <QColor>
#include <QStyledItemDelegate>

#include <functional>

struct TCellColors {
    QColor Text;
    QColor Background; // invalid: the grid's own colour
};

// The colours of a row by its STATETYPE (compared case-sensitively).
TCellColors EventStateColors(const QString& StateType);

class TGridColorDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using TRule = std::function<TCellColors(const QModelIndex&)>;
    TGridColorDelegate(TRule Rule, QObject* Parent);

    // The colours a cell is painted in (Grid: the grid's own background colour).
    TCellColors CellColors(const QModelIndex& Index, bool Selected, const QColor& Grid) const;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    TRule FRule;
};
