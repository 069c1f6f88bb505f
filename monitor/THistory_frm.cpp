#include "THistory_frm.h"

#include "ReportFiles.h"
#include "TGridColors.h"
#include "TGridColumns.h"
#include "TQueryGridModel.h"
#include "TReportExpression.h"
#include "TWindowReport.h"
#include "Tdm.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

namespace {

// The columns of the main window's event list.
const QList<TGridColumn>& HistoryColumns() {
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

QDateEdit* DatePicker(QWidget* Parent, const char* Name) {
    auto* d = new QDateEdit(Parent);
    d->setObjectName(QLatin1String(Name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    d->setDate(QDate::currentDate());
    return d;
}

} // namespace

THistory_frm::THistory_frm(Tdm& Store, QWidget* Parent) : TMLForm(Parent), FStore(Store) {
    setObjectName(QStringLiteral("History_frm"));
    setWindowTitle(QStringLiteral("History"));
    setModal(true);
    setSizeGripEnabled(true);

    lbFrom = new QLabel(QStringLiteral("From Date"), this);
    lbFrom->setObjectName(QStringLiteral("lbFrom"));
    dtpFrom = DatePicker(this, "dtpFrom");
    lbTo = new QLabel(QStringLiteral("To Date"), this);
    lbTo->setObjectName(QStringLiteral("lbTo"));
    dtpTo = DatePicker(this, "dtpTo");
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnPrint = new QPushButton(QStringLiteral("Print"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->setToolTip(QStringLiteral("Print; with Ctrl held: edit the report template"));

    FModel = new TQueryGridModel(this);
    FModel->SetCentredFields({QStringLiteral("EVENT_TIME")});
    dbgLogData = new QTableView(this);
    dbgLogData->setObjectName(QStringLiteral("dbgLogData"));
    SetupEventGrid(dbgLogData, FModel);
    dbgLogData->setItemDelegate(new TGridColorDelegate(
        [this](const QModelIndex& Index) {
            const int column = FModel->FieldColumn(QStringLiteral("STATETYPE"));
            return EventStateColors(column < 0 ? QString()
                                               : FModel->index(Index.row(), column).data().toString());
        },
        dbgLogData));

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnRefresh, &QPushButton::clicked, this, &THistory_frm::btnRefreshClick);
    connect(btnPrint, &QPushButton::clicked, this, &THistory_frm::btnPrintClick);

    auto* filter = new QHBoxLayout;
    filter->addWidget(lbFrom);
    filter->addWidget(dtpFrom);
    filter->addSpacing(12);
    filter->addWidget(lbTo);
    filter->addWidget(dtpTo);
    filter->addSpacing(12);
    filter->addWidget(btnRefresh);
    filter->addStretch();
    filter->addWidget(btnPrint);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    layout->addWidget(dbgLogData, 1);
    layout->addLayout(bottom);
    resize(646, 388);
}

void THistory_frm::LoadHistory() {
    try {
        if (FStore.OpenHistory(*FModel, dtpFrom->date(), dtpTo->date())) {
            FModel->FetchAll();
            ApplyGridColumns(dbgLogData, FModel, HistoryColumns(), !FColumnsSet);
            FColumnsSet = true;
        } else {
            FModel->clear();
            FColumnsSet = false;
        }
    } catch (...) {
        // The list stays as it is; the window goes on.
    }
}

void THistory_frm::btnRefreshClick() {
    LoadHistory();
}

bool THistory_frm::repHistoryGetValue(const QString& Name, QVariant& Value) const {
    if (Name == QLatin1String("DATE_FROM")) {
        Value = ReportDayNumber(dtpFrom->date());
        return true;
    }
    if (Name == QLatin1String("DATE_TO")) {
        Value = ReportDayNumber(dtpTo->date());
        return true;
    }
    return false;
}

void THistory_frm::btnPrintClick() {
    PrintOrDesign(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
}

void THistory_frm::PrintOrDesign(bool Design) {
    if (FModel->columnCount() == 0 || FModel->rowCount() == 0)
        return;
    TWindowReport report;
    report.TemplateFile = GetHistoryReportFile();
    report.Data = FModel;
    report.Variables = [this](const QString& Name, QVariant& Value) {
        return repHistoryGetValue(Name, Value);
    };
    report.Title = CaptionWithoutVersion(windowTitle());
    RunWindowReport(report, Design, this);
}

void ShowHistory(Tdm& Store) {
    auto form = std::make_unique<THistory_frm>(Store, QApplication::activeWindow());
    form->dtpFrom->setDate(QDate::currentDate());
    form->dtpTo->setDate(QDate::currentDate());
    form->LoadHistory();
    form->exec();
}
