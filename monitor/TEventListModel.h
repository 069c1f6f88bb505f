#pragma once
// The current-run event list: a query model whose rows are fetched when they are wanted.
//
// Reopening the list after every recorded event re-runs its query at once, but does not read
// the model's first batch of rows (a few hundred rows of 15 columns, which costs more than the
// write itself); the grid that shows the list fetches them when it lays itself out, and other
// readers use canFetchMore()/fetchMore() as with any incremental model.

#include <QSqlQuery>
#include <QSqlQueryModel>

class TEventListModel : public QSqlQueryModel {
    Q_OBJECT
public:
    using QSqlQueryModel::QSqlQueryModel;

    // Replaces the query (already executed) without reading rows.
    void Reopen(QSqlQuery&& Query);

    void fetchMore(const QModelIndex& Parent = QModelIndex()) override;

private:
    bool FDeferFetch = false;
};
