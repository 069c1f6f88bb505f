#pragma once
// The values window: the stored values of one change tag (the detectors' pollution levels),
// highest first as texts, with "Refresh" asking the panels to read them again and "Print" (Ctrl:
// the template designer) through the tag's report template or the general "values" template.
//
// Refresh is enabled while requests are allowed, some panel offers the tag and no panel is busy
// (not connected, or a request not read yet). After a refresh that reached at least one panel the
// tag's stored values are cleared and the list reloads once, as soon as no connected panel still
// has the request unread; a panel that drops meanwhile counts as done.

#include "TMLForm.h"
#include "TStoreList.h"

#include <QVariant>

#include <memory>

class IValueRequests;
class QAction;
class QPushButton;
class QTableView;
class QTimer;
class QToolButton;
class TLinkContext;
class TQueryGridModel;
class Tdm;

class TValues_frm : public TMLForm {
    Q_OBJECT
public:
    // Requests may be null (no panels: Refresh stays disabled).
    TValues_frm(Tdm& Store, IValueRequests* Requests, QWidget* Parent = nullptr);

    void SetEventTag(const QString& Tag) { FEventTag = Tag; }
    const QString& EventTag() const { return FEventTag; }
    void SetManualRequestEnabled(bool Enabled) { FManualRequestEnabled = Enabled; }
    bool ReloadPending() const { return FReloadPending; }

    // (Re)opens the list of the tag; a store that is not open leaves it empty.
    void LoadValues();
    // Report variables: DATE_FROM and DATE_TO the current date and time, EVENTTAG the tag.
    bool repHistoryGetValue(const QString& Name, QVariant& Value) const;
    void PrintOrDesign(bool Design);

    TQueryGridModel* Model() const { return FList->Model(); }

    QAction* acLoadAgain = nullptr;
    QToolButton* btnRefresh = nullptr;
    QPushButton* btnPrint = nullptr;
    QTableView* dbgLogData = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    // "Refresh": asks the panels again; clears the stored values when a panel took the request.
    void acLoadAgainExecute();
    // Runs while the window is idle: enables "Refresh" and reloads once the request is over.
    void acLoadAgainUpdate();
    void btnPrintClick();

private:
    Tdm& FStore;
    IValueRequests* FRequests;
    QString FEventTag;
    bool FManualRequestEnabled = false;
    bool FReloadPending = false;
    std::unique_ptr<TStoreList> FList;
    QTimer* FIdle = nullptr;
};

// Creates the window for a tag, loads the list and shows it modally.
void ShowValues(Tdm& Store, TLinkContext& Links, const QString& EventTag, bool ManualRequestEnabled);
