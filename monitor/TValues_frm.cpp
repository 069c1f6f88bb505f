/*
 * Builds the modal values window for one tag: a grid filled from the store's tag-values query, a
 * Refresh action and a Print button. A 200 ms timer calls acLoadAgainUpdate again and again. It
 * enables Refresh from the requests' status and runs the one reload a refresh left pending.
 * acLoadAgainExecute checks the operator's right and asks the panels. Only when the request
 * reached a panel does it clear the stored values and mark a reload as pending. ShowValues sets
 * the tag before the first load; its form is destroyed before the stack-held requests object it
 * points to.
 */
#include "TValues_frm.h"

#include "IValueRequests.h"
#include "ReportFiles.h"
#include "TGridColors.h"
#include "TOperatorRights.h"
#include "TQueryGridModel.h"
#include "Tdm.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QSqlRecord>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Built once and shared by the grid and by the width calculation in the constructor, so both
// always see the same columns.
const QList<TGridColumn>& ValueColumns() {
    static const QList<TGridColumn> columns = {
        {QStringLiteral("ITEMTYPE"), QStringLiteral("Event Type")},
        {QStringLiteral("EVENT_TIME"), QStringLiteral("Event Time")},
        {QStringLiteral("DEVICE"), QStringLiteral("Device")},
        {QStringLiteral("ZONE"), QStringLiteral("Zone")},
        {QStringLiteral("ITEM"), QStringLiteral("Item")},
        {QStringLiteral("ITEMKEY"), QStringLiteral("Code"), true},
        {QStringLiteral("VALUE"), QStringLiteral("Value")},
    };
    return columns;
}

// How often "idle" comes round.
constexpr int IdleIntervalMs = 200;

} // namespace

TValues_frm::TValues_frm(Tdm& Store, IValueRequests* Requests, QWidget* Parent)
    : TMLForm(Parent), FStore(Store), FRequests(Requests) {
    setObjectName(QStringLiteral("Values_frm"));
    setWindowTitle(QStringLiteral("Values"));
    setModal(true);
    setSizeGripEnabled(true);

    acLoadAgain = new QAction(QStringLiteral("Refresh"), this);
    acLoadAgain->setObjectName(QStringLiteral("acLoadAgain"));
    acLoadAgain->setEnabled(false);
    connect(acLoadAgain, &QAction::triggered, this, &TValues_frm::acLoadAgainExecute);
    btnRefresh = new QToolButton(this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setDefaultAction(acLoadAgain);
    btnRefresh->setToolButtonStyle(Qt::ToolButtonTextOnly);
    FList = std::make_unique<TStoreList>(
        this, ValueColumns(), [](const TQueryGridModel& Model, const QModelIndex& Index) {
            // The VALUE column is found by its field name, in any case, rather than by position,
            // so the colouring follows the query's column order.
            const bool value = Model.record()
                                   .fieldName(Index.column())
                                   .compare(QLatin1String("VALUE"), Qt::CaseInsensitive) == 0;
            return TCellColors{value ? QColor(0xFF, 0x00, 0x00) : QColor(0x00, 0x00, 0x80), {}};
        });
    dbgLogData = FList->Grid();
    btnPrint = FList->NewPrintButton();
    connect(btnPrint, &QPushButton::clicked, this, &TValues_frm::btnPrintClick);

    auto* bar = new QHBoxLayout;
    bar->addWidget(btnRefresh);
    bar->addStretch();
    bar->addWidget(btnPrint);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(dbgLogData, 1);
    layout->addLayout(FList->NewCloseRow(btnClose));
    // Wide enough for every column, the values at the right included, within the screen; on a
    // narrower screen the columns share the room.
    FList->FitColumnsToGrid();
    const QMargins margins = layout->contentsMargins();
    // For example, a grid needing 900 px plus margins of 9 and 9 gives 918, then a screen 800 px
    // wide cuts it to 800; a small grid still gets at least 685.
    int width = std::max(685, GridWidthFor(dbgLogData, ValueColumns()) + margins.left() + margins.right());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        width = std::min(width, screen->availableGeometry().width());
    resize(width, 480);

    FIdle = new QTimer(this);
    FIdle->setInterval(IdleIntervalMs);
    // The timer is the only regular caller of acLoadAgainUpdate, so a pending reload happens
    // within one interval after the request ends.
    connect(FIdle, &QTimer::timeout, this, &TValues_frm::acLoadAgainUpdate);
    FIdle->start();
    InitializeForm();
}

void TValues_frm::LoadValues() {
    FList->Load([this](QSqlQueryModel& Model) { return FStore.OpenTagValues(Model, FEventTag); });
}

void TValues_frm::acLoadAgainExecute() {
    // The action can also be triggered directly, so a disabled Refresh must do nothing.
    if (!acLoadAgain->isEnabled())
        return;
    // A refresh deletes the stored values: only an operator whose record still allows it.
    if (!OperatorMay(FStore, Tdm::TRight::Operator,
                     QStringLiteral("refresh the values of tag %1").arg(FEventTag), this))
        return;
    // Stored values go only when fresh ones are on their way.
    if (FRequests && FRequests->Request(FEventTag) > 0) {
        // The clear is queued in the store's write order, so values still waiting in memory go
        // with the stored ones.
        FStore.clear_tag_events(FEventTag);
        FReloadPending = true;
    }
    // Reloads at once to show the cleared list; the fresh values come with the pending reload.
    LoadValues();
    acLoadAgainUpdate();
}

void TValues_frm::acLoadAgainUpdate() {
    // With no requests object a default-constructed status is used.
    const TManualRequestStatus status = FRequests ? FRequests->Status(FEventTag) : TManualRequestStatus();
    acLoadAgain->setEnabled(FManualRequestEnabled && status.Enabled && !status.InProgress);
    if (FReloadPending && !status.Waiting) {
        // Cleared before loading so that later ticks do not reload again.
        FReloadPending = false;
        LoadValues();
    }
}

bool TValues_frm::repHistoryGetValue(const QString& Name, QVariant& Value) const {
    // Both bounds are the current moment.
    if (Name == QLatin1String("DATE_FROM") || Name == QLatin1String("DATE_TO")) {
        Value = QDateTime::currentDateTime();
        return true;
    }
    if (Name == QLatin1String("EVENTTAG")) {
        Value = FEventTag;
        return true;
    }
    return false;
}

void TValues_frm::btnPrintClick() {
    // The Ctrl state is read when the click arrives: Ctrl held opens the designer instead of
    // printing.
    PrintOrDesign(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier));
}

void TValues_frm::PrintOrDesign(bool Design) {
    FList->Print(
        FindValuesReport(FEventTag),
        [this](const QString& Name, QVariant& Value) { return repHistoryGetValue(Name, Value); }, Design);
}

void ShowValues(Tdm& Store, TLinkContext& Links, const QString& EventTag, bool ManualRequestEnabled) {
    TLinkValueRequests requests(Links);
    auto form = std::make_unique<TValues_frm>(Store, &requests, QApplication::activeWindow());
    form->SetEventTag(EventTag);
    form->SetManualRequestEnabled(ManualRequestEnabled);
    // Loads and updates at once, so the list and the Refresh state are right before the timer's
    // first tick.
    form->LoadValues();
    form->acLoadAgainUpdate();
    form->exec();
}
