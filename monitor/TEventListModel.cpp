/*
 * Keeps rows from being read while setQuery runs; later fetchMore calls read rows as usual.
 */
#include "TEventListModel.h"

void TEventListModel::Reopen(QSqlQuery&& Query) {
    FDeferFetch = true;
    setQuery(std::move(Query));
    FDeferFetch = false;
}

void TEventListModel::fetchMore(const QModelIndex& Parent) {
    if (FDeferFetch)
        return;
    QSqlQueryModel::fetchMore(Parent);
}
