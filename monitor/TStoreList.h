#pragma once
// The list part of the history and values windows: a grid on a query model of the store with its
// columns and colours, (re)opened by a query of the store, printable through a report template.
// Also the "Print" and "&Close" buttons both windows have.

#include "TGridColors.h"
#include "TGridColumns.h"
#include "TReportPreparer.h"

#include <QList>
#include <QString>

#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QSqlQueryModel;
class QTableView;
class TQueryGridModel;

class TStoreList {
public:
    using TColours = std::function<TCellColors(const TQueryGridModel& Model, const QModelIndex& Index)>;

    // The grid "dbgLogData" and its model, children of Window.
    TStoreList(QDialog* Window, QList<TGridColumn> Columns, TColours Colours);

    QTableView* Grid() const { return FGrid; }
    TQueryGridModel* Model() const { return FModel; }

    // Opens the list through Open (a query of the store on the model) and reads all its rows; when
    // Open fails the list is empty. Never throws.
    void Load(const std::function<bool(QSqlQueryModel&)>& Open);
    // Keeps every column in sight: from now on, whenever the columns get their widths (the first
    // list opened) and when the window is first shown, columns wider together than the grid are
    // narrowed evenly until they fit (never below MinColumnWidth).
    void FitColumnsToGrid();
    static constexpr int MinColumnWidth = 60;

    // Prints the list through the template (Design: opens the designer on it); nothing while the
    // list is empty. Problems are shown in a message box.
    void Print(const QString& TemplateFile, TReportVariables Variables, bool Design);

    // "Print" (its tool tip tells of Ctrl); the window connects it.
    QPushButton* NewPrintButton();
    // "&Close" at the right of a row of its own; closes the window.
    QHBoxLayout* NewCloseRow(QPushButton*& Close);

private:
    QDialog* FWindow;
    QList<TGridColumn> FColumns;
    TQueryGridModel* FModel;
    QTableView* FGrid;
    bool FColumnsSet = false;
    bool FFitColumns = false;
    void fitColumns();
    class TShowWatcher;
};
