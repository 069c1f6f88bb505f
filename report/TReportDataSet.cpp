/*
 * Names every column once, when constructed, and later answers reads by column number from the
 * model's display role.
 */
#include "TReportDataSet.h"

#include <QAbstractItemModel>

TModelDataSet::TModelDataSet(QString Name, QAbstractItemModel* Model)
    : FName(std::move(Name)), FModel(Model) {
    if (!FModel)
        return;
    for (int col = 0; col < FModel->columnCount(); ++col) {
        QString field = FModel->headerData(col, Qt::Horizontal, Qt::UserRole).toString();
        // An empty name is still appended, so FFields stays aligned with the column numbers.
        if (field.isEmpty())
            field = FModel->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        FFields << field;
        const QString key = field.toLower();
        // With duplicate names (case ignored) the first column wins the lookup.
        if (!FIndex.contains(key))
            FIndex.insert(key, col);
    }
}

int TModelDataSet::RowCount() {
    if (!FModel)
        return 0;
    // Drains an incremental model so the count covers every row, not just those loaded so far.
    while (FModel->canFetchMore(QModelIndex()))
        FModel->fetchMore(QModelIndex());
    return FModel->rowCount();
}

int TModelDataSet::FieldIndex(const QString& Field) const {
    return FIndex.value(Field.toLower(), -1);
}

QVariant TModelDataSet::Value(int Row, int Field) const {
    if (!FModel || Field < 0)
        return {};
    return FModel->data(FModel->index(Row, Field), Qt::DisplayRole);
}
