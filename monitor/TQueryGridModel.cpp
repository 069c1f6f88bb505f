/*
 * Extends QSqlQueryModel with per-column behaviour that queryChange works out from the current
 * record's field names. Time columns are shown through Tdm::DisplayTime, the chosen fields are
 * centred, and the header gives each raw field name under Qt::UserRole.
 */
#include "TQueryGridModel.h"

#include "Tdm.h"

#include <QSqlRecord>

void TQueryGridModel::SetCentredFields(const QStringList& Fields) {
    FCentred.clear();
    for (const QString& f : Fields)
        FCentred.insert(f.toUpper());
    // Recomputes the column sets at once, because queryChange otherwise runs only when the query
    // changes.
    queryChange();
}

void TQueryGridModel::queryChange() {
    FTimeColumns.clear();
    FCentredColumns.clear();
    const QSqlRecord rec = record();
    for (int i = 0; i < rec.count(); ++i) {
        // A field named "EVENT_TIME" or "event_time" counts as a time column.
        if (rec.fieldName(i).endsWith(QLatin1String("_TIME"), Qt::CaseInsensitive))
            FTimeColumns.insert(i);
        if (FCentred.contains(rec.fieldName(i).toUpper()))
            FCentredColumns.insert(i);
    }
}

int TQueryGridModel::FieldColumn(const QString& Field) const {
    const QSqlRecord rec = record();
    for (int i = 0; i < rec.count(); ++i)
        if (rec.fieldName(i).compare(Field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TQueryGridModel::FetchAll() {
    while (canFetchMore())
        fetchMore();
}

QVariant TQueryGridModel::data(const QModelIndex& Index, int Role) const {
    if (Role == Qt::TextAlignmentRole && FCentredColumns.contains(Index.column()))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    const QVariant value = QSqlQueryModel::data(Index, Role);
    // A NULL time stays null, so its cell is empty rather than formatted.
    if (Role == Qt::DisplayRole && FTimeColumns.contains(Index.column()) && !value.isNull())
        return Tdm::DisplayTime(value.toString());
    return value;
}

QVariant TQueryGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Returns the record's field name whatever header text is shown, so the translated or set
    // captions do not affect it.
    if (Orientation == Qt::Horizontal && Role == Qt::UserRole)
        return record().fieldName(Section);
    return QSqlQueryModel::headerData(Section, Orientation, Role);
}
