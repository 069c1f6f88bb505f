/*
 * Defines the event lists' columns and applies such a list to a grid over a TQueryGridModel.
 * SetupEventGrid gives a grid the common look. ApplyGridColumns puts the listed fields in list
 * order, hides the hidden ones and every unlisted column, and with Titles also sets widths and
 * header texts. GridWidthFor works out the width a grid needs to show the list. Fields are matched
 * through the model's FieldColumn, so a field the query lacks is skipped.
 */
#include "TGridColumns.h"

#include "TQueryGridModel.h"

#include <QHeaderView>
#include <QStyle>
#include <QTableView>

namespace {
constexpr int ColumnWidth = GridColumnWidth;
// Row numbers the row header is made room for: up to five digits.
const QString WidestRowNumber = QStringLiteral("00000");
} // namespace

const QList<TGridColumn>& EventListColumns() {
    static const QList<TGridColumn> columns = {
        {QStringLiteral("ITEMTYPE"), QStringLiteral("Event Type")},
        {QStringLiteral("EVENT_TIME"), QStringLiteral("Event Time")},
        {QStringLiteral("CONFIRM_TIME"), QStringLiteral("Confirmation Time")},
        {QStringLiteral("DEVICE"), QStringLiteral("Device")},
        {QStringLiteral("ZONE"), QStringLiteral("Zone")},
        {QStringLiteral("ITEM"), QStringLiteral("Item")},
        {QStringLiteral("ITEMKEY"), QStringLiteral("Code"), true},
        {QStringLiteral("STATE"), QStringLiteral("State")},
        {QStringLiteral("USER_NAME"), QStringLiteral("Confirmed By User")},
    };
    return columns;
}

void SetupEventGrid(QTableView* Grid, TQueryGridModel* Model) {
    Grid->setModel(Model);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setShowGrid(true);
    Grid->setWordWrap(false);
    Grid->horizontalHeader()->setSectionsMovable(false);
    Grid->horizontalHeader()->setHighlightSections(false);
    // Each row is the font's height plus 6 pixels, and the fixed resize mode keeps the operator
    // from changing it.
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

int GridWidthFor(const QTableView* Grid, const QList<TGridColumn>& Columns) {
    int shown = 0;
    for (const TGridColumn& c : Columns)
        if (!c.Hidden)
            ++shown;
    const QHeaderView* rows = Grid->verticalHeader();
    // A hidden row header takes no width; a shown one gets the width of "00000" at its font, two
    // header margins and 2 more.
    const int rowHeader = !rows->isHidden()
                              ? rows->fontMetrics().horizontalAdvance(WidestRowNumber) +
                                    2 * rows->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, rows) + 2
                              : 0;
    const int scrollBar = Grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, Grid);
    // For EventListColumns, eight of the nine columns are shown: 1200 pixels, plus the row header,
    // the scroll bar and twice the frame width.
    return shown * ColumnWidth + rowHeader + scrollBar + 2 * Grid->frameWidth();
}

void ApplyGridColumns(QTableView* Grid, TQueryGridModel* Model, const QList<TGridColumn>& Columns,
                      bool Titles) {
    QHeaderView* header = Grid->horizontalHeader();
    QList<int> shown;
    for (int i = 0; i < Columns.size(); ++i) {
        // A field the model does not have takes no visual place, so the fields after it close up.
        const int logical = Model->FieldColumn(Columns[i].Field);
        if (logical < 0)
            continue;
        shown << logical;
        const int target = static_cast<int>(shown.size()) - 1;
        // Visual positions are taken in list order: the nth field found is moved to position n-1,
        // whatever order the query gives.
        if (header->visualIndex(logical) != target)
            header->moveSection(header->visualIndex(logical), target);
        header->setSectionHidden(logical, Columns[i].Hidden);
        if (Titles) {
            header->resizeSection(logical, ColumnWidth);
            Model->setHeaderData(logical, Qt::Horizontal, Columns[i].Title);
        }
    }
    // Every model column that no listed field matched is hidden, so new query columns never show
    // by themselves.
    for (int c = 0; c < Model->columnCount(); ++c)
        if (!shown.contains(c))
            header->setSectionHidden(c, true);
}
