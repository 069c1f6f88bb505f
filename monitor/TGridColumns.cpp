#include "TGridColumns.h"

#include "TQueryGridModel.h"

#include <QHeaderView>
#include <QTableView>

namespace {
constexpr int ColumnWidth = 150;
}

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
    Grid->verticalHeader()->setDefaultSectionSize(Grid->fontMetrics().height() + 6);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}

void ApplyGridColumns(QTableView* Grid, TQueryGridModel* Model, const QList<TGridColumn>& Columns,
                      bool Titles) {
    QHeaderView* header = Grid->horizontalHeader();
    QList<int> shown;
    for (int i = 0; i < Columns.size(); ++i) {
        const int logical = Model->FieldColumn(Columns[i].Field);
        if (logical < 0)
            continue;
        shown << logical;
        const int target = static_cast<int>(shown.size()) - 1;
        if (header->visualIndex(logical) != target)
            header->moveSection(header->visualIndex(logical), target);
        header->setSectionHidden(logical, Columns[i].Hidden);
        if (Titles) {
            header->resizeSection(logical, ColumnWidth);
            Model->setHeaderData(logical, Qt::Horizontal, Columns[i].Title);
        }
    }
    for (int c = 0; c < Model->columnCount(); ++c)
        if (!shown.contains(c))
            header->setSectionHidden(c, true);
}
