/*
 * Builds the modal history window: two date pickers, a refresh button, and a TStoreList that
 * supplies the grid, the print button and the close row. LoadHistory has the list reopen its model
 * through Tdm::OpenHistory for the chosen days. The grid colours each row by its STATETYPE column
 * through EventStateColors. Printing hands the report file and repHistoryGetValue to the list,
 * which answers DATE_FROM and DATE_TO. ShowHistory creates one window, loads it, runs it modally
 * and destroys it when it closes.
 */
#include "THistory_frm.h"

#include "ReportFiles.h"
#include "TGridColors.h"
#include "TQueryGridModel.h"
#include "TReportExpression.h"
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

QDateEdit* DatePicker(QWidget* Parent, const char* Name) {
    auto* d = new QDateEdit(Parent);
    d->setObjectName(QLatin1String(Name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Both pickers start at today, so a window opened without a change shows today's events.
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
    FList = std::make_unique<TStoreList>(
        this, EventListColumns(), [](const TQueryGridModel& Model, const QModelIndex& Index) {
            // The column is looked up for each cell, so a query without STATETYPE gives an empty
            // state type and the black default.
            const int column = Model.FieldColumn(QStringLiteral("STATETYPE"));
            return EventStateColors(column < 0 ? QString()
                                               : Model.index(Index.row(), column).data().toString());
        });
    dbgLogData = FList->Grid();
    btnPrint = FList->NewPrintButton();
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
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filter);
    // Stretch 1 gives the grid all the height the filter row and close row leave.
    layout->addWidget(dbgLogData, 1);
    layout->addLayout(FList->NewCloseRow(btnClose));
    resize(646, 388);
    InitializeForm();
}

void THistory_frm::LoadHistory() {
    // The list calls this with its own model; the dates are read at each load, so Refresh picks up
    // the pickers' current days.
    FList->Load(
        [this](QSqlQueryModel& Model) { return FStore.OpenHistory(Model, dtpFrom->date(), dtpTo->date()); });
}

void THistory_frm::btnRefreshClick() {
    LoadHistory();
}

bool THistory_frm::repHistoryGetValue(const QString& Name, QVariant& Value) const {
    if (Name == QLatin1String("DATE_FROM")) {
        // Both bounds go to the report as day numbers from ReportDayNumber, not as dates.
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
    // Ctrl held while clicking Print opens the designer instead of printing.
    PrintOrDesign(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
}

void THistory_frm::PrintOrDesign(bool Design) {
    FList->Print(
        GetHistoryReportFile(),
        [this](const QString& Name, QVariant& Value) { return repHistoryGetValue(Name, Value); }, Design);
}

void ShowHistory(Tdm& Store) {
    // The unique_ptr destroys the window once exec returns.
    auto form = std::make_unique<THistory_frm>(Store, QApplication::activeWindow());
    form->dtpFrom->setDate(QDate::currentDate());
    form->dtpTo->setDate(QDate::currentDate());
    form->LoadHistory();
    form->exec();
}
