/*
 * Gives the history grid its colours. EventStateColors maps a state type to text and an optional
 * background. The delegate asks its rule for each cell's colours, fills an invalid background with
 * the grid's Base colour, swaps the two in a selected row and paints the cell with them.
 */
#include "TGridColors.h"

#include <QPainter>

TCellColors EventStateColors(const QString& StateType) {
    // The classic palette: green, blue, olive, maroon, red, navy, gray, yellow.
    const QColor green(0x00, 0x80, 0x00), blue(0x00, 0x00, 0xFF), olive(0x80, 0x80, 0x00),
        maroon(0x80, 0x00, 0x00), red(0xFF, 0x00, 0x00), navy(0x00, 0x00, 0x80), gray(0x80, 0x80, 0x80),
        yellow(0xFF, 0xFF, 0x00);
    if (StateType == QLatin1String("NORMAL"))
        return {green, {}};
    if (StateType == QLatin1String("INFO"))
        return {blue, {}};
    if (StateType == QLatin1String("WARNING"))
        return {olive, {}};
    if (StateType == QLatin1String("ERROR"))
        return {maroon, {}};
    if (StateType == QLatin1String("ALARM"))
        return {red, {}};
    if (StateType == QLatin1String("COMMAND"))
        return {navy, gray};
    if (StateType == QLatin1String("SYSTEM"))
        return {maroon, gray};
    if (StateType == QLatin1String("AUTHORIZATION"))
        return {maroon, yellow};
    // Any other state type, empty included, gives black text and an invalid background, which
    // CellColors replaces with the grid's colour.
    return {Qt::black, {}};
}

TGridColorDelegate::TGridColorDelegate(TRule Rule, QObject* Parent)
    : QStyledItemDelegate(Parent), FRule(std::move(Rule)) {}

TCellColors TGridColorDelegate::CellColors(const QModelIndex& Index, bool Selected,
                                           const QColor& Grid) const {
    // Without a rule every cell is black on the grid's colour.
    TCellColors c = FRule ? FRule(Index) : TCellColors{Qt::black, {}};
    if (!c.Background.isValid())
        c.Background = Grid;
    // The swap comes after the background is filled, so selected text is never drawn in an invalid
    // colour.
    if (Selected)
        std::swap(c.Text, c.Background);
    return c;
}

void TGridColorDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                               const QModelIndex& Index) const {
    const bool selected = Option.state.testFlag(QStyle::State_Selected);
    const TCellColors c = CellColors(Index, selected, Option.palette.color(QPalette::Base));
    QStyleOptionViewItem o(Option);
    // Clearing the selected state keeps the style from drawing its own highlight over the swapped
    // colours.
    o.state &= ~QStyle::State_Selected;
    o.backgroundBrush = c.Background;
    o.palette.setColor(QPalette::Text, c.Text);
    // The whole cell rectangle is filled first, so the background covers the cell even where the
    // style draws nothing.
    Painter->fillRect(o.rect, c.Background);
    QStyledItemDelegate::paint(Painter, o, Index);
}
