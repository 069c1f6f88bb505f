#include "TStoreList.h"

#include "MLfmt.h"
#include "TQueryGridModel.h"
#include "TWindowReport.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>

TStoreList::TStoreList(QDialog* Window, QList<TGridColumn> Columns, TColours Colours)
    : FWindow(Window), FColumns(std::move(Columns)), FModel(new TQueryGridModel(Window)),
      FGrid(new QTableView(Window)) {
    FModel->SetCentredFields({QStringLiteral("EVENT_TIME")});
    FGrid->setObjectName(QStringLiteral("dbgLogData"));
    SetupEventGrid(FGrid, FModel);
    FGrid->setItemDelegate(
        new TGridColorDelegate([Model = FModel, Colours = std::move(Colours)](
                                   const QModelIndex& Index) { return Colours(*Model, Index); },
                               FGrid));
}

void TStoreList::Load(const std::function<bool(QSqlQueryModel&)>& Open) {
    try {
        if (Open(*FModel)) {
            FModel->FetchAll();
            ApplyGridColumns(FGrid, FModel, FColumns, !FColumnsSet);
            FColumnsSet = true;
        } else {
            FModel->clear();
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
