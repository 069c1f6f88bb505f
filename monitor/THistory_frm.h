#pragma once
// The history window: the recorded events of a range of days from every run of this workstation,
// oldest first, coloured by state type, printable through the "simple" report template (Ctrl
// with "Print" opens the template designer).

#include "TMLForm.h"
#include "TStoreList.h"

#include <QVariant>

#include <memory>

class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class TQueryGridModel;
class Tdm;

class THistory_frm : public TMLForm {
    Q_OBJECT
public:
    explicit THistory_frm(Tdm& Store, QWidget* Parent = nullptr);

    // (Re)opens the list for the chosen days; a store that is not open leaves it empty.
    void LoadHistory();
    // Report variables: DATE_FROM and DATE_TO as day numbers (days since 30 December 1899).
    bool repHistoryGetValue(const QString& Name, QVariant& Value) const;
    // "Print" with (Design) or without Ctrl: nothing while the list is empty.
    void PrintOrDesign(bool Design);

    TQueryGridModel* Model() const { return FList->Model(); }

    QLabel* lbFrom = nullptr;
    QDateEdit* dtpFrom = nullptr;
    QLabel* lbTo = nullptr;
    QDateEdit* dtpTo = nullptr;
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnPrint = nullptr;
    QTableView* dbgLogData = nullptr;
    QPushButton* btnClose = nullptr;

public slots:
    void btnRefreshClick();
    void btnPrintClick();

private:
    Tdm& FStore;
    std::unique_ptr<TStoreList> FList;
};

// Creates the window with both days set to today, loads the list and shows it modally.
void ShowHistory(Tdm& Store);
