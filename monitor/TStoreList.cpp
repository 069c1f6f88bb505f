/*
 * Builds an event grid and its query model as children of the dialog, fills it through a query
 * supplied by the caller, and prints it through a report template. Load marks the columns as set.
 * fitColumns narrows them only after FitColumnsToGrid has been called and the columns are set. It
 * runs either right after the first load of a visible grid or at the window's first Show, through
 * TShowWatcher.
 */
#include "TStoreList.h"

#include "MLfmt.h"
#include "TCutTextTips.h"
#include "TQueryGridModel.h"
#include "TWindowReport.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableView>

#include <algorithm>

TStoreList::TStoreList(QDialog* Window, QList<TGridColumn> Columns, TColours Colours)
    : FWindow(Window), FColumns(std::move(Columns)), FModel(new TQueryGridModel(Window)),
      FGrid(new QTableView(Window)) {
    FModel->SetCentredFields({QStringLiteral("EVENT_TIME")});
    FGrid->setObjectName(QStringLiteral("dbgLogData"));
    SetupEventGrid(FGrid, FModel);
    TCutTextTips::Install(FGrid);
    // The delegate asks the caller's colour function about each cell. It captures the model
    // pointer, a child of the window, and owns the moved colour function.
    FGrid->setItemDelegate(
        new TGridColorDelegate([Model = FModel, Colours = std::move(Colours)](
                                   const QModelIndex& Index) { return Colours(*Model, Index); },
                               FGrid));
}

// Fits the columns when the window is first shown (its layout has given the grid its size).
class TStoreList::TShowWatcher : public QObject {
public:
    TShowWatcher(TStoreList* List, QObject* Parent) : QObject(Parent), FList(List) {}

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        if (Event->type() == QEvent::Show) {
            // Removing itself first means the fit runs on the first Show only. Returning false
            // lets the window handle the event as usual.
            Watched->removeEventFilter(this);
            FList->fitColumns();
        }
        return false;
    }

private:
    TStoreList* FList;
};

void TStoreList::FitColumnsToGrid() {
    // A second call installs no second watcher. The watcher is a child of the window and goes with
    // it.
    if (FFitColumns)
        return;
    FFitColumns = true;
    FWindow->installEventFilter(new TShowWatcher(this, FWindow));
}

void TStoreList::fitColumns() {
    if (!FFitColumns || !FColumnsSet)
        return;
    QHeaderView* header = FGrid->horizontalHeader();
    QList<int> shown;
    int total = 0;
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) {
            shown << c;
            total += header->sectionSize(c);
        }
    const QHeaderView* rows = FGrid->verticalHeader();
    // The room leaves out the frame on both sides, the row header when it is shown, and always the
    // width of a vertical scroll bar.
    const int room = FGrid->width() - 2 * FGrid->frameWidth() - (rows->isHidden() ? 0 : rows->width()) -
                     FGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FGrid);
    if (shown.isEmpty() || total <= room)
        return;
    // Example: room 600 and shown widths 100, 300 and 400 (800 together) give each = 200, so the
    // widths become 100, 200 and 200. Narrow columns keep their width, and no width is set below
    // MinColumnWidth even if the sum still exceeds the room.
    const int each = std::max(MinColumnWidth, room / static_cast<int>(shown.size()));
    for (int c : shown)
        header->resizeSection(c, std::min(header->sectionSize(c), each));
}

void TStoreList::Load(const std::function<bool(QSqlQueryModel&)>& Open) {
    try {
        if (Open(*FModel)) {
            FModel->FetchAll();
            // Only the first successful open applies the columns as first. Fitting now needs a
            // visible grid; otherwise the Show watcher does it.
            const bool first = !FColumnsSet;
            ApplyGridColumns(FGrid, FModel, FColumns, first);
            FColumnsSet = true;
            if (first && FGrid->isVisible())
                fitColumns();
        } else {
            FModel->clear();
            // Resetting the flag lets the next successful open apply the columns as first again.
            FColumnsSet = false;
        }
    } catch (...) {
        // The list stays as it is; the window goes on.
    }
}

void TStoreList::Print(const QString& TemplateFile, TReportVariables Variables, bool Design) {
    if (FModel->columnCount() == 0 || FModel->rowCount() == 0)
        return;
    TWindowReport report;
    report.TemplateFile = TemplateFile;
    report.Data = FModel;
    report.Variables = std::move(Variables);
    report.Title = CaptionWithoutVersion(FWindow->windowTitle());
    RunWindowReport(report, Design, FWindow);
}

QPushButton* TStoreList::NewPrintButton() {
    auto* button = new QPushButton(QStringLiteral("Print"), FWindow);
    button->setObjectName(QStringLiteral("btnPrint"));
    button->setToolTip(QStringLiteral("Print; with Ctrl held: edit the report template"));
    return button;
}

QHBoxLayout* TStoreList::NewCloseRow(QPushButton*& Close) {
    Close = new QPushButton(QStringLiteral("&Close"), FWindow);
    Close->setObjectName(QStringLiteral("btnClose"));
    QObject::connect(Close, &QPushButton::clicked, FWindow, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(Close);
    return row;
}
